#include "services/SyncPaths.h"

#include "platform/foundation/NameFolding.h"
#include "state/ReplaceJournal.h"

namespace sync_paths {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    return path;
}

std::string keyOf(std::string_view text) { return platform::foundation::foldedName(text); }

std::string whyDropboxRefuses(std::string_view name) {
    if (!platform::foundation::isUnicodeText(name)) return "the name is not valid Unicode text";
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
        return "a name may not end in a blank";
    return {};
}

bool isHiddenName(const std::string& name) { return name.starts_with(".") || ReplaceJournal::isScratchName(name); }

bool isBelow(const std::string& key, const std::string& folder) {
    return key.size() > folder.size() + 1 && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == '/';
}

bool isAtOrBelow(const std::string& key, const std::string& folder) { return key == folder || isBelow(key, folder); }

bool isBelowIgnoringCase(const std::string& key, const std::string& folder) {
    return isBelow(keyOf(key), keyOf(folder));
}

std::filesystem::path localRoot(const std::filesystem::path& documents, const std::string& attachedLocalPath,
                                const std::string& dropboxFolder, bool namedAfterLastComponent) {
    std::filesystem::path parent = documents;
    const auto start = attachedLocalPath.find_first_not_of('/');
    if (start != std::string::npos) parent /= attachedLocalPath.substr(start);
    const auto folderStart = dropboxFolder.find_first_not_of('/');
    if (folderStart == std::string::npos) return parent.lexically_normal();
    const std::string folder = dropboxFolder.substr(folderStart);
    if (!namedAfterLastComponent) return (parent / folder).lexically_normal();
    return (parent / folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1)).lexically_normal();
}

std::string parentOf(const std::string& key) {
    const auto slash = key.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return key.substr(0, slash);
}

}  // namespace sync_paths
