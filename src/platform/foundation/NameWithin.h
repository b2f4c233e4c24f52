#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// The longest name one item may have on a file system (and no service here takes a longer one), in bytes.
inline constexpr std::size_t kLongestName = 255;

// `front` followed by `tail`, the end of `front` given up as far as the whole must fit within
// kLongestName: only whole characters go, so valid UTF-8 stays valid, and `tail` (what tells the
// program's own name from any other) is always kept whole.
std::string nameWithin(std::string_view front, std::string_view tail);

}  // namespace platform::foundation
