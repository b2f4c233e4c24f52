#pragma once

#include <filesystem>
#include <string>

// The Dropbox content hash of the device file at `file` (as DBMetadata::contentHash gives one for a
// Dropbox file): equal hashes, equal bytes. Empty when the file cannot be read whole.
std::string dropboxContentHashOf(const std::filesystem::path& file);
