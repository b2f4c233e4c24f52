#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

// The error kinds StorageRequests answers with, for its storages' arms (StorageRequests_*.cpp); callers
// tell them apart through StorageRequests::isNameTaken, isChangedSinceListed and isGone.
namespace storage_requests {

platform::foundation::Error failure(std::string message);
// A cloud client's failure as the requests answer it: one of the network keeps its own kind, so that a
// wait too long, a line too slow or a network that is down is told as it is; any other is a failure.
platform::foundation::Error clientFailure(const platform::foundation::Error& cause);
platform::foundation::Error nameTaken();
// A device call failed with `systemCode` (its errno); `message` says so in the person's words.
platform::foundation::Error deviceFault(int systemCode, std::string message);
// Refused as the item is no longer the one listed; the message names it (see changedSinceListedText).
platform::foundation::Error changedSinceListed(std::string_view name, std::string_view notDone);
// Refused for a change the service itself reported, in its own words.
platform::foundation::Error changedInOwnWords(std::string message);
// A folder removed but for what was saved in it after the listing, which stays: the message names it.
// Told apart as isChangedSinceListed, its own words kept.
platform::foundation::Error newerKept(std::string message);
// The item asked for is not there (any more): for a request bound to a listing, a change since.
platform::foundation::Error gone(std::string message);
bool isGoneOrChanged(const platform::foundation::Error& error);
// A folder chosen from a listing that no longer stands as chosen.
platform::foundation::Error chosenFolderGone();

// The device folder a path below Documents names, refused when it would leave Documents.
platform::foundation::Result<std::filesystem::path> deviceFolder(const std::string& folder);
platform::foundation::Result<std::filesystem::path> deviceFile(const std::string& folder, const std::string& name);
// The last part of a slash-separated path.
std::string lastComponent(const std::string& path);

}  // namespace storage_requests
