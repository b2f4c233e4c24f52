/*
 * Turns the message of a failed cloud request into words an alert can show, or gives back the
 * caller's fallback. Where the error came from is judged first, on the untouched message. What
 * passes then goes through a chain of stateless helpers: blanks folded, addresses cut, secrets
 * masked, length limited. The order matters, as addressesCutToTheirSites splits at plain blanks
 * and so needs oneLine to have replaced tabs and line breaks.
 */
#include "state/ClientErrorText.h"

#include <algorithm>
#include <cctype>

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PosixError.h"
#include "platform/net/HttpTransport.h"

namespace {

// Enough for any service's sentence; a longer text is a page or a dump, not words for a person.
constexpr std::size_t kLongestText = 300;
constexpr std::string_view kLeftOut = "\u2026";

bool namesThisDevicesFiles(const platform::foundation::Error& error) {
    namespace net = platform::net;
    namespace gdrive = platform::clouds::gdrive;
    if (error.domain == platform::foundation::kPosixErrorDomain) return true;
    if (error.domain == net::kHttpTransportErrorDomain && error.code == net::kLocalFileFailed) return true;
    if (error.domain == gdrive::kGDriveErrorDomain && error.code == gdrive::kGDriveLocalFile) return true;
    const std::string home = platform::foundation::AppHome::current().root().string();
    // The domains above catch known file failures; this search catches an error of another domain
    // that quotes a path below the home. An empty home would be found in any message, hence the
    // test before it.
    return !home.empty() && error.message.find(home) != std::string::npos;
}

std::string lowered(std::string_view text) {
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return low;
}

// One line: breaks and tabs become blanks, runs of blanks one, none at either end.
std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        // Skips a blank at the start or after another blank, so " a\r\n b " becomes "a b " here
        // and loses its last blank below.
        if (blank && (line.empty() || line.back() == ' ')) continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// An address keeps only its site: its path and query may carry a key or a token.
std::string addressesCutToTheirSites(const std::string& line) {
    std::string text;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        std::string word = line.substr(start, end - start);
        const std::string low = lowered(word);
        const auto http = low.find("http://");
        const auto address = http != std::string::npos ? http : low.find("https://");
        if (address != std::string::npos) {
            // Lowering works byte by byte, so positions found in `low` hold for `word`, which
            // keeps its own capitals.
            const std::size_t hostStart = low.find("://", address) + 3;
            const std::size_t hostEnd = std::min(word.find_first_of("/?#\"'", hostStart), word.size());
            std::string authority = word.substr(hostStart, hostEnd - hostStart);
            // User name and password stand before the last '@': "user:pw@site" leaves "site".
            if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
            word = word.substr(0, hostStart) + authority;
        }
        text += (text.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return text;
}

// Cut at a character's start, never inside one.
std::string shortened(std::string text) {
    if (text.size() <= kLongestText) return text;
    // Counts bytes. If a three-byte character starts at byte 299, byte 300 is a continuation byte,
    // so the cut moves back to 299.
    std::size_t cut = kLongestText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + std::string(kLeftOut);
}

}  // namespace

std::string clientErrorText(const platform::foundation::Error& error, std::string_view fallback) {
    if (namesThisDevicesFiles(error)) return std::string(fallback);
    const std::string line = platform::foundation::displayableName(oneLine(error.message));
    if (line.empty() || line.front() == '<') return std::string(fallback);
    // Shortening comes last, so the masking sees whole values and not a token broken off at the
    // limit.
    return shortened(platform::foundation::redactSecrets(addressesCutToTheirSites(line)));
}
