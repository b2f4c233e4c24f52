#pragma once

// Every file that works with JSON includes this header in place of <nlohmann/json.hpp>. The JSON value's
// member functions (the serializer behind dump() among them) and the parser are then compiled once, in
// Json.cpp, instead of again in every file that uses them: in the unoptimised sanitizer build that code
// was a fifth of all the object code compiled, and generating code is most of a file's compile time.

#include <iosfwd>
#include <string_view>

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::iter_impl<const nlohmann::json>;

namespace platform::foundation {

// Parses text as JSON. A malformed text gives a value for which is_discarded() is true, never an exception.
nlohmann::json parseJson(std::string_view text);
nlohmann::json parseJson(std::istream& in);

// Parses text as JSON. A malformed text throws nlohmann::json::parse_error.
nlohmann::json parseJsonOrThrow(std::string_view text);

}  // namespace platform::foundation
