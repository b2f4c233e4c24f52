#pragma once

#include <filesystem>
#include <string_view>

#include "platform/foundation/Error.h"
#include "state/FileAddress.h"

// The device entry `address` names (its folder below Documents, its name by its own bytes; with both
// empty, Documents, of which only what lies `below` it is ever named), and
// `below` it ("/"-separated, "" the entry itself): refused when the folder would lie outside Documents
// or a name is not one component.
platform::foundation::Result<std::filesystem::path> deviceEntryPath(const FileAddress& address,
                                                                    std::string_view below = {});
