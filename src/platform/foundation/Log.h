#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class LogFile;

// The program's one diagnostic sink: free text, one line per call. Values that look like credentials
// are masked before they reach the sink, so a careless caller cannot leak a token. Until
// routeLog is called the lines go to standard error.
void log(std::string_view text);
// A fault the person must hear of even without --verbose (a setting that could not be saved): on
// standard error always, and in the log file.
void logError(std::string_view text);

// The program's own routing: every line into `file` (none: no file), and on standard error only when
// `verbose`; errors always reach standard error.
void routeLog(std::unique_ptr<LogFile> file, bool verbose);

// Masks "Bearer <token>" and the values of access_token, refresh_token, id_token, client_secret,
// code_verifier and password (as query, form or JSON fields).
std::string redactSecrets(std::string_view text);

// While alive, log lines go to this object instead of standard error (tests read them back).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::function<void(const std::string&)> m_previous;
};

}  // namespace platform::foundation
