#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// The table of translated interface texts. A text without an entry is shown as its key, so an
// untranslated build still reads correctly in English.
class LocalizedStrings {
public:
    static std::string lookup(const std::string& key);
    static void setTable(std::map<std::string, std::string> table);
    // A property-list dictionary of key to text replaces the table.
    static Status loadTable(const std::filesystem::path& file);
};

}  // namespace platform::foundation
