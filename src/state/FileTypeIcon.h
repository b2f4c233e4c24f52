#pragma once

#include <string>

// The row icon of a file, chosen by the last "."-separated part of its name: the same in every list
// that shows files, the folder levels and the destination pickers alike.
class FileTypeIcon {
public:
    // The part of `name` after its last "."; the whole name when it has none.
    static std::string lastDotPart(const std::string& name);
    // The image name for a file row; letter case of the extension does not matter.
    static std::string imageNameForFile(const std::string& name);
};
