/*
 * Checks the planning of a two-way sync between a device folder and Dropbox without touching disk
 * or network. `planSync` gets both trees and the status of the last sync and returns an ordered
 * list of tasks; the tests compare that list whole, so order counts as much as content.
 * `keysToCompareByContent` names the files whose bytes have to be read before planning, and
 * `agreedStatus` works out what to remember afterwards. The small builders at the top make items,
 * records and device states from seconds after one fixed time, so a case reads as a few numbers
 * and revision names.
 */
#include "services/SyncPlan.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/foundation/DateFormatter.h"

namespace {

using platform::foundation::DateFormatter;
using platform::foundation::Seconds;
using platform::foundation::WallTime;
using A = SyncAction;

// 2026-12-14 10:00:00 UTC, and times counted from it in seconds.
WallTime at(double seconds) {
    // The sum is made in floating point and then cast to the clock's own ticks, because some cases
    // turn on fractions such as 0.1 or 1.9 seconds.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(Seconds(1'797'242'400 + seconds)));
}

// Stands for a Dropbox file when `rev` is given and for a device file or a folder when it is not;
// without a revision the hash stays empty, as for bytes nobody has read. An item is hidden when
// any part of its path starts with a dot: ".seen" by the first test, "x/.y" by the second. Both
// values are worked out before `path` and `rev` are moved from.
SyncItem item(std::string path, double seconds, std::string rev = {}, std::uint64_t size = 1) {
    const bool hidden = path.starts_with(".") || path.find("/.") != std::string::npos;
    std::string hash = rev.empty() ? std::string() : "hash of " + rev;
    return {std::move(path), at(seconds), size, std::move(rev), std::move(hash), hidden};
}

// A device file whose content is that of the Dropbox revision `sameAsRev` (its hash filled in, as the
// engine does where the plan compares contents).
SyncItem deviceCopy(std::string path, double seconds, const std::string& sameAsRev, std::uint64_t size = 1) {
    SyncItem file = item(std::move(path), seconds, {}, size);
    file.contentHash = "hash of " + sameAsRev;
    return file;
}

// Both sides as they were after syncing a device file of `size` bytes modified at `seconds` with the
// Dropbox revision `rev`.
SyncRecord synced(double seconds, const std::string& rev, std::uint64_t size = 1) {
    // The device state holds size and date but no change time, so a device item given a change
    // time later on disagrees with this record.
    return {at(seconds), true, {size, at(seconds)}, rev, "hash of " + rev};
}

// An entry written by an earlier version: the shared date alone.
SyncRecord dated(double seconds) { return {at(seconds)}; }

DeviceFileState deviceAt(double seconds, std::uint64_t size = 1) { return {size, at(seconds)}; }

// There is no default branch, so a compiler that warns about unhandled enumerators points here
// when an action is added. The "?" is reached only by a value outside the enum.
const char* nameOf(SyncAction action) {
    switch (action) {
    case A::DownloadFile: return "DownloadFile";
    case A::UploadFile: return "UploadFile";
    case A::DeleteDropboxFile: return "DeleteDropboxFile";
    case A::DeleteLocalFile: return "DeleteLocalFile";
    case A::CreateLocalFolder: return "CreateLocalFolder";
    case A::CreateDropboxFolder: return "CreateDropboxFolder";
    case A::DeleteLocalFolder: return "DeleteLocalFolder";
    case A::DeleteDropboxFolder: return "DeleteDropboxFolder";
    case A::SetAsideLocalItem: return "SetAsideLocalItem";
    case A::SetAsideDropboxItem: return "SetAsideDropboxItem";
    }
    return "?";
}

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of
// its argument's type. Inside it, failures would not print tasks in this readable form.
void PrintTo(const SyncTask& task, std::ostream* out) {
    *out << nameOf(task.action) << "(" << task.key << ", local \"" << task.localPath << "\", remote \""
         << task.remotePath << "\", rev \"" << task.rev << "\", aside \"" << task.setAsideAs << "\"";
    if (task.deviceBefore) *out << ", device before " << task.deviceBefore->size << " bytes";
    *out << ")";
}

namespace {

// Expected tasks list their fields in the order action, key, device path, Dropbox path, revision,
// name to set aside under, device state. Keys are in lower case and match the two sides; the paths
// keep each side's own spelling. `options` comes last with a default so that ordinary cases can
// leave it out.
struct PlanCase {
    const char* what;
    SyncTree local, remote;
    SyncStatus last;
    std::vector<SyncTask> expected;
    SyncOptions options{};
};

class SyncPlanTest : public ::testing::Test {
protected:
    // Names of conflicted copies carry a time of day in the device's time zone. With GMT set,
    // `at(0)` gives 100000 wherever the tests run.
    SyncPlanTest() { EXPECT_TRUE(DateFormatter::setDeviceTimeZone("GMT").ok()); }
};

TEST_F(SyncPlanTest, DecidesEachItemFromBothSidesAndTheLastSync) {
    // With this option the plan only adds to the device. A file missing here is fetched although
    // the record says it was synced before, a file found only here is not uploaded, and an older
    // Dropbox version is put beside a newer device file.
    const SyncOptions attaching{.fillLocalOnly = true};
    // The version that gives up the name is the older one, and the copy is stamped with that
    // version's own date. A device file of `at(10)` against a Dropbox edit of `at(30)` is
    // therefore set aside as 100010, and the same name is used when the two dates are swapped.
    const std::string copyAt0 = "a (conflicted copy 2026-12-14 100000).txt";
    const std::string copyAt10 = "a (conflicted copy 2026-12-14 100010).txt";
    // Numbers are tried when the plain copy name is taken on either side. With the plain name on
    // Dropbox and " 2" on the device, the first name free on both is " 3".
    const std::string copy2At10 = "a (conflicted copy 2026-12-14 100010) 2.txt";
    const std::string copy3At10 = "a (conflicted copy 2026-12-14 100010) 3.txt";
    // A deletion wins only over an unchanged counterpart; an edit on the other side brings the
    // file back. Tasks carry what they rely on: an upload or delete on Dropbox names the revision
    // seen there, and a delete or replacing download on the device names the device state seen. An
    // upload without a revision is for a path where Dropbox holds no file at that moment.
    const std::vector<PlanCase> cases = {
        {"new on the device", {.files = {{"a.txt", item("a.txt", 0)}}}, {}, {},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt"}}},
        {"new on Dropbox", {}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {},
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"on both sides alike, never synced", {.files = {{"a.txt", deviceCopy("a.txt", 300, "r1")}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {}, {}},
        {"deleted on the device: Dropbox's file goes, by the revision seen", {},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::DeleteDropboxFile, "a.txt", "", "a.txt", "r1"}}},
        {"deleted on Dropbox: the device file goes if still as seen", {.files = {{"a.txt", item("a.txt", 0)}}}, {},
         {.files = {{"a.txt", synced(0, "r1")}}}, {{A::DeleteLocalFile, "a.txt", "a.txt", "", "", "", deviceAt(0)}}},
        {"deleted on the device, edited on Dropbox: the edit comes back", {},
         {.files = {{"a.txt", item("a.txt", 50, "r2")}}}, {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"deleted on Dropbox, edited on the device: the edit goes back", {.files = {{"a.txt", item("a.txt", 50)}}}, {},
         {.files = {{"a.txt", synced(0, "r1")}}}, {{A::UploadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on the device 0.1 s after the sync", {.files = {{"a.txt", item("a.txt", 0.1)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"edited on the device at the same second to another size", {.files = {{"a.txt", item("a.txt", 0, {}, 7)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"edited on Dropbox at the same second", {.files = {{"a.txt", item("a.txt", 0)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r2")}}}, {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt", "", "", deviceAt(0)}}},
        {"an entry of an earlier version, device edited exactly 2.0 s later", {.files = {{"a.txt", item("a.txt", 2.0)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", dated(0)}}},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"an entry of an earlier version, device edited 1.9 s later", {.files = {{"a.txt", item("a.txt", 1.9)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", dated(0)}}}, {}},
        {"an entry of an earlier version, device content differing within 1.9 s: both kept",
         {.files = {{"a.txt", deviceCopy("a.txt", 1.9, "r0")}}}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}},
         {.files = {{"a.txt", dated(0)}}},
         {{A::DownloadFile, "a.txt", copyAt0, "a.txt"},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100000).txt", copyAt0, copyAt0},
          {A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"edited on both, Dropbox newer: the device copy is set aside",
         {.files = {{"a.txt", item("a.txt", 10)}}}, {.files = {{"a.txt", item("a.txt", 30, "r2")}}},
         {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::SetAsideLocalItem, "a.txt", "a.txt", "", "", copyAt10},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100010).txt", copyAt10, copyAt10},
          {A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on both, device newer: Dropbox's copy lands beside it",
         {.files = {{"a.txt", item("a.txt", 30)}}}, {.files = {{"a.txt", item("a.txt", 10, "r2")}}},
         {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::DownloadFile, "a.txt", copyAt10, "a.txt"},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100010).txt", copyAt10, copyAt10},
          {A::UploadFile, "a.txt", "a.txt", "a.txt", "r2"}}},
        {"edited on both to the same content", {.files = {{"a.txt", deviceCopy("a.txt", 30, "r2")}}},
         {.files = {{"a.txt", item("a.txt", 10, "r2")}}}, {.files = {{"a.txt", synced(0, "r1")}}}, {}},
        {"never synced and different: both kept", {.files = {{"a.txt", item("a.txt", 0)}}},
         {.files = {{"a.txt", item("a.txt", 30, "r2")}}}, {},
         {{A::SetAsideLocalItem, "a.txt", "a.txt", "", "", copyAt0},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100000).txt", copyAt0, copyAt0},
          {A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on both, the copy's name held on both sides by an earlier conflict: the next free name",
         {.files = {{"a.txt", item("a.txt", 10)}, {copyAt10, deviceCopy(copyAt10, 10, "rc")}}},
         {.files = {{"a.txt", item("a.txt", 30, "r2")}, {copyAt10, item(copyAt10, 10, "rc")}}},
         {.files = {{"a.txt", synced(0, "r1")}, {copyAt10, synced(10, "rc")}}},
         {{A::SetAsideLocalItem, "a.txt", "a.txt", "", "", copy2At10},
          {A::UploadFile, copy2At10, copy2At10, copy2At10},
          {A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on both, the copy's name held on Dropbox and its \" 2\" on the device",
         {.files = {{"a.txt", item("a.txt", 30)}, {copy2At10, item(copy2At10, 5)}}},
         {.files = {{"a.txt", item("a.txt", 10, "r2")}, {copyAt10, item(copyAt10, 5, "rc")}}},
         {.files = {{"a.txt", synced(0, "r1")}}},
         {{A::UploadFile, copy2At10, copy2At10, copy2At10},
          {A::DownloadFile, copyAt10, copyAt10, copyAt10},
          {A::DownloadFile, "a.txt", copy3At10, "a.txt"},
          {A::UploadFile, copy3At10, copy3At10, copy3At10},
          {A::UploadFile, "a.txt", "a.txt", "a.txt", "r2"}}},
        {"attaching never deletes on Dropbox", {}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}},
         {.files = {{"a.txt", synced(0, "r1")}}}, {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}, attaching},
        {"attaching keeps a newer device file and uploads nothing", {.files = {{"a.txt", item("a.txt", 30)}}},
         {.files = {{"a.txt", item("a.txt", 10, "r1")}}}, {}, {{A::DownloadFile, "a.txt", copyAt10, "a.txt"}},
         attaching},
        {"attaching leaves device-only files alone", {.files = {{"a.txt", item("a.txt", 0)}}}, {}, {}, {}, attaching},
        {"names matched as Dropbox matches them are one item, each side keeping its spelling",
         {.folders = {{"ärger", item("ÄRGER", 0)}}},
         {.files = {{"ärger/b.txt", item("Ärger/b.txt", 0, "r1")}}, .folders = {{"ärger", item("Ärger", 0)}}}, {},
         {{A::DownloadFile, "ärger/b.txt", "ÄRGER/b.txt", "Ärger/b.txt"}}},
        {"a new Dropbox tree is created enclosing folders first", {},
         {.files = {{"x/y/f.txt", item("X/Y/f.txt", 0, "r1")}},
          .folders = {{"x", item("X", 0)}, {"x/y", item("X/Y", 0)}}},
         {},
         {{A::CreateLocalFolder, "x", "X", "X"},
          {A::CreateLocalFolder, "x/y", "X/Y", "X/Y"},
          {A::DownloadFile, "x/y/f.txt", "X/Y/f.txt", "X/Y/f.txt"}}},
        {"folder deleted on Dropbox with nothing new inside is deleted here after its files",
         {.files = {{"x/f.txt", item("X/f.txt", 0)}}, .folders = {{"x", item("X", 0)}, {"x/y", item("X/Y", 0)}}}, {},
         {.files = {{"x/f.txt", synced(0, "r1")}}, .folders = {{"x", at(0)}, {"x/y", at(0)}}},
         {{A::DeleteLocalFile, "x/f.txt", "X/f.txt", "", "", "", deviceAt(0)},
          {A::DeleteLocalFolder, "x/y", "X/Y", ""},
          {A::DeleteLocalFolder, "x", "X", ""}}},
        {"folder deleted on Dropbox holding a new device file is made again",
         {.files = {{"x/new.txt", item("X/new.txt", 0)}}, .folders = {{"x", item("X", 0)}}}, {},
         {.folders = {{"x", at(0)}}},
         {{A::CreateDropboxFolder, "x", "X", "X"}, {A::UploadFile, "x/new.txt", "X/new.txt", "X/new.txt"}}},
        {"folder deleted on the device is deleted on Dropbox after its files", {},
         {.files = {{"x/f.txt", item("X/f.txt", 0, "r1")}}, .folders = {{"x", item("X", 0)}}},
         {.files = {{"x/f.txt", synced(0, "r1")}}, .folders = {{"x", at(0)}}},
         {{A::DeleteDropboxFile, "x/f.txt", "", "X/f.txt", "r1"}, {A::DeleteDropboxFolder, "x", "", "X"}}},
        {"hidden names only come from Dropbox",
         {.files = {{".ds_store", item(".DS_Store", 0)}, {".seen", item(".seen", 0)}}},
         {.files = {{".seen", item(".seen", 50, "r1")}, {".new", item(".new", 0, "r2")}}}, {},
         {{A::DownloadFile, ".new", ".new", ".new"}}},
    };
    // Order is part of each expectation. An enclosing folder is created before what goes in it and
    // deleted after it, and a device file is set aside before the download that takes its name.
    // Records with a device state notice an edit 0.1 seconds later; records with the shared date
    // alone treat less than 2 seconds as the same time, so 1.9 plans nothing for unread content
    // and 2.0 plans an upload.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planSync(c.local, c.remote, c.last, c.options), c.expected);
    }
}

// A device file whose dates say nothing sure: its change time moved while size and date stayed (an edit
// that put the date back, or a record of a version that kept no change time), or its date moved while
// its bytes stayed. Its bytes, compared with the recorded ones, decide.
TEST_F(SyncPlanTest, ADeviceFileIsJudgedByItsBytesWhereItsTimesDisagree) {
    // Builds the device's a.txt with the date, the change time and the hash set apart from each
    // other, since these cases are about the three disagreeing.
    const auto device = [](double seconds, double changed, const std::string& hash) {
        SyncItem file = item("a.txt", seconds);
        file.changed = at(changed);
        file.contentHash = hash;
        return file;
    };
    const SyncStatus last{.files = {{"a.txt", synced(0, "r1")}}};
    // Against the record of r1 at 0, `edited` is a real change on Dropbox and `unchanged` is none.
    // Each case then depends on whether the device's bytes count as edited.
    const SyncTree edited{.files = {{"a.txt", item("a.txt", 20, "r2")}}}, unchanged{.files = {{"a.txt", item("a.txt", 0, "r1")}}};
    // Size and date are as recorded and only the change time has moved to 9. A download planned
    // over this file carries the state seen now, not the recorded one.
    const DeviceFileState touched{1, at(0), at(9)};
    // In the fourth case the device date moved to 30 and Dropbox has r2, which by dates alone
    // would be a conflict. The device hash still equals the recorded one, so only Dropbox changed
    // and a plain download is enough. In the last case the record already names r1, the revision
    // on Dropbox, so the older version is not fetched beside the device file a second time.
    const std::vector<PlanCase> cases = {
        {"change time moved, bytes as synced, Dropbox edited: a plain download",
         {.files = {{"a.txt", device(0, 9, "hash of r1")}}}, edited, last,
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt", "", "", touched}}},
        {"change time moved, bytes edited, Dropbox unchanged: the edit goes up",
         {.files = {{"a.txt", device(0, 9, "hash of an edit")}}}, unchanged, last,
         {{A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"change time moved, bytes edited, Dropbox deleted: the edit goes back",
         {.files = {{"a.txt", device(0, 9, "hash of an edit")}}}, {}, last, {{A::UploadFile, "a.txt", "a.txt", "a.txt"}}},
        {"date moved, bytes as synced, Dropbox edited: a plain download, no conflicted copy",
         {.files = {{"a.txt", device(30, 30, "hash of r1")}}}, edited, last,
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt", "", "", DeviceFileState{1, at(30), at(30)}}}},
        {"attaching again over what this attach brought already: nothing is fetched twice",
         {.files = {{"a.txt", item("a.txt", 30)}}}, {.files = {{"a.txt", item("a.txt", 10, "r1")}}},
         {.files = {{"a.txt", synced(10, "r1")}}}, {}, SyncOptions{.fillLocalOnly = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planSync(c.local, c.remote, c.last, c.options), c.expected);
    }
    // The engine reads the bytes of exactly such files: one only on the device too, where a Dropbox delete waits.
    SyncTree onlyHere{.files = {{"a.txt", device(0, 9, "")}, {"b.txt", item("b.txt", 0)}}};
    const SyncStatus both{.files = {{"a.txt", synced(0, "r1")}, {"b.txt", synced(0, "r2")}}};
    // Both files are gone from Dropbox and wait for deletion here. b.txt stands exactly as
    // recorded and needs no reading; a.txt has a moved change time, so its bytes must show whether
    // it holds an edit that the deletion would lose.
    EXPECT_EQ(keysToCompareByContent(onlyHere, {}, both), std::set<std::string>{"a.txt"});
}

// A file replaced by a folder of the same name, or a folder by a file, on either side: the side that
// changed the kind keeps the name; what it replaces goes only when unchanged since the last sync and is
// otherwise moved aside as a conflicted copy.
TEST_F(SyncPlanTest, AnItemReplacedByOneOfTheOtherKindIsPlanned) {
    // A file set aside is stamped with its own date, 30 seconds here. A folder set aside gets the
    // date of the file that takes its name, 50 seconds here, although the folder itself is dated
    // 0.
    const std::string asideFile = "K (conflicted copy 2026-12-14 100030)";
    const std::string asideFolder = "K (conflicted copy 2026-12-14 100050)";
    // The two histories these cases start from: K synced as a file, and K synced as a folder
    // holding old.txt. Which side changed the kind follows from comparing each tree with one of
    // them.
    const SyncStatus wasFile{.files = {{"k", synced(0, "r1")}}};
    const SyncStatus wasFolder{.files = {{"k/old.txt", synced(0, "r1")}}, .folders = {{"k", at(0)}}};
    const SyncTree deviceFolder{.files = {{"k/in.txt", item("K/in.txt", 50)}}, .folders = {{"k", item("K", 50)}}};
    // The folder's own date is 0 while the file inside is dated 50. In the case without any record
    // the folder still keeps the name against a file dated 30, so the kind decides there and not
    // the newer date.
    const SyncTree dropboxFolder{.files = {{"k/in.txt", item("K/in.txt", 50, "r5")}}, .folders = {{"k", item("K", 0)}}};
    const SyncTree syncedDropboxFolder{.files = {{"k/old.txt", item("K/old.txt", 0, "r1")}},
                                       .folders = {{"k", item("K", 0)}}};
    const SyncTree syncedDeviceFolder{.files = {{"k/old.txt", item("K/old.txt", 0)}}, .folders = {{"k", item("K", 0)}}};
    // The name must be free before an item of the other kind can take it, so the delete or
    // set-aside comes first, then the new folder, then its files. An unchanged folder is emptied
    // file by file and then removed. A folder holding something new is moved aside in one task
    // with all its contents, so nothing is planned for the files in it, not even for the unchanged
    // ones.
    const std::vector<PlanCase> cases = {
        {"device: file to folder, Dropbox's file unchanged", deviceFolder,
         {.files = {{"k", item("K", 0, "r1")}}}, wasFile,
         {{A::DeleteDropboxFile, "k", "", "K", "r1"},
          {A::CreateDropboxFolder, "k", "K", "K"},
          {A::UploadFile, "k/in.txt", "K/in.txt", "K/in.txt"}}},
        {"device: file to folder, Dropbox's file edited meanwhile", deviceFolder,
         {.files = {{"k", item("K", 30, "r2")}}}, wasFile,
         {{A::SetAsideDropboxItem, "k", "", "K", "", asideFile},
          {A::CreateDropboxFolder, "k", "K", "K"},
          {A::UploadFile, "k/in.txt", "K/in.txt", "K/in.txt"}}},
        {"Dropbox: file to folder, device file unchanged", {.files = {{"k", item("K", 0)}}}, dropboxFolder, wasFile,
         {{A::DeleteLocalFile, "k", "K", "", "", "", deviceAt(0)},
          {A::CreateLocalFolder, "k", "K", "K"},
          {A::DownloadFile, "k/in.txt", "K/in.txt", "K/in.txt"}}},
        {"Dropbox: file to folder, device file edited meanwhile", {.files = {{"k", item("K", 30)}}}, dropboxFolder,
         wasFile,
         {{A::SetAsideLocalItem, "k", "K", "", "", asideFile},
          {A::CreateLocalFolder, "k", "K", "K"},
          {A::DownloadFile, "k/in.txt", "K/in.txt", "K/in.txt"}}},
        {"device: folder to file, Dropbox's folder unchanged", {.files = {{"k", item("K", 50)}}}, syncedDropboxFolder,
         wasFolder,
         {{A::DeleteDropboxFile, "k/old.txt", "", "K/old.txt", "r1"},
          {A::DeleteDropboxFolder, "k", "", "K"},
          {A::UploadFile, "k", "K", "K"}}},
        {"device: folder to file, Dropbox's folder got a new file", {.files = {{"k", item("K", 50)}}},
         {.files = {{"k/old.txt", item("K/old.txt", 0, "r1")}, {"k/new.txt", item("K/new.txt", 9, "r9")}},
          .folders = {{"k", item("K", 0)}}},
         wasFolder,
         {{A::SetAsideDropboxItem, "k", "", "K", "", asideFolder}, {A::UploadFile, "k", "K", "K"}}},
        {"Dropbox: folder to file, device folder unchanged", syncedDeviceFolder, {.files = {{"k", item("K", 50, "r7")}}},
         wasFolder,
         {{A::DeleteLocalFile, "k/old.txt", "K/old.txt", "", "", "", deviceAt(0)},
          {A::DeleteLocalFolder, "k", "K", ""},
          {A::DownloadFile, "k", "K", "K"}}},
        {"Dropbox: folder to file, device folder holds an edit", {.files = {{"k/old.txt", item("K/old.txt", 20)}},
                                                                    .folders = {{"k", item("K", 0)}}},
         {.files = {{"k", item("K", 50, "r7")}}}, wasFolder,
         {{A::SetAsideLocalItem, "k", "K", "", "", asideFolder}, {A::DownloadFile, "k", "K", "K"}}},
        {"never synced: the folder keeps the name, the file is kept aside", {.files = {{"k", item("K", 30)}}},
         dropboxFolder, {},
         {{A::SetAsideLocalItem, "k", "K", "", "", asideFile},
          {A::CreateLocalFolder, "k", "K", "K"},
          {A::DownloadFile, "k/in.txt", "K/in.txt", "K/in.txt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planSync(c.local, c.remote, c.last, c.options), c.expected);
    }
}

// same.txt has equal content on both sides and gets a full record: the shared date is Dropbox's 0,
// while the device state keeps the device's own date of 1. differs.txt does not agree, so its old
// record stays as it was and the next plan can still see the difference. gone.txt and the folder
// "gone" are on neither side and are dropped. Folder f is on both sides and is recorded with
// Dropbox's date, 5.
TEST_F(SyncPlanTest, TheStatusKnowsAgreementsAndForgetsWhatBothSidesLost) {
    const SyncTree local{.files = {{"same.txt", deviceCopy("same.txt", 1, "r")}, {"differs.txt", item("differs.txt", 0)}},
                         .folders = {{"f", item("F", 0)}}};
    const SyncTree remote{.files = {{"same.txt", item("same.txt", 0, "r")}, {"differs.txt", item("differs.txt", 9, "r")}},
                          .folders = {{"f", item("F", 5)}}};
    const SyncStatus before{.files = {{"gone.txt", dated(0)}, {"differs.txt", dated(0)}}, .folders = {{"gone", at(0)}}};

    const SyncStatus after = agreedStatus(local, remote, before);
    EXPECT_EQ(after.files, (std::map<std::string, SyncRecord>{{"same.txt", {at(0), true, deviceAt(1), "r", "hash of r"}},
                                                              {"differs.txt", dated(0)}}));
    EXPECT_EQ(after.folders, (std::map<std::string, WallTime>{{"f", at(5)}}));
}

// Read side by side, the status and both sides must not lend one key's decision to its neighbours: every
// mix of two keys, each recorded or not, and held, hidden or missing on each side, ends as the keys
// decided one at a time.
TEST_F(SyncPlanTest, TheStatusDecidesEachKeyAloneWhateverItsNeighbours) {
    // SameAsDropbox is used for the device side only: its hash equals that of the Dropbox file, so
    // the two agree. A Plain device file has no hash and a different date.
    enum class Held { Missing, Plain, Hidden, SameAsDropbox };
    struct KeyState {
        bool recorded;
        Held local, remote;
    };
    std::vector<KeyState> states;
    // Two record states, four device states and three Dropbox states make 24 states for a key, and
    // so 576 pairs below.
    for (const bool recorded : {false, true})
        for (const Held local : {Held::Missing, Held::Plain, Held::Hidden, Held::SameAsDropbox})
            for (const Held remote : {Held::Missing, Held::Plain, Held::Hidden}) states.push_back({recorded, local, remote});
    const auto place = [](SyncTree& tree, const std::string& key, Held held, bool device) {
        if (held == Held::Missing) return;
        // File dates are 1 on the device and 2 on Dropbox, folder dates 3 and 4, so a value taken
        // from the wrong side shows up in the comparison.
        SyncItem file = held == Held::SameAsDropbox ? deviceCopy(key, 1, "r") : item(key, device ? 1 : 2, device ? "" : "r");
        file.hidden = held == Held::Hidden;
        // The same key is put into the files and the folders, so each mix exercises both maps of
        // the status at once. The hidden mark is copied to the folder before `file` is moved away.
        tree.folders.emplace(key, item(key, device ? 3 : 4));
        tree.folders[key].hidden = file.hidden;
        tree.files.emplace(key, std::move(file));
    };
    // The recorded revision r0 is neither side's current one, so a record that was kept can be
    // told from one that was newly made.
    const auto add = [&](const std::string& key, const KeyState& state, SyncTree& local, SyncTree& remote, SyncStatus& status) {
        place(local, key, state.local, true);
        place(remote, key, state.remote, false);
        if (!state.recorded) return;
        status.files.emplace(key, synced(0, "r0"));
        status.folders.emplace(key, at(0));
    };
    const std::vector<std::string> keys{"a", "b"};
    for (const auto& first : states)
        for (const auto& second : states) {
            const KeyState mix[] = {first, second};
            SyncTree local, remote;
            SyncStatus status, alone;
            // Each key is added twice: to the trees shared by the pair, and to trees of its own
            // that are decided at once. The results of the second way are gathered in `alone` as
            // the expected answer.
            for (std::size_t each = 0; each < keys.size(); ++each) {
                add(keys[each], mix[each], local, remote, status);
                SyncTree oneLocal, oneRemote;
                SyncStatus one;
                add(keys[each], mix[each], oneLocal, oneRemote, one);
                one = agreedStatus(oneLocal, oneRemote, std::move(one));
                // The keys "a" and "b" differ, so merging moves every entry over and none is left
                // behind as a duplicate.
                alone.files.merge(one.files);
                alone.folders.merge(one.folders);
            }
            // Runs after the loop, when both keys are in the shared trees. An ASSERT stops at the
            // first pair that differs, which keeps one mistake from being reported for hundreds of
            // mixes.
            const SyncStatus together = agreedStatus(local, remote, std::move(status));
            ASSERT_EQ(together.files, alone.files);
            ASSERT_EQ(together.folders, alone.folders);
        }
}

// new.txt has no record, old-entry.txt has only a date, and both.txt differs from its record on
// both sides, by date 5 and by revision r2, so only their bytes can tell. unchanged.txt matches
// its record on both sides. here-only.txt has neither a record nor a Dropbox file to be compared
// with.
TEST_F(SyncPlanTest, OnlyFilesWhoseRecordCannotDecideAreComparedByContent) {
    const SyncTree local{.files = {{"new.txt", item("new.txt", 0)},
                                   {"old-entry.txt", item("old-entry.txt", 0)},
                                   {"unchanged.txt", item("unchanged.txt", 0)},
                                   {"both.txt", item("both.txt", 5)},
                                   {"here-only.txt", item("here-only.txt", 0)}}};
    const SyncTree remote{.files = {{"new.txt", item("new.txt", 0, "r1")},
                                    {"old-entry.txt", item("old-entry.txt", 0, "r1")},
                                    {"unchanged.txt", item("unchanged.txt", 0, "r1")},
                                    {"both.txt", item("both.txt", 5, "r2")}}};
    const SyncStatus last{.files = {{"old-entry.txt", dated(0)},
                                    {"unchanged.txt", synced(0, "r1")},
                                    {"both.txt", synced(0, "r1")}}};
    EXPECT_EQ(keysToCompareByContent(local, remote, last),
              (std::set<std::string>{"both.txt", "new.txt", "old-entry.txt"}));
}

// 3723 seconds are 1 hour, 2 minutes and 3 seconds, so the time in the name is 110203. Only the
// last extension is split off: "report.final.pdf" keeps ".final" in front of the insertion. A
// leading dot starts no extension, so ".profile" gets its addition at the end.
TEST_F(SyncPlanTest, ConflictedCopyNamesKeepTheExtension) {
    EXPECT_EQ(conflictedCopyName("report.final.pdf", at(3723)), "report.final (conflicted copy 2026-12-14 110203).pdf");
    EXPECT_EQ(conflictedCopyName("README", at(0)), "README (conflicted copy 2026-12-14 100000)");
    EXPECT_EQ(conflictedCopyName(".profile", at(0)), ".profile (conflicted copy 2026-12-14 100000)");
    // The number goes in front of the extension too, so a numbered copy still opens as the same
    // kind of file. A name without an extension takes it at the very end.
    EXPECT_EQ(numberedName("k (conflicted copy 2026-12-14 100000).txt", 2), "k (conflicted copy 2026-12-14 100000) 2.txt");
    EXPECT_EQ(numberedName("README (conflicted copy 2026-12-14 100000)", 3), "README (conflicted copy 2026-12-14 100000) 3");
}

}  // namespace
