#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform::foundation {

// A failure travelling as a value between modules; `message` is what a person may read.
struct Error {
    std::string domain;
    int code = 0;
    std::string message;
    // The errno of a failed call on this device's files (a full disk, a refused folder), whatever the
    // domain that reports it; 0 for any other failure. The words a person reads come from it, as the
    // message of such a failure names the program's own paths.
    int systemCode = 0;

    std::string localizedDescription() const { return message; }
    bool operator==(const Error&) const = default;
};

// Either a value or the Error that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// The outcome of an operation that yields nothing but success or an Error.
class Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)), m_failed(true) {}
    static Status success() { return {}; }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

}  // namespace platform::foundation
