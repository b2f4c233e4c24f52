#pragma once

#include <filesystem>
#include <string>

#include "platform/clouds/gdrive/GDriveQuery.h"

// The Drive requests that several workers build alike, and the check they make before an upload.

// Checked before any request, so that an unreadable file is reported instead of going up empty.
bool isReadableFile(const std::filesystem::path& path);

// A new folder; a parent of "" or "0" (the screens' name for the top level) puts it at the top level.
platform::clouds::gdrive::GDriveQuery newFolderQuery(const std::string& title, const std::string& parentId);

// A device file sent into a folder under `title`, declared with the type its name calls for; it is
// read from disk as it goes, never whole.
platform::clouds::gdrive::GDriveQuery fileUploadQuery(const std::filesystem::path& localPath, const std::string& title,
                                                      const std::string& folderId);
