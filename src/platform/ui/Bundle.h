#pragma once

#include <filesystem>
#include <optional>

namespace platform::ui {

// Finds the program's resources folder: $VELT_RESOURCES, else resources/ beside or above the
// executable, else the source tree's resources/ (tests run from the build folder).
class Bundle {
public:
    static std::filesystem::path resourcesFolder();
    static std::filesystem::path interfacesFolder() { return resourcesFolder() / "interfaces"; }
    static std::filesystem::path imagesFolder() { return resourcesFolder() / "images"; }
    // Replaces the search for this process (tests pointing at a fixture folder); none restores it.
    static void overrideResourcesFolder(std::optional<std::filesystem::path> folder);
};

}  // namespace platform::ui
