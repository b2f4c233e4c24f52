#pragma once

#include <string>

// A Dropbox folder path as the screens hold it ("/" at the root, otherwise without a trailing slash)
// joined with one name, without doubling the slash.
inline std::string dropboxJoin(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}
