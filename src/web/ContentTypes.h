#pragma once

#include <filesystem>
#include <string>

namespace velt::web {

// The media type a download is served with, by file extension. Markup is served as plain text so a
// file from a cloud can never run as a page of this server.
class ContentTypes {
public:
    static std::string forFile(const std::filesystem::path& file);
    // Whether the browser can show it in the page (images, PDF, text, audio, video).
    static bool isViewable(const std::string& type);
};

}  // namespace velt::web
