#include "platform/foundation/Json.h"

#include <istream>

// The one place the JSON value's member functions are compiled (see Json.h). The mutable iterator is left
// to each file: some of its members only compile for the const iterator.
template class nlohmann::basic_json<>;
template class nlohmann::detail::iter_impl<const nlohmann::json>;

namespace platform::foundation {

nlohmann::json parseJson(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

nlohmann::json parseJson(std::istream& in) { return nlohmann::json::parse(in, nullptr, false); }

nlohmann::json parseJsonOrThrow(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace platform::foundation
