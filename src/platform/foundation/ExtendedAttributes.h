#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// Named extra data on a file. Names are the platform's bare ones ("SubFolderFile"); on Linux they live
// in the "user." namespace. File systems without support (tmpfs on older kernels, some network
// mounts) answer with a POSIX error whose code is ENOTSUP.
class ExtendedAttributes {
public:
    static Status set(const std::filesystem::path& path, std::string_view name, std::string_view value);
    static Result<std::string> get(const std::filesystem::path& path, std::string_view name);
    // Whether the file carries `name` with exactly `value`, asked with one call; false on any failure.
    static bool carries(const std::filesystem::path& path, std::string_view name, std::string_view value);
    static bool isUnsupported(const Error& error);
};

}  // namespace platform::foundation
