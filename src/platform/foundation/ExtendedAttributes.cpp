/*
 * Stores, reads and compares named values attached to files through the Linux extended attribute
 * calls, which address the file by path and follow a link there. Each call first puts the bare
 * name into the user namespace. Setting and reading report failures as POSIX errors, which the
 * support check can then classify, while the comparison folds them into false.
 */
#include "platform/foundation/ExtendedAttributes.h"

#include <sys/xattr.h>

#include "platform/foundation/PosixError.h"

namespace platform::foundation {

namespace {
std::string systemName(std::string_view name) {
    return "user." + std::string(name);
}
}  // namespace

Status ExtendedAttributes::set(const std::filesystem::path& path, std::string_view name,
                               std::string_view value) {
    // Flags of 0 create the attribute or replace its value; the length is passed along, so the
    // value may hold zero bytes.
    if (::setxattr(path.c_str(), systemName(name).c_str(), value.data(), value.size(), 0) != 0) {
        return posixError(errno, "Cannot set attribute " + std::string(name) + " on " + path.string());
    }
    return Status::success();
}

Result<std::string> ExtendedAttributes::get(const std::filesystem::path& path, std::string_view name) {
    const std::string attribute = systemName(name);
    // The value can change between asking its size and reading it; try again when it grew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = ::getxattr(path.c_str(), attribute.c_str(), nullptr, 0);
        if (size < 0) break;
        std::string value(static_cast<std::size_t>(size), '\0');
        ssize_t got = ::getxattr(path.c_str(), attribute.c_str(), value.data(), value.size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked, so the unused tail is cut off.
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        // ERANGE means the value no longer fits the buffer; other failures would not be cured by
        // asking again.
        if (errno != ERANGE) break;
    }
    return posixError(errno, "Cannot read attribute " + std::string(name) + " of " + path.string());
}

bool ExtendedAttributes::carries(const std::filesystem::path& path, std::string_view name, std::string_view value) {
    // One byte more than the value, so a longer value that starts alike does not pass.
    std::string found(value.size() + 1, '\0');
    // For "ab" the buffer takes 3 bytes: a stored "abc" returns 3 and differs in length, and
    // "abcd" fails with ERANGE.
    const ssize_t got = ::getxattr(path.c_str(), systemName(name).c_str(), found.data(), found.size());
    return got >= 0 && static_cast<std::size_t>(got) == value.size() && std::string_view(found.data(), value.size()) == value;
}

bool ExtendedAttributes::isUnsupported(const Error& error) {
    return error.domain == kPosixErrorDomain && (error.code == ENOTSUP || error.code == EOPNOTSUPP);
}

}  // namespace platform::foundation
