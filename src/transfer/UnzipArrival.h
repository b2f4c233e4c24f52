#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipArchiveReader.h"
#include "state/UnzipRecords.h"

// Every unzip grows under a scratch name and takes its names only once whole, recorded first
// (ReplaceJournal), so a stop in its middle leaves nothing under any of them and the next start takes
// away what had arrived, or finishes what was whole, and says which. Into a folder of the archive's
// name that does not exist yet, it arrives as a folder copy does (ReplaceSettle); into a folder that
// stands, it is then placed entry by entry, merging into the folders there and replacing the files
// there in the version the person saw (UnzipPlacement). An unzip whose entries were extracted but for
// those it names (links left out, damaged entries) counts as whole. Called on the main run loop, it
// works off it and answers there; a cancel takes the unzip back whole, as the next start takes back a
// stopped one, up to the moment its replaced files begin to go.
namespace unzip_arrival {

// The domain of the unzip's own failures; one without a system code is told in the person's words
// whole, naming only the person's items.
inline constexpr const char* kErrorDomain = "UnzipArrival";

// Told how the extraction went (a ZipErrorCode::Cancelled failure for one cancelled and taken back),
// or why its folder could not be recorded or named; `told` is what the person should still read of an
// unzip that went or was cancelled (files kept beside the new ones, what was saved there since), or empty.
using Done = std::function<void(const platform::foundation::Status& result, const std::string& told)>;
// Set (from any thread) to cancel.
using Cancel = std::shared_ptr<std::atomic<bool>>;

// `parent` is the device folder below Documents ("" for Documents itself) that gets the folder `name`;
// `archiveName` is how the next start's message names the unzip. `reader` holds the open archive.
void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Cancel cancel, Done done);

// `folder` is the device folder below Documents ("" for Documents itself) that stands and gets the
// archive's tree; `seen`, the files that stood where its files go when the archive was tapped, as the
// person saw them (unzip_placement::seenFiles). An item of the other kind where one of the archive's
// goes, a link where one of its folders goes, or an entry that would land outside the folder refuses
// the unzip before anything is extracted.
void spread(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& folder,
            const std::string& archiveName, std::vector<UnzipSeenFile> seen, Cancel cancel, Done done);

}  // namespace unzip_arrival
