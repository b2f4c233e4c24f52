#include "platform/foundation/AppHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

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

void AppHome::sweepTemporaryFolder() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp(), ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace platform::foundation
