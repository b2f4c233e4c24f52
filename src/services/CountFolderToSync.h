#pragma once

#include <string>

// The sync registry: which local folders are attached to a Dropbox folder, the Dropbox folder of each,
// and which of them changed on the device since their last sync. Keys are absolute local folder paths.
class CountFolderToSync {
public:
    // Registers the pair; `dropBoxPath` ends in "/", which is dropped, as stored registries expect.
    static void setValueAtPathWithDropBoxPath(const std::string& path, const std::string& dropBoxPath);
    static bool getValueForKey(const std::string& path);
    // Empty when the folder is not registered.
    static std::string getDropBoxPathForKey(const std::string& path);
    static bool isFolderModified(const std::string& path);
    static void setSyncFolderModified(const std::string& path);
    // Removes the folder from all three dictionaries; the pair dictionary goes when no pair is left.
    static void unregister(const std::string& path);
};
