/*
 * Resolves the resources folder, letting an override win over a search whose result is cached,
 * with one mutex guarding both entry points.
 */
#include "platform/ui/Bundle.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "SourceDir.h"

namespace platform::ui {

namespace fs = std::filesystem;

namespace {
std::mutex gBundleMutex;
std::optional<fs::path> gOverride;

fs::path executableFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

fs::path search() {
    if (const char* env = std::getenv("VELT_RESOURCES"); env && *env) return env;
    const fs::path exe = executableFolder();
    std::error_code ec;
    if (!exe.empty()) {
        // For /opt/app/bin/velt this tries /opt/app/resources, then /opt/app/bin/resources; a
        // failed check counts as no folder.
        for (const fs::path& candidate : {exe / ".." / "resources", exe / "resources"}) {
            if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec);
        }
    }
    return fs::path(VELT_SOURCE_DIR) / "resources";
}
}  // namespace

fs::path Bundle::resourcesFolder() {
    std::lock_guard lock(gBundleMutex);
    if (gOverride) return *gOverride;
    // Searched on the first call without an override; later changes to VELT_RESOURCES have no
    // effect.
    static const fs::path found = search();
    return found;
}

void Bundle::overrideResourcesFolder(std::optional<fs::path> folder) {
    std::lock_guard lock(gBundleMutex);
    gOverride = std::move(folder);
}

}  // namespace platform::ui
