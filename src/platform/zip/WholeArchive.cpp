/*
 * Keeps a finished archive under its scratch name until it is either renamed to its destination or
 * removed. A non-empty m_scratch means the file is still owned. Moving empties it in the source
 * and a successful rename empties it here, so the destructor and move assignment remove only a
 * file that never got its name.
 */
#include "platform/zip/WholeArchive.h"

#include <system_error>
#include <utility>

#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

WholeArchive::WholeArchive(std::filesystem::path scratch, std::filesystem::path destination)
    : m_scratch(std::move(scratch)), m_destination(std::move(destination))
{
}

// Exchanged, not just moved: a moved-from path has no promised value, and one left in the source
// would make its destructor remove the archive.
WholeArchive::WholeArchive(WholeArchive&& other) noexcept
    : m_scratch(std::exchange(other.m_scratch, {})), m_destination(std::move(other.m_destination))
{
}

WholeArchive& WholeArchive::operator=(WholeArchive&& other) noexcept
{
    if (this != &other) {
        std::error_code ignored;
        if (!m_scratch.empty()) {
            std::filesystem::remove(m_scratch, ignored);
        }
        m_scratch = std::exchange(other.m_scratch, {});
        m_destination = std::move(other.m_destination);
    }
    return *this;
}

WholeArchive::~WholeArchive()
{
    if (!m_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_scratch, ignored);
    }
}

foundation::Status WholeArchive::takeFreeName()
{
    if (m_scratch.empty()) {
        return zipError(ZipErrorCode::NotOpen, "the archive is gone");
    }
    if (const int error = foundation::renameIntoFreeName(m_scratch, m_destination); error != 0) {
        return zipSystemError(ZipErrorCode::CannotWrite, m_destination.string(), error);
    }
    m_scratch.clear();
    // Under its own name the mark no longer names it: off it comes, where it can.
    foundation::ScratchMark::clear(m_destination);
    return foundation::Status::success();
}

}  // namespace platform::zip
