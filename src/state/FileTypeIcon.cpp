/*
 * Picks a file's row icon from its name alone: the extension is cut off, put in lower case, then
 * looked up among types with an image of their own and types that share one, with a blank image as
 * the last resort.
 */
#include "state/FileTypeIcon.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

std::string FileTypeIcon::lastDotPart(const std::string& name) {
    const auto dot = name.rfind('.');
    // "a.tar.gz" gives "gz", and "notes." gives an empty string.
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string FileTypeIcon::imageNameForFile(const std::string& name) {
    static const std::set<std::string> kClassic = {"csv", "doc",  "docx", "jpg", "numbers", "pages", "pdf", "png",
                                                   "ppt", "pptx", "rtf",  "txt", "xls",     "xlsx",  "zip"};
    static const std::map<std::string, std::string> kShared = {
        {"key", "keynote_classic.png"}, {"keynote", "keynote_classic.png"}, {"tif", "tiff_classic.png"},
        {"tiff", "tiff_classic.png"},   {"mov", "mov.png"},                 {"mp4", "mp4.png"},
        {"mp3", "audio.png"},           {"wav", "audio.png"},               {"aiff", "audio.png"},
        {"acc", "audio.png"},           {"wmv", "audio.png"},
    };
    std::string extension = lastDotPart(name);
    // tolower is undefined for negative values, hence the unsigned char for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "Report.PDF" becomes "pdf" and gives "pdf_classic.png".
    if (kClassic.count(extension)) return extension + "_classic.png";
    if (auto it = kShared.find(extension); it != kShared.end()) return it->second;
    return "blank_classic.png";
}
