#pragma once

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/foundation/ExtendedAttributes.h"

namespace velt::testing {

// Whether files in `folder` keep extended attributes, which the program's marks on its scratch files
// need: where the file system refuses them (tmpfs on older kernels, some network mounts) every
// scratch file stays unmarked, and a start leaves it alone.
inline bool scratchMarksHoldIn(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "attribute probe";
    std::ofstream(probe) << "";
    const bool held = platform::foundation::ExtendedAttributes::set(probe, "probe", "1").ok();
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return held;
}

}  // namespace velt::testing
