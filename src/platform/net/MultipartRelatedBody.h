#pragma once

#include <string>
#include <utility>

namespace platform::net {

// A multipart/related body of a JSON metadata part and one media part, as Drive's multipart upload
// takes it (small files only: the media is held in memory).
class MultipartRelatedBody {
public:
    // A random boundary that cannot occur by chance in the parts.
    MultipartRelatedBody();
    explicit MultipartRelatedBody(std::string boundary) : m_boundary(std::move(boundary)) {}

    // "multipart/related; boundary=..."
    std::string contentType() const;
    std::string build(const std::string& metadataJson, const std::string& mediaType, const std::string& media) const;

private:
    std::string m_boundary;
};

}  // namespace platform::net
