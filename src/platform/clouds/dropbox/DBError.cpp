#include "platform/clouds/dropbox/DBError.h"

namespace platform::clouds::dropbox {

std::string DBError::description() const {
    std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
    if (!userInfo.empty()) {
        text += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : userInfo) {
            text += (first ? "" : ", ") + key + "=" + value;
            first = false;
        }
        text += "}";
    }
    return text;
}

}  // namespace platform::clouds::dropbox
