/*
 * Converts a stored value to the type a caller asks for, answering a mismatch with false, zero,
 * something empty or, for dates, a null pointer. The scalar readers switch on kind(), which is the
 * variant's index, so the order of Kind must match the alternatives of m_value. Texts are read as
 * numbers by parseNumber, and a real bound for an integer passes through saturatingInteger.
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace platform::foundation {

namespace {

// Reads the number at the front and ignores what follows: "12 apples" gives 12. Blank text, text
// with no leading number and a number outside T's range give nullopt, so the caller picks the
// fallback.
template <typename T>
std::optional<T> parseNumber(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos) return std::nullopt;
    const char* first = text.data() + start;
    // from_chars accepts a minus sign but no plus sign.
    if (*first == '+') ++first;
    T number{};
    auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
    if (error != std::errc() || end == first) return std::nullopt;
    return number;
}

// Casting NaN or an out-of-range double is undefined, so those are answered first. The bound is
// 2^63, one above the largest int64, hence >=. Within it the fraction is dropped: -2.9 gives -2.
std::int64_t saturatingInteger(double number) {
    if (std::isnan(number)) return 0;
    if (number >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (number <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

}  // namespace

bool Value::asBool() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(m_value);
        case Kind::Integer:
            return std::get<std::int64_t>(m_value) != 0;
        case Kind::Real:
            return std::get<double>(m_value) != 0.0;
        case Kind::String: {
            const std::string& text = std::get<std::string>(m_value);
            std::size_t start = text.find_first_not_of(" \t\n");
            if (start == std::string::npos) return false;
            char first = text[start];
            // The first letter decides for "yes" or "True"; "NO" goes on to asInteger, which finds
            // no number, and so reads as false.
            if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
            return asInteger() != 0;
        }
        default:
            return false;
    }
}

std::int64_t Value::asInteger() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(m_value) ? 1 : 0;
        case Kind::Integer:
            return std::get<std::int64_t>(m_value);
        case Kind::Real:
            return saturatingInteger(std::get<double>(m_value));
        case Kind::String: {
            const std::string& text = std::get<std::string>(m_value);
            // Whole numbers come first because a double would round large ones, such as
            // 9007199254740993. The rest goes through double: ".5" gives 0, and twenty nines
            // saturate at the maximum.
            if (auto whole = parseNumber<std::int64_t>(text)) return *whole;
            return saturatingInteger(parseNumber<double>(text).value_or(0.0));
        }
        default:
            return 0;
    }
}

double Value::asReal() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(m_value) ? 1.0 : 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(m_value));
        case Kind::Real:
            return std::get<double>(m_value);
        case Kind::String:
            return parseNumber<double>(std::get<std::string>(m_value)).value_or(0.0);
        default:
            return 0.0;
    }
}

std::string Value::asString() const {
    switch (kind()) {
        case Kind::String:
            return std::get<std::string>(m_value);
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(m_value));
        case Kind::Bool:
            return std::get<bool>(m_value) ? "1" : "0";
        case Kind::Real: {
            char text[32];
            // Seventeen significant digits bring the same double back when read, though 0.1 is
            // written as 0.10000000000000001.
            std::snprintf(text, sizeof text, "%.17g", std::get<double>(m_value));
            return text;
        }
        default:
            return {};
    }
}

// The pointer leads into this value and is good only until the value is changed or destroyed.
const WallTime* Value::asDate() const {
    return std::get_if<WallTime>(&m_value);
}

const Value::Data& Value::asData() const {
    // Static, because the returned reference must outlive the call.
    static const Data empty;
    const Data* data = std::get_if<Data>(&m_value);
    return data ? *data : empty;
}

const Value::Array& Value::asArray() const {
    static const Array empty;
    const Array* array = std::get_if<Array>(&m_value);
    return array ? *array : empty;
}

const Value::Dictionary& Value::asDictionary() const {
    static const Dictionary empty;
    const Dictionary* dictionary = std::get_if<Dictionary>(&m_value);
    return dictionary ? *dictionary : empty;
}

// Walks in key order as allValues does, so the same index in both results belongs to one entry.
std::vector<std::string> allKeys(const Value::Dictionary& dictionary) {
    std::vector<std::string> keys;
    keys.reserve(dictionary.size());
    for (const auto& entry : dictionary) keys.push_back(entry.first);
    return keys;
}

Value::Array allValues(const Value::Dictionary& dictionary) {
    Value::Array values;
    values.reserve(dictionary.size());
    for (const auto& entry : dictionary) values.push_back(entry.second);
    return values;
}

}  // namespace platform::foundation
