#include "cloud-emulator/SignInPageText.h"

namespace cloud_emulator {

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string withQuery(const std::string& uri, const platform::net::QueryItems& items) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + platform::net::buildQuery(items);
}

}  // namespace cloud_emulator
