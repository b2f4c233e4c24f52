/*
 * Renders a Dropbox error as one line of text and searches its tag chain.
 */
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

bool DBError::hasTag(const std::string& tag) const {
    const auto tags = userInfo.find("error");
    // Slashes on both sides make only whole links match: in "/path/not_found/", "not_found" is
    // found but "found" is not.
    return tags != userInfo.end() && ("/" + tags->second + "/").find("/" + tag + "/") != std::string::npos;
}

}  // namespace platform::clouds::dropbox
