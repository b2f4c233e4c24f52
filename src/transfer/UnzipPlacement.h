#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/ReplaceJournal.h"
#include "transfer/UnzipTexts.h"

// An unzip into a folder that stands (ReplaceRecord::spreads): its tree, whole under the scratch name,
// is placed entry by entry, as an extraction with overwrite would write it: a folder missing takes its
// name with all it holds, a folder that stands is merged into, a file that stands is replaced. Only the
// version of a file the person saw is replaced: it steps aside first and goes once every item stands;
// any other (saved or changed since the listing, or named by no row) is kept beside the new one under
// a name of its own ("a (old).txt").
// The settle brings the folder to hold the whole tree or none of it, and nothing of the unzip under a
// scratch name; it touches only what its record knows (UnzipRecords; every removal through RemovalGate,
// by the record rebuilt from the journal), and it is the same for the run and for the start after a
// stop. What another device or the person saved among the unzip's items stays, and is told. Device
// only; it acts at once, on the thread that calls it. Once settled the record is forgotten; a step that
// fails keeps it for the next start.
namespace unzip_placement {

// What stands in the way of the archive's files and folders, by their paths below the folder: an
// item of the other kind where a file or a folder goes, or a link where a folder goes (nothing is
// written through one); `ledOut`, the entries that would lead out of the folder through a link that
// stands (ExtractionPlan::throughLinks), meet that link, also where it stands for the file itself.
// Read before anything is extracted; each path once, sorted.
std::vector<UnzipItemInTheWay> itemsInTheWay(const std::filesystem::path& folder, const std::vector<std::string>& files,
                                             const std::vector<std::string>& folders, const std::vector<std::string>& ledOut);

// The files that stand where the archive's files go, as the person saw them in the listing taken at
// `listedAt`. Where `folder` is the folder that listing showed, `listed` is its file rows, whole, by
// name, each with its state as listed (a row read after its file changed has none, and is left out):
// a file of that folder is seen only in the version its row holds, and one no row named is not seen
// at all. Anything else (in the folders below, which no row showed) is seen as it is at the tap unless
// it came or was written at or after `listedAt`.
std::vector<UnzipSeenFile> seenFiles(const std::filesystem::path& folder, const std::vector<std::string>& files,
                                     const std::optional<std::map<std::string, platform::foundation::DeviceItemState>>& listed,
                                     platform::foundation::WallTime listedAt);

enum class Way { Finish, TakeBack };

struct Outcome {
    // Whether the folder holds all of the archive's tree or none of it, and nothing of the unzip under
    // a scratch name.
    bool settled = false;
    // The way taken: a finish that meets an item in the way takes the unzip back.
    Way way = Way::TakeBack;
    // Whether anything was there to move or take away.
    bool changedAnything = false;
    // Why a finish turned back, in the person's words ("a folder \"c.txt\" stands where the archive
    // has a file").
    std::string turnedBackBecause;
    // The person's files kept beside the name under one of their own: not the version the listing
    // showed, saved or changed since (a finish), or a put-back whose name another item took meanwhile
    // (a take-back).
    std::vector<UnzipKeptFile> kept;
    // What was left, not being what the unzip wrote: saved into one of its folders or over one of its
    // files since (a take-back), or into its scratch folder, whence it came out under a name free in the
    // folder; by path below the folder.
    std::vector<std::string> leftStanding;
    // What could not be done, in the person's words.
    std::vector<std::string> notes;
    // A finish cancelled before the person's replaced files began to go, and so taken back.
    bool cancelled = false;
};

// The device folder the archive's tree is written into.
std::filesystem::path folderOf(const ReplaceRecord& record);
// The way a stopped unzip is settled at the next start: finished once its tree was whole, else taken back.
Way wayAfterStop(const ReplaceRecord& record);
// A finish checks `cancel` before each item it places, and once more before the person's replaced files
// go: set, it turns back.
Outcome settle(ReplaceRecord record, Way way, const std::atomic<bool>* cancel = nullptr);

}  // namespace unzip_placement
