#include "services/FileSizeClass.h"

#include <cctype>
#include <string_view>

namespace {

// The remainder is shown as its decimal text shortened by one digit once it has three or more, which
// is why 1536 bytes read "1.51/KB": it is not a decimal fraction, and stored texts rely on that form.
std::int64_t shownPart(std::int64_t remainder) {
    std::string digits = std::to_string(remainder);
    if (digits.size() >= 3) digits.pop_back();
    return std::stoll(digits);
}

std::string withUnit(std::int64_t whole, std::int64_t remainder, const char* unit) {
    return std::to_string(whole) + "." + std::to_string(shownPart(remainder)) + "/" + unit;
}

std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string FileSizeClass::stringSizeForFileWithBytes(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + "/bytes";
    const std::int64_t kb = bytes / 1024;
    if (kb < 1024) return withUnit(kb, bytes % 1024, "KB");
    const std::int64_t mb = kb / 1024;
    if (mb < 1024) return withUnit(mb, kb % 1024, "MB");
    return withUnit(mb / 1024, mb % 1024, "GB");
}

std::int64_t FileSizeClass::getBytesfromString(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return 0;
    const auto next = text.find('/', slash + 1);
    const std::string_view unit = std::string_view(text).substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    const std::int64_t n = leadingInteger(std::string_view(text).substr(0, slash));
    if (unit == "bytes") return n;
    if (unit == "KB") return n * 1024;
    if (unit == "MB") return n * 1048576;
    if (unit == "GB") return n * 1073741824LL;
    return 0;
}
