#include "services/DropboxContentHash.h"

#include "platform/net/ContentDigest.h"

std::string dropboxContentHashOf(const std::filesystem::path& file) {
    using platform::net::ContentDigest;
    const auto digest = ContentDigest::ofFile(ContentDigest::Kind::DropboxContentHash, file);
    return digest ? digest->value() : std::string();
}
