/*
 * Reads the program's screen tree from an event stream and posts actions back, both with the port
 * and token cut from the printed address. Every look opens a new connection and takes one
 * snapshot, so nothing of the screen is kept between calls. Waiting, tapping and answering alerts
 * are polls built on that look: find a node in a fresh tree, then send its id with the action.
 */
#include "PageDriver.h"

#include <functional>
#include <thread>

#include <httplib.h>

#include "web/RequestGuard.h"

namespace velt::testing {

using nlohmann::json;
using namespace std::chrono_literals;

PageDriver::PageDriver(const std::string& address) {
    const auto port = address.find(':', address.find("//"));
    m_port = std::stoi(address.substr(port + 1));
    m_token = address.substr(address.find("token=") + 6);
}

json PageDriver::tree() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5s);
    client.set_read_timeout(10s);
    const httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(m_port)}, {"Cookie", velt::web::RequestGuard::cookieName(m_port) + "=" + m_token}};
    // The stream opens with the current snapshot; the rest of it is not needed.
    std::string stream;
    json snapshot;
    client.Get("/events", headers, [&](const char* data, std::size_t length) {
        stream.append(data, length);
        // A chunk may end inside an event or hold several, so only text closed by a blank line is
        // taken and the remainder waits for the next chunk.
        for (auto end = stream.find("\n\n"); end != std::string::npos; end = stream.find("\n\n")) {
            const std::string event = stream.substr(0, end);
            stream.erase(0, end + 2);
            if (event.rfind("event: snapshot\n", 0) != 0) continue;
            const auto data = event.find("data: ");
            // With the blank line already cut off, the data may be the event's last line; find
            // then gives npos and substr stops at the event's end.
            if (data != std::string::npos) snapshot = platform::foundation::parseJson(event.substr(data + 6, event.find('\n', data) - data - 6));
            // Returning false makes httplib abandon the request, which counts as an error there,
            // so the result of Get is not looked at.
            return false;
        }
        return true;
    });
    return snapshot.is_object() ? snapshot.value("tree", json()) : json();
}

// The pointer leads into the caller's tree and is good only while that tree lives. A parent is
// tried before its children.
const json* PageDriver::find(const json& node, const Match& match) {
    if (!node.is_object()) return nullptr;
    if (match(node)) return &node;
    if (!node.contains("children")) return nullptr;
    for (const auto& child : node["children"])
        if (const auto* found = find(child, match)) return found;
    return nullptr;
}

bool PageDriver::reads(const json& node, const std::string& text) {
    // The json default lets a title of another type through to is_string; a string default would
    // throw on it.
    if (node.value("title", json()).is_string() && node["title"] == text) return true;
    return find(node, [&](const json& inner) {
        return inner.value("role", std::string()) == "Label" && inner.value("text", std::string()) == text;
    }) != nullptr;
}

std::optional<json> PageDriver::waitFor(const Match& match, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const json now = tree();
        if (const auto* found = find(now, match)) return *found;
        // Checked after the look, so even a limit of zero gives one look.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

std::string PageDriver::describe() const {
    std::string text;
    std::function<void(const json&, int)> walk = [&](const json& node, int depth) {
        if (!node.is_object()) return;
        const std::string role = node.value("role", std::string());
        std::string words;
        if (node.value("title", json()).is_string()) words += " title=\"" + node["title"].get<std::string>() + "\"";
        if (node.value("text", json()).is_string()) words += " text=\"" + node["text"].get<std::string>() + "\"";
        if (node.value("message", json()).is_string()) words += " message=\"" + node["message"].get<std::string>() + "\"";
        // Elements without words print nothing but still count in the depth, so the indent shows
        // the real nesting.
        if (!words.empty()) text += std::string(static_cast<std::size_t>(depth), ' ') + role + words + "\n";
        if (node.contains("children"))
            for (const auto& child : node["children"]) walk(child, depth + 1);
    };
    walk(tree(), 0);
    return text;
}

bool PageDriver::act(const json& action) const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5s);
    client.set_read_timeout(15s);
    const httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(m_port)},
                                   {"Cookie", velt::web::RequestGuard::cookieName(m_port) + "=" + m_token},
                                   {"X-Velt-Token", m_token}};
    const auto answer = client.Post("/api/action", headers, action.dump(), "application/json");
    return answer && answer->status == 200;
}

bool PageDriver::tap(const std::string& role, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A screen drawn anew between the look and the tap refuses it: the tap is made again on what shows then.
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const Match match = [&](const json& n) { return n.value("role", std::string()) == role && reads(n, text); };
        // Past the deadline the remainder is negative and is raised to zero, which still allows
        // one last look.
        if (!waitFor(match, std::max(remaining, 0ms))) return false;
        // Of several, the last drawn: the screen on top (the list over the storage menu, the chooser over the list).
        std::optional<json> node;
        std::function<void(const json&)> walk = [&](const json& at) {
            if (!at.is_object()) return;
            // Later matches overwrite earlier ones, so a match inside another match wins over the
            // outer one.
            if (match(at)) node = at;
            if (at.contains("children"))
                for (const auto& child : at["children"]) walk(child);
        };
        walk(tree());
        // This tree is newer than the one waitFor saw, so the element may be gone; waitFor then
        // waits for it again within the time left.
        if (!node) continue;
        if (act({{"type", "tap"}, {"target", (*node)["id"]}})) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

bool PageDriver::answerAlert(const std::string& words, const std::string& button, std::chrono::milliseconds limit) {
    const auto alert = waitFor(
        [&](const json& n) {
            return n.value("role", std::string()) == "AlertView" &&
                   n.value("message", std::string()).find(words) != std::string::npos;
        },
        limit);
    if (!alert) return false;
    const auto buttons = alert->value("buttons", json::array());
    // The action names the button by position: for "YES" in ["NO", "YES"] index 1 is sent. Unlike
    // a tap, a refused press is not repeated.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == button) return act({{"type", "chooseButton"}, {"target", (*alert)["id"]}, {"index", i}});
    return false;
}

}  // namespace velt::testing
