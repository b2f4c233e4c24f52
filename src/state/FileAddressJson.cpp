/*
 * Writes an address as a small JSON object and reads it back, refusing one without a known storage
 * or a name.
 */
#include "state/FileAddressJson.h"

#include <string>

using nlohmann::json;

namespace file_address_json {

json toJson(const FileAddress& address) {
    return {{"storage", std::string(modeText(address.storage))}, {"folder", address.folder}, {"name", address.name}, {"id", address.itemId}};
}

std::optional<FileAddress> fromJson(const json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto storage = storageFromMode(data.value("storage", std::string()));
    FileAddress address{storage.value_or(Storage::Device), data.value("folder", std::string()), data.value("name", std::string()),
                        data.value("id", std::string()), {}};
    // The Device put in above for an unknown storage never gets out, as such an address is refused
    // here.
    if (!storage || address.name.empty()) return std::nullopt;
    return address;
}

}  // namespace file_address_json
