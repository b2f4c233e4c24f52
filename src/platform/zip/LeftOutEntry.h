#pragma once

#include <cstdint>
#include <string>

namespace platform::zip {

// An entry of an archive that an unzip leaves out while it extracts the rest, and why. The name is
// the entry's as the archive gives it (printable).
struct LeftOutEntry {
    enum class Reason {
        // Never made: a link could lead the next write anywhere.
        SymbolicLink,
        // Its bytes are enciphered, and no password is asked for.
        Encrypted,
        // Compressed by a method this unzip does not decode; `method` is its number in the archive.
        UnsupportedMethod,
    };

    std::string name;
    Reason reason = Reason::SymbolicLink;
    std::uint16_t method = 0;

    // "name: why", as the unzip's message lists it: "notes.txt: compressed with LZMA, which is not
    // supported", "photo.jpg: encrypted, which is not supported".
    std::string text() const;

    bool operator==(const LeftOutEntry&) const = default;
};

// The name a person may know a compression method by ("bzip2", "LZMA"), or "method N" for one
// without such a name.
std::string compressionMethodName(std::uint16_t method);

}  // namespace platform::zip
