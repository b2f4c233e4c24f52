#include "platform/zip/LeftOutEntry.h"

namespace platform::zip {

std::string compressionMethodName(std::uint16_t method)
{
    switch (method) {
        case 1: return "Shrink";
        case 6: return "Implode";
        case 9: return "Deflate64";
        case 12: return "bzip2";
        case 14: return "LZMA";
        case 93: return "Zstandard";
        case 95: return "XZ";
        case 96: return "JPEG recompression";
        case 97: return "WavPack";
        case 98: return "PPMd";
        default: return "method " + std::to_string(method);
    }
}

std::string LeftOutEntry::text() const
{
    switch (reason) {
        case Reason::SymbolicLink: return name + ": a symbolic link, which is not made";
        case Reason::Encrypted: return name + ": encrypted, which is not supported";
        case Reason::UnsupportedMethod: return name + ": compressed with " + compressionMethodName(method) + ", which is not supported";
    }
    return name;
}

}  // namespace platform::zip
