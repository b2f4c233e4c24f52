#include "platform/net/HttpTransport.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

}  // namespace platform::net
