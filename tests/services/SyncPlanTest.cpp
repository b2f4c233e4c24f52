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
    return WallTime(std::chrono::duration_cast<WallTime::duration>(Seconds(1'797'242'400 + seconds)));
}

SyncItem item(std::string path, double seconds, std::string rev = {}) {
    const bool hidden = path.starts_with(".") || path.find("/.") != std::string::npos;
    return {std::move(path), at(seconds), std::move(rev), hidden};
}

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
    case A::SetAsideLocalFile: return "SetAsideLocalFile";
    }
    return "?";
}

}  // namespace

void PrintTo(const SyncTask& task, std::ostream* out) {
    *out << nameOf(task.action) << "(" << task.key << ", local \"" << task.localPath << "\", remote \""
         << task.remotePath << "\", rev \"" << task.rev << "\", aside \"" << task.setAsideAs << "\")";
}

namespace {

struct PlanCase {
    const char* what;
    SyncTree local, remote;
    SyncStatus last;
    std::vector<SyncTask> expected;
    SyncOptions options{};
};

class SyncPlanTest : public ::testing::Test {
protected:
    SyncPlanTest() { EXPECT_TRUE(DateFormatter::setDeviceTimeZone("GMT").ok()); }
};

TEST_F(SyncPlanTest, DecidesEachItemFromBothSidesAndTheLastSync) {
    const SyncOptions attaching{.fillLocalOnly = true};
    const std::string copyAt0 = "a (conflicted copy 2026-12-14 100000).txt";
    const std::string copyAt10 = "a (conflicted copy 2026-12-14 100010).txt";
    const std::vector<PlanCase> cases = {
        {"new on the device", {.files = {{"a.txt", item("a.txt", 0)}}}, {}, {},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt"}}},
        {"new on Dropbox", {}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {},
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"both alike", {.files = {{"a.txt", item("a.txt", 1.9)}}}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {}, {}},
        {"deleted on the device", {}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", at(0)}}},
         {{A::DeleteDropboxFile, "a.txt", "", "a.txt"}}},
        {"deleted on Dropbox", {.files = {{"a.txt", item("a.txt", 0)}}}, {}, {.files = {{"a.txt", at(0)}}},
         {{A::DeleteLocalFile, "a.txt", "a.txt", ""}}},
        {"deleted on the device, edited on Dropbox: the edit comes back", {},
         {.files = {{"a.txt", item("a.txt", 50, "r2")}}}, {.files = {{"a.txt", at(0)}}},
         {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"deleted on Dropbox, edited on the device: the edit goes back", {.files = {{"a.txt", item("a.txt", 50)}}}, {},
         {.files = {{"a.txt", at(0)}}}, {{A::UploadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on the device exactly 2.0 s later", {.files = {{"a.txt", item("a.txt", 2.0)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", at(0)}}},
         {{A::UploadFile, "a.txt", "a.txt", "a.txt", "r1"}}},
        {"edited on the device 1.9 s later", {.files = {{"a.txt", item("a.txt", 1.9)}}},
         {.files = {{"a.txt", item("a.txt", 0, "r1")}}}, {.files = {{"a.txt", at(0)}}}, {}},
        {"edited on Dropbox", {.files = {{"a.txt", item("a.txt", 0)}}}, {.files = {{"a.txt", item("a.txt", 30, "r2")}}},
         {.files = {{"a.txt", at(0)}}}, {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on both, Dropbox newer: the device copy is set aside",
         {.files = {{"a.txt", item("a.txt", 10)}}}, {.files = {{"a.txt", item("a.txt", 30, "r2")}}},
         {.files = {{"a.txt", at(0)}}},
         {{A::SetAsideLocalFile, "a.txt", "a.txt", "", "", copyAt10},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100010).txt", copyAt10, copyAt10},
          {A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"edited on both, device newer: Dropbox's copy lands beside it",
         {.files = {{"a.txt", item("a.txt", 30)}}}, {.files = {{"a.txt", item("a.txt", 10, "r2")}}},
         {.files = {{"a.txt", at(0)}}},
         {{A::DownloadFile, "a.txt", copyAt10, "a.txt"},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100010).txt", copyAt10, copyAt10},
          {A::UploadFile, "a.txt", "a.txt", "a.txt", "r2"}}},
        {"never synced and different: both kept", {.files = {{"a.txt", item("a.txt", 0)}}},
         {.files = {{"a.txt", item("a.txt", 30, "r2")}}}, {},
         {{A::SetAsideLocalFile, "a.txt", "a.txt", "", "", copyAt0},
          {A::UploadFile, "a (conflicted copy 2026-12-14 100000).txt", copyAt0, copyAt0},
          {A::DownloadFile, "a.txt", "a.txt", "a.txt"}}},
        {"attaching never deletes on Dropbox", {}, {.files = {{"a.txt", item("a.txt", 0, "r1")}}},
         {.files = {{"a.txt", at(0)}}}, {{A::DownloadFile, "a.txt", "a.txt", "a.txt"}}, attaching},
        {"attaching keeps a newer device file and uploads nothing", {.files = {{"a.txt", item("a.txt", 30)}}},
         {.files = {{"a.txt", item("a.txt", 10, "r1")}}}, {}, {{A::DownloadFile, "a.txt", copyAt10, "a.txt"}},
         attaching},
        {"attaching leaves device-only files alone", {.files = {{"a.txt", item("a.txt", 0)}}}, {}, {}, {}, attaching},
        {"folder names differing only by case are one folder",
         {.folders = {{"notes", item("notes", 0)}}},
         {.files = {{"notes/b.txt", item("Notes/b.txt", 0, "r1")}}, .folders = {{"notes", item("Notes", 0)}}}, {},
         {{A::DownloadFile, "notes/b.txt", "notes/b.txt", "Notes/b.txt"}}},
        {"a new Dropbox tree is created enclosing folders first", {},
         {.files = {{"x/y/f.txt", item("X/Y/f.txt", 0, "r1")}},
          .folders = {{"x", item("X", 0)}, {"x/y", item("X/Y", 0)}}},
         {},
         {{A::CreateLocalFolder, "x", "X", "X"},
          {A::CreateLocalFolder, "x/y", "X/Y", "X/Y"},
          {A::DownloadFile, "x/y/f.txt", "X/Y/f.txt", "X/Y/f.txt"}}},
        {"folder deleted on Dropbox with nothing new inside is deleted here after its files",
         {.files = {{"x/f.txt", item("X/f.txt", 0)}}, .folders = {{"x", item("X", 0)}, {"x/y", item("X/Y", 0)}}}, {},
         {.files = {{"x/f.txt", at(0)}}, .folders = {{"x", at(0)}, {"x/y", at(0)}}},
         {{A::DeleteLocalFile, "x/f.txt", "X/f.txt", ""},
          {A::DeleteLocalFolder, "x/y", "X/Y", ""},
          {A::DeleteLocalFolder, "x", "X", ""}}},
        {"folder deleted on Dropbox holding a new device file is made again",
         {.files = {{"x/new.txt", item("X/new.txt", 0)}}, .folders = {{"x", item("X", 0)}}}, {},
         {.folders = {{"x", at(0)}}},
         {{A::CreateDropboxFolder, "x", "X", "X"}, {A::UploadFile, "x/new.txt", "X/new.txt", "X/new.txt"}}},
        {"folder deleted on the device is deleted on Dropbox after its files", {},
         {.files = {{"x/f.txt", item("X/f.txt", 0, "r1")}}, .folders = {{"x", item("X", 0)}}},
         {.files = {{"x/f.txt", at(0)}}, .folders = {{"x", at(0)}}},
         {{A::DeleteDropboxFile, "x/f.txt", "", "X/f.txt"}, {A::DeleteDropboxFolder, "x", "", "X"}}},
        {"hidden names only come from Dropbox",
         {.files = {{".ds_store", item(".DS_Store", 0)}, {".seen", item(".seen", 0)}}},
         {.files = {{".seen", item(".seen", 50, "r1")}, {".new", item(".new", 0, "r2")}}}, {},
         {{A::DownloadFile, ".new", ".new", ".new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planSync(c.local, c.remote, c.last, c.options), c.expected);
    }
}

TEST_F(SyncPlanTest, TheStatusKnowsAgreementsAndForgetsWhatBothSidesLost) {
    const SyncTree local{.files = {{"same.txt", item("same.txt", 1)}, {"differs.txt", item("differs.txt", 0)}},
                         .folders = {{"f", item("F", 0)}}};
    const SyncTree remote{.files = {{"same.txt", item("same.txt", 0, "r")}, {"differs.txt", item("differs.txt", 9, "r")}},
                          .folders = {{"f", item("F", 5)}}};
    const SyncStatus before{.files = {{"gone.txt", at(0)}, {"differs.txt", at(0)}}, .folders = {{"gone", at(0)}}};

    const SyncStatus after = agreedStatus(local, remote, before);
    EXPECT_EQ(after.files, (std::map<std::string, WallTime>{{"same.txt", at(0)}, {"differs.txt", at(0)}}));
    EXPECT_EQ(after.folders, (std::map<std::string, WallTime>{{"f", at(5)}}));
}

TEST_F(SyncPlanTest, ConflictedCopyNamesKeepTheExtension) {
    EXPECT_EQ(conflictedCopyName("report.final.pdf", at(3723)), "report.final (conflicted copy 2026-12-14 110203).pdf");
    EXPECT_EQ(conflictedCopyName("README", at(0)), "README (conflicted copy 2026-12-14 100000)");
    EXPECT_EQ(conflictedCopyName(".profile", at(0)), ".profile (conflicted copy 2026-12-14 100000)");
}

}  // namespace
