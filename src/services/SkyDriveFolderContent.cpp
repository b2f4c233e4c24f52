/*
 * Asks the Live client for one folder's items and turns the answer into rows for the delegate. The
 * request is tagged with kUserState, and an answer bearing another tag is dropped. Without a
 * client the failure goes through the main loop, so that path too ends in an answer. The size text
 * that sizeText writes into a file's row is read back by bytesOfSizeText, so the two must change
 * together.
 */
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
    auto records = recordsFromListing(operation.items);
    platform::foundation::log("SkyDrive listing of " + operation.path + ": " + std::to_string(records.size()) +
                              " items");
    if (m_delegate) m_delegate->folderContentLoaded(records);
}

void SkyDriveFolderContent::liveOperationFailed(const platform::clouds::live::LiveError& error,
                                               platform::clouds::live::LiveOperation& operation) {
    if (operation.userState != kUserState) return;
    if (m_delegate) m_delegate->folderContentLoadingFailedSender(error.error, *this);
}

// Posted so that the delegate is not called from inside the request call. The lambda holds the
// worker, which the screen may have let go by then, and reads the delegate only when it runs.
void SkyDriveFolderContent::answerFailure(const Error& error) {
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post(
        [self, error] {
            if (self->m_delegate) self->m_delegate->folderContentLoadingFailedSender(error, *self);
        },
        "SkyDriveFolderContent failure");
}

ItemRecordList SkyDriveFolderContent::recordsFromListing(
    const std::vector<platform::clouds::live::LiveListedItem>& items) {
    ItemRecordList records;
    // Counts the kept items alone, so the numbers in the keys have no gaps: with a scratch name
    // second of three items, the rows are 0 and 1.
    int row = 0;
    for (const auto& item : items) {
        // An item a replace holds for a while is the program's, not the person's.
        if (ReplaceJournal::isScratchName(item.name)) continue;
        ItemRecord record;
        if (item.isFolder()) {
            record[folderKey(row)] = item.name;
        } else {
            record[fileKey(row)] = item.name;
            record[fileSizeKey(row)] =
                sizeText(item.size) + " " + createdTimeString(modifiedDateTextFromIso8601(item.updatedTime()));
        }
        record["objectId"] = item.id;
        record[kListedIdKey] = item.id;
        record[kListedRevisionKey] = item.etag;
        records.push_back(std::move(record));
        ++row;
    }
    return records;
}

// The digits after the dot are no decimal fraction: 1536 bytes give "1.512 KB" and 1572864 give
// "1.512 MB". From megabytes up, whatever is smaller than the next lower unit is dropped.
std::string SkyDriveFolderContent::sizeText(std::int64_t bytes) {
    if (bytes < kKB) return std::to_string(bytes) + " bytes";
    if (bytes / kKB < 1024) return std::to_string(bytes / kKB) + "." + std::to_string(bytes % kKB) + " KB";
    if (bytes / kMB < 1024) return std::to_string(bytes / kMB) + "." + std::to_string((bytes / kKB) % 1024) + " MB";
    return std::to_string(bytes / kGB) + "." + std::to_string((bytes / kMB) % 1024) + "/GB";
}

// Splits at the first space, so the date behind the unit does not matter: "1.512 KB" and a date
// give 1 * 1024 + 512 = 1536.
std::optional<std::int64_t> SkyDriveFolderContent::bytesOfSizeText(std::string_view rowText) {
    const std::string_view size = rowText.substr(0, rowText.find(' '));
    // substr throws when it starts past the end, so the start is clamped; a text without a space
    // gets an empty unit.
    const std::string_view unit = rowText.substr(std::min(rowText.size(), size.size() + 1));
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        // Twelve digits at most keep stoll from throwing; a sign or a second dot is refused too.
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
    // Gigabytes have their unit behind a slash in the first word, so it is looked for there and
    // not after the space.
    if (slash != std::string_view::npos && size.substr(slash + 1) == "GB") return *whole * kGB + *rest * kMB;
    return std::nullopt;
}
