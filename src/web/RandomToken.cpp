/*
 * Makes a hex token from /dev/urandom and compares two strings without stopping at the first
 * difference.
 */
#include "web/RandomToken.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velt::web {

using platform::foundation::Error;

platform::foundation::Result<std::string> RandomToken::generate(std::size_t bytes) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"PageServer", errno, std::string("cannot read /dev/urandom: ") + std::strerror(errno)};
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so each one continues where the last ended. An
    // interrupted read is tried again; end of file or another error fails the call.
    while (filled < bytes) {
        const ssize_t got = ::read(fd, buffer.data() + filled, bytes - filled);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            ::close(fd);
            return Error{"PageServer", errno, "cannot read enough random bytes"};
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buffer) {
        // The high half comes first: byte 0x3f becomes "3f", and 32 bytes give 64 characters.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xf]);
    }
    return out;
}

bool RandomToken::equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // OR never clears a bit, so one mismatch anywhere leaves the result non-zero.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace velt::web
