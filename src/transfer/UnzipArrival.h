#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipArchiveReader.h"

// An unzip into a folder of the archive's name that does not exist yet arrives as a folder copy
// does (ReplaceJournal, ReplaceSettle): recorded first, grown under its scratch name, and given its
// name only once whole, so a stop in its middle leaves nothing under the name and the next start
// takes away what had arrived and says so. An unzip whose entries were extracted but for those it
// names (links left out, damaged entries) counts as whole. Main run loop only.
namespace unzip_arrival {

// Told how the extraction went, or why its folder could not be recorded or named.
using Done = std::function<void(const platform::foundation::Status& result)>;

// `parent` is the device folder below Documents ("" for Documents itself) that gets the folder `name`;
// `archiveName` is how the next start's message names the unzip. `reader` holds the open archive.
void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Done done);

}  // namespace unzip_arrival
