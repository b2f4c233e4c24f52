/*
 * Chooses a MIME type from a file name's last extension alone, without opening the file. Upper and
 * lower case are treated alike, and a missing or unlisted extension gives the general binary type.
 */
#include "services/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace {

// Built on the first call and kept. Keys are lower case without the dot, the form the look-up
// brings; a key added in another form would not be found.
const std::map<std::string, std::string>& typesByExtension() {
    static const std::map<std::string, std::string> types = {
        {"txt", "text/plain"}, {"rtf", "application/rtf"}, {"html", "text/html"}, {"htm", "text/html"},
        {"csv", "text/csv"}, {"xml", "application/xml"}, {"json", "application/json"},
        {"pdf", "application/pdf"}, {"zip", "application/zip"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"heic", "image/heic"},
        {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"wav", "audio/wav"}, {"caf", "audio/x-caf"},
        {"aac", "audio/aac"}, {"mp4", "video/mp4"}, {"m4v", "video/x-m4v"}, {"mov", "video/quicktime"},
    };
    return types;
}

}  // namespace

std::string mimeTypeForFileName(const std::string& fileName) {
    std::string extension = std::filesystem::path(fileName).extension().string();
    // Covers names without an extension and names ending in a dot: "notes." has the extension ".",
    // of length 1.
    if (extension.size() < 2) return "application/octet-stream";
    extension.erase(0, 1);
    // tolower needs a value in unsigned char range, so bytes of non-ASCII names are converted
    // first. "Photo.JPG" becomes "jpg" and gives "image/jpeg".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = typesByExtension().find(extension);
    return found == typesByExtension().end() ? "application/octet-stream" : found->second;
}
