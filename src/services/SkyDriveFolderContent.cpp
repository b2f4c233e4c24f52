#include "services/SkyDriveFolderContent.h"

#include <algorithm>

#include "state/ReplaceJournal.h"

#include "state/AppDelegate.h"
#include "state/CreatedTimeString.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::foundation::Error;

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = kKB * 1024;
constexpr std::int64_t kGB = kMB * 1024;

std::string itemText(const nlohmann::json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return {};
}

std::int64_t byteCount(const nlohmann::json& item) {
    const auto it = item.find("size");
    if (it == item.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

void SkyDriveFolderContent::folderContentAtPathWithUserStatus(const std::string& path, const std::string& /*status*/) {
    const auto& client = AppDelegate::shared().liveClient();
    if (!client) {
        // Without a client nobody would ever answer, and the screen's spinner would turn forever.
        answerFailure(Error{platform::clouds::live::kLiveErrorDomain, 0, "Not signed in to SkyDrive."});
        return;
    }
    client->getWithPath(path, shared_from_this(), kUserState);
}

void SkyDriveFolderContent::liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) {
    if (operation.userState != kUserState) return;
    auto records = recordsFromListing(operation.result);
    platform::foundation::log("SkyDrive listing of " + operation.path + ": " + std::to_string(records.size()) +
                              " items");
    if (m_delegate) m_delegate->folderContentLoaded(records);
}

void SkyDriveFolderContent::liveOperationFailed(const platform::clouds::live::LiveError& error,
                                               platform::clouds::live::LiveOperation& operation) {
    if (operation.userState != kUserState) return;
    if (m_delegate) m_delegate->folderContentLoadingFailedSender(error.error, *this);
}

void SkyDriveFolderContent::answerFailure(const Error& error) {
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post(
        [self, error] {
            if (self->m_delegate) self->m_delegate->folderContentLoadingFailedSender(error, *self);
        },
        "SkyDriveFolderContent failure");
}

ItemRecordList SkyDriveFolderContent::recordsFromListing(const nlohmann::json& result) {
    ItemRecordList records;
    const auto data = result.find("data");
    if (data == result.end() || !data->is_array()) return records;
    int row = 0;
    for (const auto& item : *data) {
        // An item a replace holds for a while is the program's, not the person's.
        if (ReplaceJournal::isScratchName(itemText(item, "name"))) continue;
        ItemRecord record;
        const std::string type = itemText(item, "type");
        if (type == "folder" || type == "album") {
            record[folderKey(row)] = itemText(item, "name");
        } else {
            record[fileKey(row)] = itemText(item, "name");
            record[fileSizeKey(row)] =
                sizeText(byteCount(item)) + " " +
                createdTimeString(modifiedDateTextFromIso8601(itemText(item, "updated_time")));
        }
        record["objectId"] = itemText(item, "id");
        record[kListedIdKey] = itemText(item, "id");
        record[kListedRevisionKey] = itemText(item, "etag");
        records.push_back(std::move(record));
        ++row;
    }
    return records;
}

std::string SkyDriveFolderContent::sizeText(std::int64_t bytes) {
    if (bytes < kKB) return std::to_string(bytes) + " bytes";
    if (bytes / kKB < 1024) return std::to_string(bytes / kKB) + "." + std::to_string(bytes % kKB) + " KB";
    if (bytes / kMB < 1024) return std::to_string(bytes / kMB) + "." + std::to_string((bytes / kKB) % 1024) + " MB";
    return std::to_string(bytes / kGB) + "." + std::to_string((bytes / kMB) % 1024) + "/GB";
}

std::optional<std::int64_t> SkyDriveFolderContent::bytesOfSizeText(std::string_view rowText) {
    const std::string_view size = rowText.substr(0, rowText.find(' '));
    const std::string_view unit = rowText.substr(std::min(rowText.size(), size.size() + 1));
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return std::stoll(std::string(digits));
    };
    if (unit.starts_with("bytes")) return number(size);
    const auto slash = size.find('/');
    const std::string_view amount = size.substr(0, slash);
    const auto dot = amount.find('.');
    const auto whole = number(amount.substr(0, dot));
    const auto rest = dot == std::string_view::npos ? std::nullopt : number(amount.substr(dot + 1));
    if (!whole || !rest) return std::nullopt;
    if (slash == std::string_view::npos && unit.starts_with("KB")) return *whole * kKB + *rest;
    if (slash == std::string_view::npos && unit.starts_with("MB")) return *whole * kMB + *rest * kKB;
    if (slash != std::string_view::npos && size.substr(slash + 1) == "GB") return *whole * kGB + *rest * kMB;
    return std::nullopt;
}
