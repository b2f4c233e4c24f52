/*
 * Keeps the register of synced folders in `UserDefaults`, as dictionaries keyed by the folder's
 * path: one marks it as registered, one holds its Dropbox path and one marks it as modified. Each
 * change reads a dictionary, edits the copy and stores it back whole. The plain lookups and
 * `unregister` match a path exactly as it was registered, while `followDeviceFolder` compares
 * normal forms, so that it also finds the folders below. The remaining functions leave the
 * register alone: they ask the file system about a folder or word its name for the person.
 */
#include "services/CountFolderToSync.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"

using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace {

bool hasKey(const char* dictionary, const std::string& key) {
    return UserDefaults::standardUserDefaults().dictionaryForKey(dictionary).contains(key);
}

// Replaces the value when the key is already there, so registering or marking a folder twice
// leaves one entry.
void put(const char* dictionary, const std::string& key, std::string value) {
    auto& defaults = UserDefaults::standardUserDefaults();
    auto entries = defaults.dictionaryForKey(dictionary);
    entries[key] = Value(std::move(value));
    defaults.setObject(std::move(entries), dictionary);
}

// Registry keys and folders are compared as whole components of their normal form, so "Trip/" is
// "Trip" and "Trips" is not below "Trip".
std::string normalFolder(const std::string& path) {
    // Works on the text alone, without touching the disk: "Trip/./Day1/.." becomes "Trip/" and
    // then "Trip". The size test in the loop keeps the root "/" from becoming empty.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// The part of `key` below `folder` ("" for the folder itself), or none when `key` lies elsewhere.
std::optional<std::string> restBelow(const std::string& key, const std::string& folder) {
    // Only `key` is normalized here, so `folder` must already have been through `normalFolder`.
    const std::string normal = normalFolder(key);
    if (normal == folder) return std::string();
    if (normal.size() > folder.size() && normal.compare(0, folder.size(), folder) == 0 && normal[folder.size()] == '/') {
        // The rest keeps its leading slash: "/D/Trip/Day1" below "/D/Trip" gives "/Day1", ready to
        // be put after another folder's path.
        return normal.substr(folder.size());
    }
    return std::nullopt;
}

// The dictionaries that `followDeviceFolder` goes through; `unregister` names the same ones
// itself, so a new one keyed by path has to be added in both places.
constexpr const char* kRegistryDictionaries[] = {user_default_keys::kDictionary, user_default_keys::kDropBoxPath,
                                                 user_default_keys::kModifiedDictionary};

}  // namespace

void CountFolderToSync::setValueAtPathWithDropBoxPath(const std::string& path, const std::string& dropBoxPath) {
    put(user_default_keys::kDictionary, path, path);
    // The last character is cut off unseen, so the caller must pass the Dropbox path with its
    // closing slash: "/Photos/" is stored as "/Photos". An empty path is stored empty.
    put(user_default_keys::kDropBoxPath, path, dropBoxPath.empty() ? dropBoxPath : dropBoxPath.substr(0, dropBoxPath.size() - 1));
}

bool CountFolderToSync::getValueForKey(const std::string& path) { return hasKey(user_default_keys::kDictionary, path); }

// An empty answer means either no entry or an entry stored with an empty path; `getValueForKey`
// tells whether the folder is registered.
std::string CountFolderToSync::getDropBoxPathForKey(const std::string& path) {
    const auto pairs = UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDropBoxPath);
    const auto found = pairs.find(path);
    return found == pairs.end() ? std::string() : found->second.asString();
}

bool CountFolderToSync::isFolderModified(const std::string& path) {
    return hasKey(user_default_keys::kModifiedDictionary, path);
}

void CountFolderToSync::setSyncFolderModified(const std::string& path) {
    put(user_default_keys::kModifiedDictionary, path, path);
}

void CountFolderToSync::unregister(const std::string& path) {
    auto& defaults = UserDefaults::standardUserDefaults();
    for (const char* key : {user_default_keys::kDictionary, user_default_keys::kModifiedDictionary}) {
        auto entries = defaults.dictionaryForKey(key);
        if (entries.erase(path) > 0) defaults.setObject(std::move(entries), key);
    }
    auto pairs = defaults.dictionaryForKey(user_default_keys::kDropBoxPath);
    pairs.erase(path);
    // The last pair to go takes the whole key with it, so no empty dictionary is stored under it.
    if (pairs.empty()) {
        defaults.removeObjectForKey(user_default_keys::kDropBoxPath);
    } else {
        defaults.setObject(std::move(pairs), user_default_keys::kDropBoxPath);
    }
}

// Without `movedTo` nothing is changed: the registered paths at or below the folder are returned
// for the caller to deal with. With it, their keys are rewritten to the new place and the returned
// list is empty.
std::vector<std::string> CountFolderToSync::followDeviceFolder(const std::string& folder,
                                                               const std::optional<std::string>& movedTo) {
    const std::string from = normalFolder(folder);
    auto& defaults = UserDefaults::standardUserDefaults();
    if (!movedTo) {
        // One path can be a key in several dictionaries; the set returns it once, and in sorted
        // order.
        std::set<std::string> attached;
        for (const char* name : kRegistryDictionaries) {
            for (const auto& [key, value] : defaults.dictionaryForKey(name)) {
                if (restBelow(key, from)) attached.insert(key);
            }
        }
        return {attached.begin(), attached.end()};
    }
    const std::string to = normalFolder(*movedTo);
    for (const char* name : kRegistryDictionaries) {
        auto entries = defaults.dictionaryForKey(name);
        Value::Dictionary followed;
        bool changed = false;
        for (auto& [key, value] : entries) {
            const auto rest = restBelow(key, from);
            if (!rest) {
                // `emplace` yields to a key already present while `insert_or_assign` below
                // replaces it, so where a moved folder lands on a registered name the moved entry
                // wins, whichever comes first.
                followed.emplace(key, std::move(value));
                continue;
            }
            changed = true;
            // Moving "/D/Trip" to "/D/Tour" turns "/D/Trip/Day1" into "/D/Tour/Day1", and the
            // folder's own key, whose rest is empty, into "/D/Tour".
            const std::string newKey = to + *rest;
            // "Dictionary" and "ModifiedDictionary" hold the folder's own path as the value too.
            const bool valueIsThePath = name != user_default_keys::kDropBoxPath;
            // A Dropbox path is carried over as it was, since only the folder on the device has
            // moved.
            followed.insert_or_assign(newKey, valueIsThePath ? Value(newKey) : std::move(value));
        }
        if (changed) defaults.setObject(std::move(followed), name);
    }
    return {};
}

bool CountFolderToSync::isSyncedFolderMissing(const std::string& path) {
    return !platform::foundation::FileManager::directoryExists(path);
}

std::string CountFolderToSync::missingFolderMessage(const std::string& path) {
    return "The synced folder \"" + shownFolderName(path) +
           "\" is not on this device. Nothing is sent to Dropbox for it until it is back or its sync is turned off.";
}

// Gives the errno that kept the folder from being looked at, such as EACCES. Zero covers both a
// path that was reached and one that doesn't exist, so absence has to be asked of
// `isSyncedFolderMissing`.
int CountFolderToSync::syncedFolderUnreached(const std::string& path) {
    struct stat info {};
    const int unreached = ::stat(path.c_str(), &info) == 0 ? 0 : errno;
    return unreached == ENOENT || unreached == ENOTDIR ? 0 : unreached;
}

// A folder inside the documents is shown by its path below them, such as "Trip/Day1", which tells
// apart folders of the same name; one elsewhere is shown by its last component alone.
std::string CountFolderToSync::shownFolderName(const std::string& path) {
    const std::filesystem::path documents = platform::foundation::AppHome::current().documents();
    const std::filesystem::path folder(path);
    const std::filesystem::path shown = platform::foundation::isPathInside(documents, folder)
                                            ? folder.lexically_normal().lexically_relative(documents.lexically_normal())
                                            : folder.filename();
    return platform::foundation::displayableName(shown.string());
}
