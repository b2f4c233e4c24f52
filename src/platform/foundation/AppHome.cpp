#include "platform/foundation/AppHome.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/PathSafety.h"
#include "platform/foundation/ScratchMark.h"

namespace platform::foundation {

namespace {
std::shared_ptr<AppHome>& currentHome() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* home = new std::shared_ptr<AppHome>();
    return *home;
}
}  // namespace

AppHome::AppHome(std::filesystem::path root) : m_root(std::move(root)) {}

std::filesystem::path AppHome::defaultRoot() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "velt-files";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "velt-files";
}

AppHome& AppHome::current() {
    auto& home = currentHome();
    if (!home) home = std::make_shared<AppHome>(defaultRoot());
    return *home;
}

void AppHome::setCurrent(std::shared_ptr<AppHome> home) { currentHome() = std::move(home); }

Status AppHome::prepare() const {
    for (const auto& dir : {documents(), preferences(), keychain(), tmp(), photoLibrary()}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return Error{"AppHome", ec.value(), "Cannot create " + dir.string() + ": " + ec.message()};
    }
    // Tokens live below Keychain/: nobody but the owner may even list it.
    ::chmod(keychain().c_str(), 0700);
    return Status::success();
}

namespace {

bool endsWithRandomSuffix(const std::string& name, const std::string& marker) {
    const auto at = name.rfind(marker);
    return at != std::string::npos && name.size() == at + marker.size() + 6;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The names the program's own writes in progress take: ".velt-zip-XXXXXX", ".velt-partial-PID-N",
// ".NAME.partial-XXXXXX", ".NAME.tmp-XXXXXX" and ".NAME.copy-XXXXXX". A name alone proves nothing: a
// person's file may have one.
bool hasScratchName(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return false;
    if (name.rfind(".velt-zip-", 0) == 0) return name.size() == std::string(".velt-zip-").size() + 6;
    if (name.rfind(".velt-partial-", 0) == 0) {
        const std::string rest = name.substr(std::string(".velt-partial-").size());
        const auto dash = rest.find('-');
        return dash != std::string::npos && allDigits(rest.substr(0, dash)) && allDigits(rest.substr(dash + 1));
    }
    return endsWithRandomSuffix(name, ".partial-") || endsWithRandomSuffix(name, ".tmp-") ||
           endsWithRandomSuffix(name, ".copy-");
}

}  // namespace

std::vector<AppHome::WrittenFolder> AppHome::writtenFolders() const {
    return {{documents()}, {library()}, {outbox()}, {m_root, false}};
}

std::vector<std::filesystem::path> AppHome::programOnlyFolders() const {
    return {preferences(), keychain(), replaceJournal(), movedSourceJournal(), syncedDeleteJournal(), zipPlacementJournal()};
}

void AppHome::sweepUnfinishedFiles() const {
    std::vector<std::filesystem::path> unfinished;
    // Elsewhere only a file the program marked as its scratch, under the very name it marked, is the
    // program's own. A scratch file without the mark (left by a build before the mark, or on a file
    // system refusing it) stays: a hidden leftover costs some space, deleting a person's file costs the file.
    const auto ownFolders = programOnlyFolders();
    const auto consider = [&unfinished, &ownFolders](const std::filesystem::directory_entry& entry) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError) || !hasScratchName(entry.path().filename().string()))
            return;
        const bool inOwnFolder = std::find(ownFolders.begin(), ownFolders.end(), entry.path().parent_path()) != ownFolders.end();
        if (inOwnFolder || ScratchMark::isOnUnfinishedWrite(entry.path())) unfinished.push_back(entry.path());
    };
    for (const auto& written : writtenFolders()) {
        std::error_code ec;
        if (!written.withSubfolders) {
            for (auto it = std::filesystem::directory_iterator(written.folder, ec);
                 !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
                consider(*it);
            continue;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(written.folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            consider(*it);
    }
    for (const auto& path : unfinished) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

void AppHome::removeTemporary(const std::filesystem::path& file) const {
    if (file.empty() || !isPathInside(tmp(), file, false)) return;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

void AppHome::sweepTemporaryFolder() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp(), ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace platform::foundation
