#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform::net {

// A download on its way to `target`: written into a hidden temporary file in the same folder and
// renamed onto the target only when complete, so that a failed or cancelled transfer never leaves a
// partial file where a complete one is expected. Destroyed without commit(), it removes its file.
class PartialFile {
public:
    static foundation::Result<std::unique_ptr<PartialFile>> open(const std::filesystem::path& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    foundation::Status write(const char* data, std::size_t size);
    std::uint64_t size() const { return m_size; }
    // Renames onto the target when `expectedSize` is none or equals size(), first flushing the data
    // to disk when an existing target is being replaced; otherwise the body was cut short: the
    // temporary file is removed and an Error answered.
    foundation::Status commit(std::optional<std::uint64_t> expectedSize);
    void discard();

    const std::filesystem::path& temporaryPath() const { return m_temporary; }

private:
    PartialFile(std::filesystem::path target, std::filesystem::path temporary, int fd);

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}  // namespace platform::net
