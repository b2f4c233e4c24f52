#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

// A property-list value: what user defaults store and screens pass around. Readers coerce between
// the scalar kinds the way the platform's defaults did (a number reads as a bool, "YES" reads as true),
// and a reader of the wrong kind gets the empty value, never a failure.
class Value {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;
    // Ordered by key, so every walk over a stored dictionary is the same on every run.
    using Dictionary = std::map<std::string, Value>;

    enum class Kind { None, Bool, Integer, Real, String, Date, Data, Array, Dictionary };

    Value() = default;
    Value(bool value) : m_value(value) {}
    Value(int value) : m_value(std::int64_t{value}) {}
    Value(std::int64_t value) : m_value(value) {}
    Value(double value) : m_value(value) {}
    Value(std::string value) : m_value(std::move(value)) {}
    Value(const char* value) : m_value(std::string(value)) {}
    Value(WallTime value) : m_value(value) {}
    Value(Data value) : m_value(std::move(value)) {}
    Value(Array value) : m_value(std::move(value)) {}
    Value(Dictionary value) : m_value(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNone() const { return kind() == Kind::None; }

    bool asBool() const;
    std::int64_t asInteger() const;
    double asReal() const;
    // Texts as they are; numbers in their decimal form; everything else empty.
    std::string asString() const;
    // None unless the value is a date.
    const WallTime* asDate() const;
    const Data& asData() const;
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, WallTime, Data, Array, Dictionary>
        m_value;
};

// A dictionary's keys and its values as two arrays in matching order.
std::vector<std::string> allKeys(const Value::Dictionary& dictionary);
Value::Array allValues(const Value::Dictionary& dictionary);

}  // namespace platform::foundation
