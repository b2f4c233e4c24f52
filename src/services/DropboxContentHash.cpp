/*
 * Streams a file through the digest in chunks of up to 1 MiB, passing each with its byte offset.
 */
#include "services/DropboxContentHash.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/net/ContentDigest.h"

std::string dropboxContentHashOf(const std::filesystem::path& file) {
    platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::DropboxContentHash);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t position = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // A short last read sets failbit yet still delivers bytes, so this count decides what is
        // hashed.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        digest.update(position, buffer.data(), got);
        position += got;
    }
    return in.bad() ? std::string() : digest.value();
}
