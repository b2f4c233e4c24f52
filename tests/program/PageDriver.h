#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace velt::testing {

// A person at the page of a running velt-files, played over plain HTTP: reads the screen tree the
// page is sent and sends the same actions the page sends for a tap or a button of an alert.
class PageDriver {
public:
    // `address` is what the program printed: "http://127.0.0.1:PORT/?token=TOKEN".
    explicit PageDriver(const std::string& address);

    // The screen tree now (the "tree" of the page's snapshot), or null when none came.
    nlohmann::json tree() const;
    using Match = std::function<bool(const nlohmann::json& node)>;
    // The first node of the tree, depth first, that `match` takes, waiting up to `limit` for it.
    std::optional<nlohmann::json> waitFor(const Match& match, std::chrono::milliseconds limit) const;
    // Taps the last drawn element of that role whose own title or a label inside it reads `text`,
    // once it is shown; false when none came within `limit` or the tap was refused.
    bool tap(const std::string& role, const std::string& text, std::chrono::milliseconds limit);
    // Presses the button `button` of the alert whose message holds `words`.
    bool answerAlert(const std::string& words, const std::string& button, std::chrono::milliseconds limit);

    // The titles and texts of what shows now, one element a line, for a failure to print.
    std::string describe() const;
    static const nlohmann::json* find(const nlohmann::json& node, const Match& match);
    // Whether the node, or a label inside it, reads exactly `text`.
    static bool reads(const nlohmann::json& node, const std::string& text);

private:
    bool act(const nlohmann::json& action) const;

    int m_port = 0;
    std::string m_token;
};

}  // namespace velt::testing
