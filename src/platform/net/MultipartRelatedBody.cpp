/*
 * Builds a two-part request body and the matching Content-Type value around one boundary fixed at
 * construction, so both must come from the same object.
 */
#include "platform/net/MultipartRelatedBody.h"

#include <openssl/rand.h>

namespace platform::net {

namespace {

std::string randomBoundary() {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char bytes[16] = {};
    RAND_bytes(bytes, sizeof bytes);
    std::string out = "velt-boundary-";
    // Each byte gives two hex digits, high half first: 0xA7 becomes "a7", and 16 bytes make 32
    // digits.
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace

MultipartRelatedBody::MultipartRelatedBody() : m_boundary(randomBoundary()) {}

std::string MultipartRelatedBody::contentType() const { return "multipart/related; boundary=" + m_boundary; }

std::string MultipartRelatedBody::build(const std::string& metadataJson, const std::string& mediaType,
                                        const std::string& media) const {
    std::string body;
    body.reserve(metadataJson.size() + media.size() + 3 * m_boundary.size() + 128);
    body += "--" + m_boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadataJson;
    body += "\r\n--" + m_boundary + "\r\nContent-Type: " + mediaType + "\r\n\r\n";
    body += media;
    // The line break before the boundary belongs to the delimiter, not to the media; the trailing
    // "--" marks the end of the last part.
    body += "\r\n--" + m_boundary + "--\r\n";
    return body;
}

}  // namespace platform::net
