/*
 * Accepts picture bytes after checking size and leading signature, then writes them under a
 * generated name and returns that name. The extension comes from the bytes, never from anything
 * the sender claims.
 */
#include "web/CameraUpload.h"

#include <atomic>
#include <chrono>

#include "platform/foundation/AtomicFile.h"

namespace velt::web {

using platform::foundation::Error;

CameraUpload::CameraUpload(std::filesystem::path folder, std::size_t sizeLimit)
    : m_folder(std::move(folder)), m_sizeLimit(sizeLimit) {}

platform::foundation::Result<std::string> CameraUpload::store(const std::string& bytes) {
    if (bytes.size() > m_sizeLimit) return Error{kErrorDomain, TooLarge, "The picture is too large."};
    const char* extension = nullptr;
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) extension = ".png";
    if (bytes.size() > 3 && bytes.rfind("\xff\xd8\xff", 0) == 0) extension = ".jpg";
    if (!extension) return Error{kErrorDomain, NotAPicture, "Only PNG and JPEG pictures can be taken."};
    static std::atomic<unsigned> counter{0};
    // The counter keeps two pictures stored in the same millisecond apart; it starts again with
    // each run, where the time tells the names apart.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string name = "Camera-" + std::to_string(stamp) + "-" + std::to_string(++counter) + extension;
    std::error_code ec;
    // The error code keeps this call from throwing; the write below decides the result.
    std::filesystem::create_directories(m_folder, ec);
    auto written = platform::foundation::AtomicFile::write(m_folder / name, bytes);
    if (!written) return Error{kErrorDomain, WriteFailed, "The picture could not be saved: " + written.error().message};
    return name;
}

}  // namespace velt::web
