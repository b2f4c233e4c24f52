#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace platform::net {

// A download on its way to `target`: written into a hidden temporary file in the same folder and given
// a name only when complete, so that a failed or cancelled transfer never leaves a partial file where a
// complete one is expected. It never replaces anything: the target may lie among the person's items,
// where another device or the person may put a file under that name while the download runs.
// Destroyed without commit(), it removes its file.
class PartialFile {
public:
    static foundation::Result<std::unique_ptr<PartialFile>> open(const std::filesystem::path& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    foundation::Status write(const char* data, std::size_t size);
    std::uint64_t size() const { return m_size; }
    // When `expectedSize` is none or equals size(), the download takes the target's name while nothing
    // has it; what has it (come there since the download began) stays, and the download takes the
    // first free "name (2)", "name (3)"... beside it. Answers the path it now stands at, which the
    // caller names when it is not the target. Otherwise the body was cut short: the temporary file is
    // removed and an Error answered.
    foundation::Result<std::filesystem::path> commit(std::optional<std::uint64_t> expectedSize);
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
