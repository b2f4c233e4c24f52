#include "cloud-emulator/IndexLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/WholeFile.h"

namespace cloud_emulator {

namespace {

// Below this many lines a log is never folded: writing a small index whole costs little, but doing it
// for every change of a store that grows one item at a time would cost what the log saves.
constexpr std::size_t kLinesNeverFolded = 1024;

}  // namespace

void IndexLog::replay(const std::function<void(const std::string&)>& apply) {
    m_lines = 0;
    const auto log = platform::foundation::readWholeFileText(m_file);
    if (!log) return;
    const std::string& text = log.value();
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        apply(text.substr(start, end - start));
        ++m_lines;
        start = end + 1;
    }
    if (start < text.size()) ::truncate(m_file.c_str(), static_cast<off_t>(start));
}

platform::foundation::Status IndexLog::append(const std::vector<std::string>& lines) {
    std::string whole;
    for (const auto& line : lines) whole += line + '\n';
    const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::size_t written = 0;
    while (fd >= 0 && written < whole.size()) {
        const ssize_t got = ::write(fd, whole.data() + written, whole.size() - written);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        written += static_cast<std::size_t>(got);
    }
    const int failure = errno;
    if (fd >= 0) ::close(fd);
    if (written != whole.size())
        return platform::foundation::Error{"IndexLog", failure, "Cannot append to " + m_file.string()};
    m_lines += lines.size();
    return platform::foundation::Status::success();
}

bool IndexLog::outgrows(std::size_t indexItems) const { return m_lines >= std::max(kLinesNeverFolded, indexItems); }

void IndexLog::clear() {
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
    m_lines = 0;
}

}  // namespace cloud_emulator
