/*
 * Maps a file's extension to the media type it is served with, and tells from such a type whether
 * a browser can show it in the page. Extensions missing from the table get a generic binary type,
 * which counts as not viewable.
 */
#include "web/ContentTypes.h"

#include <algorithm>
#include <map>

namespace velt::web {

std::string ContentTypes::forFile(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> kTypes = {
        {".png", "image/png"},        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},        {".bmp", "image/bmp"},        {".webp", "image/webp"},
        {".pdf", "application/pdf"},  {".txt", "text/plain; charset=utf-8"},
        {".text", "text/plain; charset=utf-8"},                     {".csv", "text/plain; charset=utf-8"},
        {".log", "text/plain; charset=utf-8"},                      {".md", "text/plain; charset=utf-8"},
        {".json", "text/plain; charset=utf-8"},                     {".xml", "text/plain; charset=utf-8"},
        {".html", "text/plain; charset=utf-8"},                     {".htm", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},       {".m4a", "audio/mp4"},        {".wav", "audio/wav"},
        {".aac", "audio/aac"},        {".ogg", "audio/ogg"},        {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},        {".mov", "video/quicktime"},  {".webm", "video/webm"},
        {".eml", "message/rfc822"},   {".zip", "application/zip"},
    };
    // Only the last extension counts, dot included: "a.tar.gz" gives ".gz", which is not in the
    // table.
    std::string extension = file.extension().string();
    // Taking each character as unsigned matters, since tolower is undefined for negative values
    // other than EOF, which bytes of a non-ASCII name can be.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = kTypes.find(extension);
    return found == kTypes.end() ? "application/octet-stream" : found->second;
}

bool ContentTypes::isViewable(const std::string& type) {
    // Matching by prefix lets "text/plain; charset=utf-8" pass despite its parameter, while
    // "application/zip" and "message/rfc822" match nothing.
    for (const char* prefix : {"image/", "text/", "audio/", "video/", "application/pdf"}) {
        if (type.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace velt::web
