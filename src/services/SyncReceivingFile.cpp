/*
 * Makes distinct download paths, creating their folder but not the file itself, and leaves removal
 * to AppHome.
 */
#include "services/SyncReceivingFile.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace sync_receiving {

fs::path newPath() {
    // Atomic, so threads calling at once get different numbers; process 812's first name ends in
    // "812-1".
    static std::atomic<std::uint64_t> counter{0};
    const fs::path folder = platform::foundation::AppHome::current().tmp();
    std::error_code ignored;
    // A failure is not reported here: the path is returned regardless.
    fs::create_directories(folder, ignored);
    return folder / ("sync download " + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

void drop(const fs::path& receiving) { platform::foundation::AppHome::current().removeTemporary(receiving); }

}  // namespace sync_receiving
