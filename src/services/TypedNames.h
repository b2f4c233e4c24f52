#pragma once

#include <string_view>

#include "platform/foundation/Error.h"

// The file the Dropbox folder upload leaves in an otherwise empty folder so that the folder exists there.
inline constexpr const char* kPlaceholderFileName = "textfileForUploadingOnDropBoxTep.txt";

// Why a typed name was refused; the error's code, so that a caller or a test can tell the reasons apart
// without reading the message.
enum class TypedNameRefusal {
    Empty = 1,
    BlanksOnly,
    ControlCharacter,
    PathSeparator,
    FolderReference,
    TooLong,
    NotText,
    KeptByTheProgram,
};

// Whether a name the person typed for a new or renamed file or folder may be used, on any storage.
// Refused: anything but one path component, a name of blanks only (it reads as no name at all), names
// the program hides from every list (".DS_Store", the upload placeholder), and at the top of the device
// storage the program's scratch folders, which are swept away with their content. The error's message
// names the one reason and is what the "Message" alert shows.
platform::foundation::Status checkTypedName(std::string_view name, bool atDocumentsRoot);
