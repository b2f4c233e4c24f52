#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The program's one diagnostic sink: free text, one line per call, to standard error. Values that look
// like credentials are masked before they reach the sink, so a careless caller cannot leak a token.
void log(std::string_view text);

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
