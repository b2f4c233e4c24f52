#pragma once

#include <cstdint>
#include <string>

// The size texts of Google Drive file rows ("1.51/KB") and their reading back into bytes.
class FileSizeClass {
public:
    // "%lld/bytes" below 1024 bytes, else whole units, a dot, the remainder in the next lower unit with
    // its last digit dropped when it has three or more digits, a slash and the unit.
    static std::string stringSizeForFileWithBytes(std::int64_t bytes);
    // The whole units of a size text in bytes; anything unreadable gives 0.
    static std::int64_t getBytesfromString(const std::string& text);
};
