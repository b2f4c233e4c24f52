#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// File-system failures carry the errno as their code, so callers can tell "exists" from "no space".
inline constexpr const char* kPosixErrorDomain = "POSIX";

inline Error posixError(int code, const std::string& what) {
    return Error{kPosixErrorDomain, code, what + ": " + std::strerror(code), code};
}

}  // namespace platform::foundation
