#include "platform/ui/Image.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/PathSafety.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ImageHeader.h"

namespace platform::ui {

namespace {

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A name without a picture extension means its PNG, as the page asks for it.
std::string resourceFileName(const std::string& name) {
    if (endsWithNoCase(name, ".png") || endsWithNoCase(name, ".jpg") || endsWithNoCase(name, ".jpeg"))
        return name;
    return name + ".png";
}

// "name@2x.png" holds twice as many pixels as the points it covers.
double scaleOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    const std::string stem = fileName.substr(0, dot);
    return stem.ends_with("@2x") ? 2.0 : 1.0;
}

// Screens ask for the same few pictures over and over; each file's header is read once per process.
Size cachedPointSize(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, Size> sizes;
    {
        std::lock_guard lock(mutex);
        if (auto it = sizes.find(file); it != sizes.end()) return it->second;
    }
    Size size;
    if (auto pixels = ImageHeader::pixelSizeOfFile(file)) {
        const double scale = scaleOf(file.filename().string());
        size = {pixels->width / scale, pixels->height / scale};
    }
    std::lock_guard lock(mutex);
    sizes.emplace(file, size);
    return size;
}

}  // namespace

Image Image::named(std::string name) {
    Image image;
    image.m_name = std::move(name);
    if (auto file = image.resourcePath(); !file.empty()) image.m_size = cachedPointSize(file);
    return image;
}

Image Image::withData(std::string name, std::shared_ptr<const Bytes> encoded, Size pixelSize) {
    Image image;
    image.m_name = std::move(name);
    image.m_data = std::move(encoded);
    image.m_size = pixelSize;
    return image;
}

std::filesystem::path Image::resourcePath() const {
    if (m_data || m_name.empty()) return {};
    // A name is one file of the images folder, never a way out of it.
    auto file = foundation::containedChild(Bundle::imagesFolder(), resourceFileName(m_name));
    return file ? file.value() : std::filesystem::path();
}

}  // namespace platform::ui
