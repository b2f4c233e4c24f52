/*
 * Reads a rendered mail message back into headers and decoded parts, and is strict so that
 * malformed output fails a test. The text is first cut into CRLF lines; a shared index then moves
 * forward through them, past the message headers, to the first delimiter, and through the headers
 * and body of one part after another. The first step that cannot go on writes its reason to the
 * problem string and the whole parse returns nothing.
 */
#include "MimeParser.h"

#include <algorithm>
#include <cctype>

namespace velt::testing {

namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Strips spaces and tabs only. For " a b " the first kept index is 1 and the last is 3, so three
// characters remain; a blank text gives an empty string.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Returns the lines without their CRLF: "a", CRLF, CRLF, "b", CRLF gives "a", "" and "b". Failure
// is reported through the problem string, since an empty list is also the result for empty text.
std::vector<std::string> splitLines(const std::string& text, std::string* problem) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            *problem = "text does not end with CRLF";
            return {};
        }
        const std::string line = text.substr(start, end - start);
        // The cut was made at the first CRLF, so a CR or LF still inside the line stands alone.
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
            *problem = "bare CR or LF in line: " + line;
            return {};
        }
        // This does not stop the splitting, but the caller rejects the message because the problem
        // string is set.
        if (line.size() > 998) *problem = "line longer than 998 characters";
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Reads headers from lines[index] up to the blank line; leaves index after it.
std::optional<std::map<std::string, std::string>> readHeaders(const std::vector<std::string>& lines, std::size_t& index,
                                                              std::string* problem) {
    std::map<std::string, std::string> headers;
    std::string last;
    for (; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (line.empty()) {
            ++index;
            return headers;
        }
        // A line starting with a space or tab continues the header before it and is joined to it
        // with one space. With no header before it, the loop ends and the read fails.
        if (line[0] == ' ' || line[0] == '\t') {
            if (last.empty()) break;
            headers[last] += " " + trim(line);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            *problem = "malformed header line: " + line;
            return std::nullopt;
        }
        last = lower(line.substr(0, colon));
        // The map holds one value per name, so a repeated header would silently replace the first;
        // it is refused instead.
        if (headers.count(last)) {
            *problem = "header repeated: " + last;
            return std::nullopt;
        }
        // Only the first colon separates name and value, so the colons in a time such as 00:00:00
        // stay in the value.
        headers[last] = trim(line.substr(colon + 1));
    }
    *problem = "headers without a blank line after them";
    return std::nullopt;
}

// Collects 6 bits per character and emits a byte once 8 are there. For "Zm8=", Z (25) and m (38)
// make 1638, which shifted right by 4 is 102, "f"; then 8 (60) completes 111, "o". Older bits that
// shift out of the buffer have already been emitted. The first "=" ends the data, and leftover
// bits are dropped.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const auto value = alphabet.find(c);
        if (value == std::string::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

// The key must start the header or follow a space or semicolon, so looking for "name" does not
// match inside "filename=". The result is empty when the parameter is absent. A quoted value runs
// to the next quote, with no handling of backslash escapes; an unquoted one ends at the semicolon.
std::string headerParameter(const std::string& header, const std::string& name) {
    const std::string key = name + "=";
    std::size_t position = 0;
    while ((position = header.find(key, position)) != std::string::npos) {
        if (position == 0 || header[position - 1] == ' ' || header[position - 1] == ';') break;
        position += key.size();
    }
    if (position == std::string::npos) return {};
    std::string value = header.substr(position + key.size());
    if (!value.empty() && value[0] == '"') {
        const auto close = value.find('"', 1);
        return value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return trim(value.substr(0, value.find(';')));
}

// The problem pointer must not be null and its string must be empty on entry, because any text in
// it is taken as a failure of the line splitting.
std::optional<MimeMessage> parseMime(const std::string& text, std::string* problem) {
    const std::vector<std::string> lines = splitLines(text, problem);
    if (!problem->empty()) return std::nullopt;
    std::size_t index = 0;
    auto headers = readHeaders(lines, index, problem);
    if (!headers) return std::nullopt;
    MimeMessage message{*headers, {}};

    const std::string boundary = headerParameter(message.headers["content-type"], "boundary");
    // The type must start with multipart/mixed in any letter case. A missing header reads as empty
    // here and is refused in the same way.
    if (lower(message.headers["content-type"]).rfind("multipart/mixed", 0) != 0 || boundary.empty()) {
        *problem = "not multipart/mixed with a boundary";
        return std::nullopt;
    }
    while (index < lines.size() && lines[index] != "--" + boundary) ++index;
    bool closed = false;
    // A round starts with the index on an opening delimiter and ends on the next delimiter, or
    // returns with a problem.
    while (index < lines.size() && !closed) {
        ++index;  // past the delimiter
        auto partHeaders = readHeaders(lines, index, problem);
        if (!partHeaders) return std::nullopt;
        std::string content;
        for (; index < lines.size(); ++index) {
            if (lines[index] == "--" + boundary) break;
            if (lines[index] == "--" + boundary + "--") {
                closed = true;
                break;
            }
            // The line breaks are dropped because they only wrap the base64 text and are not part
            // of the data.
            content += lines[index];
        }
        if (index == lines.size()) {
            *problem = "part not closed by a delimiter";
            return std::nullopt;
        }
        if (lower((*partHeaders)["content-transfer-encoding"]) != "base64") {
            *problem = "part not in base64";
            return std::nullopt;
        }
        auto body = decodeBase64(content);
        if (!body) {
            *problem = "bad base64 in part";
            return std::nullopt;
        }
        message.parts.push_back({*partHeaders, *body});
    }
    // Reached only when no opening delimiter was found, since a part that runs to the end of the
    // text has already returned above.
    if (!closed) {
        *problem = "no closing delimiter";
        return std::nullopt;
    }
    return message;
}

}  // namespace velt::testing
