/*
 * Writes text and links for a sign-in page and reads a link back out of its HTML. linkOnSignInPage
 * undoes the same five escapes that htmlEscape produces, so the two lists must stay in step.
 */
#include "cloud-emulator/SignInPageText.h"

#include <algorithm>
#include <string_view>
#include <utility>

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

// A '?' already in the URI means a query has begun, so the items are joined with '&'.
std::string withQuery(const std::string& uri, const platform::net::QueryItems& items) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + platform::net::buildQuery(items);
}

std::optional<std::string> linkOnSignInPage(const std::string& html, const std::string& id) {
    // Matches literally: id directly followed by href, one space apart, both in double quotes.
    const std::string opening = "id=\"" + id + "\" href=\"";
    const auto start = html.find(opening);
    if (start == std::string::npos) return std::nullopt;
    const auto begin = start + opening.size();
    const auto end = html.find('"', begin);
    if (end == std::string::npos || end == begin) return std::nullopt;
    static constexpr std::pair<std::string_view, char> kEscapes[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string link;
    // Each escape is decoded once and stepped over whole, so "&amp;lt;" yields the text "&lt;" and
    // not '<'.
    for (auto i = begin; i < end;) {
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [&](const auto& e) { return html.compare(i, e.first.size(), e.first) == 0; });
        if (escape != std::end(kEscapes)) {
            link.push_back(escape->second);
            i += escape->first.size();
        } else {
            link.push_back(html[i++]);
        }
    }
    return link;
}

}  // namespace cloud_emulator
