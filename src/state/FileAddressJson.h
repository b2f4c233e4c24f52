#pragma once

#include <optional>

#include "platform/foundation/Json.h"
#include "state/FileAddress.h"

// How a journal keeps where an item lies: its storage, folder, name and identifier (a Google Drive
// file's content address is not kept: only where the item is matters to a record).
namespace file_address_json {

nlohmann::json toJson(const FileAddress& address);
// None when `data` is no such address (an older record's missing field included).
std::optional<FileAddress> fromJson(const nlohmann::json& data);

}  // namespace file_address_json
