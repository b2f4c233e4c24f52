#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// Whole-file reads and replacing writes. A write goes to a temporary file in the target's folder, is
// flushed to disk and renamed over the target, so readers see the old contents or the new, never a mix,
// and a failed write leaves the old file as it was.
class AtomicFile {
public:
    static constexpr mode_t kDefaultMode = 0644;

    static Status write(const std::filesystem::path& path, std::string_view bytes,
                        mode_t mode = kDefaultMode);
    static Status write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        mode_t mode = kDefaultMode);
    // The same into a name that is free, never over what has it: EEXIST (as the error's systemCode)
    // when something took the name, which then stays as it is.
    static Status writeNew(const std::filesystem::path& path, std::string_view bytes, mode_t mode = kDefaultMode);
    static Result<std::string> read(const std::filesystem::path& path);

private:
    static Status writeThenPlace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                 int (*place)(const std::filesystem::path&, const std::filesystem::path&));
};

}  // namespace platform::foundation
