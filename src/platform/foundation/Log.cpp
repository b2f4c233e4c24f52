/*
 * Masks a line, then hands it either to the sink a LogCapture has installed or to the log file and
 * standard error as routeLog last set them. One mutex guards both the sink and the routing, so
 * lines from several threads do not mix and neither can change while a line is on its way. Masking
 * walks the text position by position and touches no shared state, so it runs before the lock is
 * taken.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/foundation/LogFile.h"

namespace platform::foundation {

namespace {

using Sink = std::function<void(const std::string&)>;

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

struct Routing {
    std::unique_ptr<LogFile> file;
    bool toTerminal = true;
};

Routing& routing() {
    static Routing route;
    return route;
}

void toTerminal(std::string line) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void emit(std::string_view text, bool error) {
    const std::string line = redactSecrets(text);
    // Held while the sink runs, so a sink must not log in turn: the mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    // An installed sink takes the line alone; neither the file nor standard error gets it.
    if (const Sink& sink = currentSink()) {
        sink(line);
        return;
    }
    Routing& route = routing();
    if (route.file) route.file->write(line);
    if (route.toTerminal || error) toTerminal(line);
}

constexpr std::string_view kSecretFields[] = {"access_token",  "refresh_token", "id_token",
                                              "client_secret", "code_verifier", "password"};

// `word` must be in lower case, as only the text is lowered, and `at` must not pass the end of
// `text`, or the unsigned subtraction wraps around.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of the secret starting at `at`: everything up to a blank or a character that ends a value
// in a header, a query, a form or a JSON text.
std::size_t valueLength(std::string_view text, std::size_t at, std::string_view stops) {
    std::size_t end = at;
    while (end < text.size() && !isBlank(text[end]) && stops.find(text[end]) == std::string_view::npos) ++end;
    return end - at;
}

// When a credential starts at `at`, the length of what precedes its value ("Bearer ", "password=",
// "\"access_token\": \"") and the length of the value; else nothing.
std::optional<std::pair<std::size_t, std::size_t>> secretAt(std::string_view text, std::size_t at) {
    if (startsWithIgnoringCase(text, at, "bearer") && at + 6 < text.size() && isBlank(text[at + 6])) {
        std::size_t prefix = 6;
        while (at + prefix < text.size() && isBlank(text[at + prefix])) ++prefix;
        // For "Bearer abc" the prefix is 7 (the word and one blank) and the length 3.
        std::size_t length = valueLength(text, at + prefix, "\"',;");
        if (length > 0) return std::make_pair(prefix, length);
    }
    for (std::string_view field : kSecretFields) {
        if (!startsWithIgnoringCase(text, at, field)) continue;
        std::size_t i = at + field.size();
        // Steps over the closing quote of a JSON key. In "\"access_token\": \"abc\"", met at the
        // "a", the field takes 12 characters and the quote, colon, blank and opening quote 4 more,
        // which gives 16 and 3.
        if (i < text.size() && text[i] == '"') ++i;
        while (i < text.size() && isBlank(text[i])) ++i;
        // Without "=" or ":" the word is plain prose, so "password was wrong" stays as it is.
        if (i >= text.size() || (text[i] != '=' && text[i] != ':')) continue;
        ++i;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == '"') ++i;
        std::size_t length = valueLength(text, i, "\"&,;}");
        if (length > 0) return std::make_pair(i - at, length);
    }
    return std::nullopt;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (auto secret = secretAt(text, at)) {
            masked.append(text.substr(at, secret->first)).append("<redacted>");
            // Goes on behind the value, so its characters are neither copied nor scanned again.
            // Both lengths are above zero, so the loop always moves forward.
            at += secret->first + secret->second;
        } else {
            masked.push_back(text[at++]);
        }
    }
    return masked;
}

void log(std::string_view text) { emit(text, false); }

void logError(std::string_view text) { emit(text, true); }

void routeLog(std::unique_ptr<LogFile> file, bool verbose) {
    std::lock_guard lock(sinkMutex());
    // The former file is closed here, under the lock, when no line can still be on its way into
    // it.
    routing() = Routing{std::move(file), verbose};
}

LogCapture::LogCapture() {
    std::lock_guard lock(sinkMutex());
    // The earlier sink is put back by the destructor, so nested captures must end in the reverse
    // order of their start.
    m_previous = std::move(currentSink());
    currentSink() = [this](const std::string& line) {
        // Readers take only m_mutex, not the sink's, so the lines need this second lock; it is
        // always taken after the sink's.
        std::lock_guard own(m_mutex);
        m_lines.push_back(line);
    };
}

LogCapture::~LogCapture() {
    // Waits for a line being delivered, so the sink no longer uses this object once its members
    // go.
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(m_previous);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

}  // namespace platform::foundation
