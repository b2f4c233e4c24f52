#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

// A folder of the application home that keeps work in progress across a stop: one small JSON record a
// file, named by the record's tag, each written whole or not at all.
namespace journal_folder {

// Writes (or rewrites) the record of `tag`; an Error in `domain`'s name, `failed` saying what, when the
// home can't take it.
platform::foundation::Status write(const std::filesystem::path& folder, const std::string& tag, const nlohmann::json& data,
                                   const std::string& domain, const std::string& failed);
void forget(const std::filesystem::path& folder, const std::string& tag);
// Gives `take` each record's data with the tag its file is named by, in no particular order; one it
// answers false for is unreadable, and is logged and left as it is.
void read(const std::filesystem::path& folder, const std::function<bool(const std::string& tag, const nlohmann::json& data)>& take);

// Every readable record, as `parse` makes it of its data: one it can't make, or whose tag is not its
// file's, is unreadable.
template <typename Record>
std::vector<Record> records(const std::filesystem::path& folder, std::optional<Record> (*parse)(const nlohmann::json&)) {
    std::vector<Record> found;
    read(folder, [&](const std::string& tag, const nlohmann::json& data) {
        const std::optional<Record> record = parse(data);
        if (!record || record->tag != tag) return false;
        found.push_back(*record);
        return true;
    });
    return found;
}

}  // namespace journal_folder
