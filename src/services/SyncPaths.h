#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Path texts of a sync run: Dropbox keys and the local folder they map to.
namespace sync_paths {

std::string withoutTrailingSlash(std::string path);
// The form Dropbox matches names and paths by: "Notes/Ärger.txt" -> "notes/ärger.txt", composed accents.
std::string keyOf(std::string_view text);
// Why Dropbox cannot store a device name, or nothing when it can. The service refuses further names
// itself (desktop control files, for one); those come back as its answer.
std::string whyDropboxRefuses(std::string_view name);
// A name the device hides (a leading ".") or a copy's or a replace's scratch name: such items only ever
// come from Dropbox and are never uploaded, deleted or recorded.
bool isHiddenName(const std::string& name);
// A synced Dropbox folder the sync deletes is first moved beside itself under a hidden name made from its
// own and the tag of its record, so that nobody adds to it between the look at what it holds and the
// delete, and no item of the person's ever stands under that name: "Notes" -> ".sync deleting Notes 1f0c9a2e".
// The record knows the folder by its id, never by this name.
std::string deletingAsideName(const std::string& name, const std::string& tag);
// How two spellings of one name differ, readable even where both look alike: the characters that differ
// in each with their code points, "\"n\" (U+006E) here, \"N\" (U+004E) there".
std::string spellingDifference(const std::string& here, const std::string& there);
// True when `key` lies strictly below `folder` ("/A/b" below "/A", not "/AB").
bool isBelow(const std::string& key, const std::string& folder);
// True when `key` is `folder` or lies below it.
bool isAtOrBelow(const std::string& key, const std::string& folder);
bool isBelowIgnoringCase(const std::string& key, const std::string& folder);
// Drops `key` and every entry below it from a map keyed by Dropbox keys.
template <typename Map>
void eraseWithEverythingBelow(Map& entries, const std::string& key) {
    std::erase_if(entries,
                  [&](const auto& entry) { return entry.first == key || isBelow(entry.first, key); });
}
// The local folder of a run: below Documents and the attached parent, named after the Dropbox folder
// (its last component, or its whole path when `namedAfterLastComponent` is false).
std::filesystem::path localRoot(const std::filesystem::path& documents, const std::string& attachedLocalPath,
                                const std::string& dropboxFolder, bool namedAfterLastComponent);
// "/A/b/c.txt" -> "/A/b"; a top-level item's parent is "/".
std::string parentOf(const std::string& key);

}  // namespace sync_paths
