#include "services/CountFolderToSync.h"

#include "state/UserDefaultKeys.h"
#include "platform/foundation/UserDefaults.h"

using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace {

bool hasKey(const char* dictionary, const std::string& key) {
    return UserDefaults::standardUserDefaults().dictionaryForKey(dictionary).contains(key);
}

void put(const char* dictionary, const std::string& key, std::string value) {
    auto& defaults = UserDefaults::standardUserDefaults();
    auto entries = defaults.dictionaryForKey(dictionary);
    entries[key] = Value(std::move(value));
    defaults.setObject(std::move(entries), dictionary);
}

}  // namespace

void CountFolderToSync::setValueAtPathWithDropBoxPath(const std::string& path, const std::string& dropBoxPath) {
    put(user_default_keys::kDictionary, path, path);
    put(user_default_keys::kDropBoxPath, path, dropBoxPath.empty() ? dropBoxPath : dropBoxPath.substr(0, dropBoxPath.size() - 1));
}

bool CountFolderToSync::getValueForKey(const std::string& path) { return hasKey(user_default_keys::kDictionary, path); }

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
    if (pairs.empty()) {
        defaults.removeObjectForKey(user_default_keys::kDropBoxPath);
    } else {
        defaults.setObject(std::move(pairs), user_default_keys::kDropBoxPath);
    }
}
