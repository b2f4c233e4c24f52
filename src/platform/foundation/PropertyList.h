#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform::foundation {

// Converts Values to and from property-list documents. Documents are written in the binary form, which
// keeps dates to the microsecond (the XML form of the library in use drops fractions of a second) and
// any text exactly; both forms are read.
class PropertyList {
public:
    static Result<std::string> encode(const Value& value);
    // A document that does not parse, or holds a kind Value cannot carry, is an Error.
    static Result<Value> decode(std::string_view document);
};

}  // namespace platform::foundation
