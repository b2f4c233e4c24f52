#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace platform::zip {

inline constexpr const char* kZipErrorDomain = "platform.zip";

enum class ZipErrorCode {
    CannotCreate = 1,
    CannotReadSource,
    CannotWrite,
    CannotOpenArchive,
    EmptyArchive,
    RefusedEntries,
    FailedEntries,
    Cancelled,
    NotOpen,
    // The folder's file system has less room than the archive's files declare.
    NoRoom,
    // One part of an archive made in parts, which must be joined first.
    SplitArchive,
    // The item to zip has no content to zip (a pipe, a socket, a device); the message is its name.
    NothingToZip,
};

foundation::Error zipError(ZipErrorCode code, std::string message);

// "<what>: <strerror(errnum)>", for failures that come from the system; the errno is kept as the
// error's systemCode.
foundation::Error zipSystemError(ZipErrorCode code, const std::string& what, int errnum);

// A source item that could not be read while zipping: CannotReadSource, its errno as the systemCode,
// and as the message its entry name (its path below the zipped folder; empty for the folder itself), by
// which the person's words name it, never by the program's path.
foundation::Error zipSourceError(const std::string& entryName, int errnum);

}  // namespace platform::zip
