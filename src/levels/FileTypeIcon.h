#pragma once

#include <string>

// The row icon of a file, chosen by the last "."-separated part of its name.
class FileTypeIcon {
public:
    // The part of `name` after its last "."; the whole name when it has none.
    static std::string lastDotPart(const std::string& name);
    // The image name for a file row; letter case of the extension does not matter.
    static std::string imageNameForFile(const std::string& name);
};
