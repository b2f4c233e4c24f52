#include "platform/foundation/NameWithin.h"

#include <algorithm>

namespace platform::foundation {

std::string nameWithin(std::string_view front, std::string_view tail) {
    std::size_t kept = std::min(front.size(), kLongestName - std::min(tail.size(), kLongestName));
    // A byte 10xxxxxx continues a character: the cut goes before that character's first byte.
    if (kept < front.size())
        while (kept > 0 && (static_cast<unsigned char>(front[kept]) & 0xC0) == 0x80) --kept;
    return std::string(front.substr(0, kept)) + std::string(tail);
}

}  // namespace platform::foundation
