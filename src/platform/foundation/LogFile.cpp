/*
 * Appends stamped lines to one file, counts its bytes and, at the limit, moves the numbered older
 * files up and begins afresh. Both the stream and the count are set by reopen, at the start and
 * after each rotation. Nothing here locks, so callers must not write from two threads at once.
 */
#include "platform/foundation/LogFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

fs::path numbered(const fs::path& file, int n) { return fs::path(file.string() + "." + std::to_string(n)); }

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    return text;
}

}  // namespace

Result<std::unique_ptr<LogFile>> LogFile::open(fs::path file, std::uintmax_t rotateAt, int keep) {
    std::unique_ptr<LogFile> log(new LogFile(std::move(file), rotateAt, keep));
    std::error_code ec;
    fs::create_directories(log->m_path.parent_path(), ec);
    if (auto status = log->reopen(); !status) return status.error();
    // A file already full from an earlier run is moved away before the first new line.
    if (log->m_size >= log->m_rotateAt) log->rotate();
    return log;
}

LogFile::LogFile(fs::path file, std::uintmax_t rotateAt, int keep) : m_path(std::move(file)), m_rotateAt(rotateAt), m_keep(keep) {}

LogFile::~LogFile() {
    if (m_file) std::fclose(m_file);
}

Status LogFile::reopen() {
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(m_path.c_str(), "a");
    if (!m_file) return Error{"LogFile", errno, "Cannot write the log file " + m_path.string() + ": " + std::strerror(errno)};
    std::error_code ec;
    m_size = fs::file_size(m_path, ec);
    if (ec) m_size = 0;
    return {};
}

void LogFile::rotate() {
    std::error_code ec;
    fs::remove(numbered(m_path, m_keep), ec);
    // Highest number first, so no file is overwritten before it has moved: with 3 kept, ".3" is
    // removed, ".2" becomes ".3", then ".1" becomes ".2". A missing number only sets `ec`, which
    // is ignored.
    for (int n = m_keep - 1; n >= 1; --n) fs::rename(numbered(m_path, n), numbered(m_path, n + 1), ec);
    fs::rename(m_path, numbered(m_path, 1), ec);
    // A log that cannot be reopened stops logging; the program goes on.
    (void)reopen();
}

void LogFile::write(std::string_view line) {
    if (!m_file) return;
    const std::string entry = utcStamp() + std::string(line) + "\n";
    std::fwrite(entry.data(), 1, entry.size(), m_file);
    std::fflush(m_file);
    m_size += entry.size();
    // Checked after writing, so an entry is never split between two files, though the last one may
    // carry the file past the limit.
    if (m_size >= m_rotateAt) rotate();
}

}  // namespace platform::foundation
