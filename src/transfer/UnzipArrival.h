#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipArchiveReader.h"

// Every unzip grows under a scratch name and takes its names only once whole, recorded first
// (ReplaceJournal), so a stop in its middle leaves nothing under any of them and the next start takes
// away what had arrived, or finishes what was whole, and says which. Into a folder of the archive's
// name that does not exist yet, it arrives as a folder copy does (ReplaceSettle); into a folder that
// stands, each item of the archive's top then takes its own name there, replacing nothing
// (UnzipSpread). An unzip whose entries were extracted but for those it names (links left out,
// damaged entries) counts as whole. Main run loop only.
namespace unzip_arrival {

// Told how the extraction went, or why its folder could not be recorded or named.
using Done = std::function<void(const platform::foundation::Status& result)>;

// `parent` is the device folder below Documents ("" for Documents itself) that gets the folder `name`;
// `archiveName` is how the next start's message names the unzip. `reader` holds the open archive.
void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Done done);

// `folder` is the device folder below Documents ("" for Documents itself) that stands and gets the
// archive's top items; an item of one of their names already there refuses the unzip.
void spread(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& folder,
            const std::string& archiveName, Done done);

}  // namespace unzip_arrival
