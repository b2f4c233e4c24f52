#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// A picture known by name ("dropbox.png" from the resources, or a made-up name such as "camera-photo"
// for pictures that came from elsewhere), optionally carrying its encoded bytes. Two images with the
// same name are equal, as two fetches of one named image were; the default image is "no image".
class Image {
public:
    using Bytes = std::vector<std::uint8_t>;

    Image() = default;
    // Knows the point size of its resource file (a name without extension means the PNG); a missing
    // resource still compares and reads back by name, with a zero size.
    static Image named(std::string name);
    static Image withData(std::string name, std::shared_ptr<const Bytes> encoded, Size pixelSize = {});

    bool isNull() const { return m_name.empty(); }
    explicit operator bool() const { return !isNull(); }
    const std::string& name() const { return m_name; }
    const std::shared_ptr<const Bytes>& encodedData() const { return m_data; }
    Size size() const { return m_size; }
    // The resource file for a named image; empty when the image carries its own bytes or its name would
    // lead out of the images folder.
    std::filesystem::path resourcePath() const;

    bool operator==(const Image& other) const { return m_name == other.m_name; }

private:
    std::string m_name;
    std::shared_ptr<const Bytes> m_data;
    Size m_size;
};

}  // namespace platform::ui
