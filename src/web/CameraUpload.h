#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/foundation/Error.h"

namespace velt::web {

// A picture the person chose in the browser's file chooser, standing in for the camera: checked to be
// a PNG or JPEG and stored under a name of our making in the camera folder. Any thread.
class CameraUpload {
public:
    static constexpr const char* kErrorDomain = "CameraUpload";
    enum Code { TooLarge = 1, NotAPicture = 2, WriteFailed = 3 };

    CameraUpload(std::filesystem::path folder, std::size_t sizeLimit);

    // The stored file's name inside the folder.
    platform::foundation::Result<std::string> store(const std::string& bytes);

    const std::filesystem::path& folder() const { return m_folder; }
    std::size_t sizeLimit() const { return m_sizeLimit; }

private:
    std::filesystem::path m_folder;
    std::size_t m_sizeLimit;
};

}  // namespace velt::web
