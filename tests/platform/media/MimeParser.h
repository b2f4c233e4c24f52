#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velt::testing {

// Just enough of RFC 5322 / MIME to read back what the mail composer writes: unfolded headers
// (names lower-cased), a multipart/mixed body split at its boundary, base64 parts decoded.
struct MimePart {
    std::map<std::string, std::string> headers;
    std::vector<std::uint8_t> body;
};

struct MimeMessage {
    std::map<std::string, std::string> headers;
    std::vector<MimePart> parts;
};

std::optional<MimeMessage> parseMime(const std::string& text, std::string* problem);
// The value of `name` in a header such as `multipart/mixed; boundary="x"`.
std::string headerParameter(const std::string& header, const std::string& name);

}  // namespace velt::testing
