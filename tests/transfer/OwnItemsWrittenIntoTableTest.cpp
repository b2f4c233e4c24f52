#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

// The program's own folders a folder copy makes or sets aside at its destination, each removed by the
// program once it is done with it (the emptied move source, an unzip's placed folder, a sync's aside and
// a synced folder being deleted have tables of their own: EmptiedFolderRemovalTest,
// UnzipPlacementKilledTest, DropboxFolderSyncAsideTest, SyncedDelete*).
enum class OwnItem {
    // A folder copied file by file where nothing had its name grows under a scratch name; a Cancel
    // takes it away.
    CopysScratchFolder,
    // A folder replacing one of its name grows the same way beside the old one; a Cancel takes it away
    // and puts the old one back.
    ReplacesNewFolder,
    // The old folder a replace set aside under a scratch name, removed once the new one has its name.
    SetAsideOldFolder,
};

// When another device (or the person) saves a file into that folder: before the program's clean-up
// begins, while it runs (its first request held by the service), or while the program is stopped
// outright (the next start cleans up). Nothing: the control.
enum class Written { Nothing, BeforeTheCleanup, WhileItRuns, AcrossAKill };

const char* ownItemName(OwnItem item) {
    switch (item) {
        case OwnItem::CopysScratchFolder: return "a copy's scratch folder";
        case OwnItem::ReplacesNewFolder: return "a replace's new folder before it takes its name";
        case OwnItem::SetAsideOldFolder: return "a replace's set-aside old folder";
    }
    return "";
}

const char* writtenName(Written written) {
    switch (written) {
        case Written::Nothing: return "nothing written";
        case Written::BeforeTheCleanup: return "a file saved before the clean-up";
        case Written::WhileItRuns: return "a file saved while the clean-up runs";
        case Written::AcrossAKill: return "a file saved while the program was stopped";
    }
    return "";
}

// A table of cells over the program's own items, each failed cell named once the table has run.
class OwnItemsTableFixture : public FolderCopyScreenFixture {
protected:
    // A fresh tag for a cell's folders.
    std::string nextTag() { return std::to_string(++m_cells); }
    // Names the failed cells, then lets the runs held as stopped outright go, so that nothing of them
    // outlives the test.
    void endTable(const std::vector<std::string>& failedCells) {
        std::string failed;
        for (const auto& cell : failedCells) failed += "\n  " + cell;
        EXPECT_TRUE(failedCells.empty()) << failedCells.size() << " cells failed:" << failed;
        env.advanceBy(kStoppedRunHeld);
        env.runUntilIdle();
        dismissAlerts();
    }

private:
    int m_cells = 0;
};

class OwnItemsWrittenIntoTableTest : public OwnItemsTableFixture {
protected:
    const std::vector<Node> newNodes{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(5000)}};
    const std::vector<Node> oldNodes{{"old.txt", "the old alpha"}};
    static constexpr const char* kLate = "late.txt";
    static constexpr const char* kLateBytes = "saved by another device";

    // The name of the program's folder of that kind in `to` now, found by its scratch name; the old
    // folder a replace sets aside only once the new one is whole is found under its own name before.
    std::string ownFolderIn(const Place& to, OwnItem item) {
        for (const auto& record : ReplaceJournal::pending()) {
            const std::string name = item == OwnItem::SetAsideOldFolder ? record.asideName() : record.arrivingName();
            if (folderAt(to, name)) return name;
        }
        return item == OwnItem::SetAsideOldFolder && folderAt(to, "alpha") ? "alpha" : std::string();
    }
    // Every folder of `to` the late file may be in: each listed, and each a pending record still keeps aside.
    bool lateFileKept(const Place& to) {
        std::vector<std::string> names = namesIn(to);
        for (const auto& record : ReplaceJournal::pending()) {
            names.push_back(record.arrivingName());
            names.push_back(record.asideName());
        }
        for (const auto& name : names)
            if (fileAt(to, name + "/" + kLate) == kLateBytes) return true;
        return false;
    }
    bool holds(const Place& to, const std::string& name, const std::vector<Node>& nodes) {
        for (const auto& node : nodes)
            if (fileAt(to, name + "/" + node.path) != node.bytes) return false;
        return true;
    }
    // One cell: `item` on `into`'s storage, written into `written`; false when a check of it failed.
    bool runCell(OwnItem item, const FolderCopiedInto& into, Written written) {
        bool cellFailed = false;
        // Each check of the cell: a failure is reported, and the cell counted as failed.
        const auto check = [&](bool ok, const std::string& what) {
            if (ok) return;
            cellFailed = true;
            ADD_FAILURE() << what;
        };
        const std::string tag = nextTag();
        const Place from = makeFolderIn(root(into.source), "src" + tag);
        const Place to = makeFolderIn(root(into.storage), "dst" + tag);
        const bool replaces = item != OwnItem::CopysScratchFolder;
        if (replaces) putTreeIn(to, "alpha", oldNodes);
        TransferHandOver handOver;
        handOver.source = into.source;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
        dismissAlerts();
        open(handOver);
        browseTo(into.storage, {"dst" + tag});

        // The first file arrives; the second is held: the run stands still with its folder growing.
        emulator->faults().delayNext(into.carriesFile, 1, 0);
        emulator->faults().delayNext(into.carriesFile, 1, written == Written::AcrossAKill ? kStoppedRunHeld : 30);
        check(ui().tapButton("Copy Here") && (!replaces || ui().pressAlertButton("YES")), "the copy could not be started");
        env.advanceBy(1);
        check(screen->isRunning(), "the run ended before the folder was written into");
        const std::string own = ownFolderIn(to, item);
        check(!own.empty(), "no folder of the program's own at the destination");
        if (cellFailed) return false;
        const auto saveLate = [&] {
            const auto folder = folderAt(to, own);
            check(folder.has_value(), "the program's folder is gone before the save: " + own);
            if (folder) putFileIn(*folder, kLate, kLateBytes);
        };

        std::string told;
        if (written == Written::AcrossAKill) {
            saveLate();
            for (const auto& line : settleAtNextStart()) told += line + "\n";
        } else {
            if (written == Written::BeforeTheCleanup) saveLate();
            // The clean-up's first request, after the Cancel, is held by the service.
            if (written == Written::WhileItRuns) emulator->faults().holdNext("", 1, 30);
            // A set-aside old folder is cleaned up as the run finishes; the others as it is cancelled.
            if (item != OwnItem::SetAsideOldFolder) check(ui().tapButton("Cancel"), "no Cancel");
            if (written == Written::WhileItRuns) {
                // A Cancel waits for the answer of the file whose bytes had all gone (what the service made
                // of it is the copy's own): answered now, the clean-up begins, its first request held.
                emulator->faults().release(into.carriesFile);
                env.advanceBy(1);
                saveLate();
            }
            env.advanceBy(300);
            env.runUntilIdle();
            told = dismissAlerts();
        }
        emulator->faults().clear();

        check(told.find(".arriving-") == std::string::npos && told.find(".replacing-") == std::string::npos,
              "a scratch name is shown: " + told);
        // A Cancel puts the old folder back whole; once replaced, only what was saved in it after the
        // listing has to stay.
        if (item == OwnItem::ReplacesNewFolder)
            check(holds(to, "alpha", oldNodes) || holds(to, "alpha (old)", oldNodes), "the old folder was lost");
        if (written == Written::Nothing) {
            check(ReplaceJournal::pending().empty(), "left for a later start");
            const std::vector<std::string> left = namesIn(to);
            check(left == (replaces ? std::vector<std::string>{"alpha"} : std::vector<std::string>{}),
                  "something was left beside it: " + ::testing::PrintToString(left));
        } else {
            check(lateFileKept(to), "the file saved into it is lost");
            // The old folder stays with what was saved in it (kept beside the name, put back, or not replaced
            // at all): the message names the folder where it stays.
            const bool named = told.find(item == OwnItem::SetAsideOldFolder ? "\"alpha" : kLate) != std::string::npos;
            check(named, "what stayed is not named: " + told);
        }
        return !cellFailed;
    }
    // Every cell of `items` x every storage x `moments`, each failed cell named at the end.
    void runTable(std::vector<OwnItem> items, std::vector<Written> moments) {
        std::vector<std::string> failedCells;
        for (const OwnItem item : items) {
            for (const auto& into : kFolderCopiedInto) {
                for (const Written written : moments) {
                    // The device removes in one call: there is no request to save in the middle of. A set-aside
                    // old folder goes as the run finishes, where no Cancel marks the clean-up's first request.
                    if ((into.storage == Storage::Device || item == OwnItem::SetAsideOldFolder) && written == Written::WhileItRuns)
                        continue;
                    const std::string cell = std::string(ownItemName(item)) + " on " + std::string(storageTitle(into.storage)) +
                                             ", " + writtenName(written);
                    SCOPED_TRACE(cell);
                    if (!runCell(item, into, written)) failedCells.push_back(cell);
                    if (HasFatalFailure()) return;
                }
            }
        }
        endTable(failedCells);
    }
};

// Each of the program's own folders, in every storage, with nothing written into it (the control), and
// the old folder a replace sets aside written into before its clean-up or while the program is stopped:
// nothing another device saved is lost, the message names what stayed (the old folder kept beside the
// name, or put back), and with nothing saved nothing of the program's own is left.
TEST_F(OwnItemsWrittenIntoTableTest, WhatAnotherDeviceSavesIntoTheProgramsOwnFoldersStaysAndIsNamed) {
    runTable({OwnItem::CopysScratchFolder, OwnItem::ReplacesNewFolder}, {Written::Nothing});
    runTable({OwnItem::SetAsideOldFolder}, {Written::Nothing, Written::BeforeTheCleanup, Written::AcrossAKill});
}

// The same for a copy's scratch folder and a replace's new folder written into: a Cancel, and the next
// start after a stop, take out only what the copy recorded writing there (WrittenLog), and the folder
// stays with the rest under a name the person sees, which the message gives with what stayed.
TEST_F(OwnItemsWrittenIntoTableTest, WhatAnotherDeviceSavesIntoAScratchFolderStaysAndIsNamed) {
    runTable({OwnItem::CopysScratchFolder, OwnItem::ReplacesNewFolder},
             {Written::BeforeTheCleanup, Written::WhileItRuns, Written::AcrossAKill});
}

// The program's own files of a file replace, each removed by the record of what the program wrote
// (WrittenLog) when the replace is put back.
enum class OwnFile {
    // A file uploaded into SkyDrive or Google Drive under a scratch name, its answer recorded.
    ScratchUpload,
    // The same, its upload cut off before the answer came: it is the program's only while it holds
    // what was sent.
    UnansweredUpload,
    // The same, made by the service only after a Cancel's put-back had read the folder: removed once
    // its answer comes (CancelledUploadLanding).
    LandedAfterThePutBack,
    // A file the service copied in one step under the name, the old one set aside.
    ServiceCopy,
};

// What happens between the program writing the file and its clean-up: nothing (the control), a new
// version saved over it from elsewhere before a Cancel (for an upload that lands after the Cancel,
// before its answer is acted on), or saved over while the program is stopped (the next start cleans up).
enum class SavedOver { Nothing, BeforeTheCleanup, AcrossAKill };

const char* ownFileName(OwnFile file) {
    switch (file) {
        case OwnFile::ScratchUpload: return "a file uploaded under its scratch name";
        case OwnFile::UnansweredUpload: return "an upload whose answer was cut off";
        case OwnFile::LandedAfterThePutBack: return "an upload that landed after a Cancel";
        case OwnFile::ServiceCopy: return "a file the service copied";
    }
    return "";
}

const char* savedOverName(SavedOver saved) {
    switch (saved) {
        case SavedOver::Nothing: return "nothing saved over it";
        case SavedOver::BeforeTheCleanup: return "saved over before the clean-up";
        case SavedOver::AcrossAKill: return "saved over while the program was stopped";
    }
    return "";
}

// A storage's folder listing, the request carrying an upload's last bytes, and how many listings a
// replace by a service's copy asks for before its finishing clean-up reads the folder (SkyDrive's
// check of the old file as it is set aside, and of the version that gave it; the copy's own).
struct ListingOf {
    Storage storage;
    const char* listing;
    const char* lastBytes;
    int listingsBeforeACopysFinish;
};

constexpr ListingOf kListings[] = {
    {Storage::Dropbox, "list_folder", "", 1},
    {Storage::SkyDrive, "/children", ":/content", 2},
    {Storage::GoogleDrive, "pageSize=", "upload_id=", 1},
};

class OwnFilesSavedOverTableTest : public OwnItemsTableFixture {
protected:
    const std::string fresh = sampleBytes(48 * 1024);
    const std::string old = "the old pdf";

    // One cell; false when a check of it failed.
    bool runCell(OwnFile file, const ListingOf& at, SavedOver saved) {
        bool cellFailed = false;
        const auto check = [&](bool ok, const std::string& what) {
            if (ok) return;
            cellFailed = true;
            ADD_FAILURE() << what;
        };
        const TableCell cell(*this);
        const std::string tag = nextTag();
        const Storage source = file == OwnFile::ServiceCopy ? at.storage : Storage::Device;
        const Place from = makeFolderIn(root(source), "src" + tag);
        const Place to = makeFolderIn(root(at.storage), "dst" + tag);
        putFileIn(to, "one.pdf", old);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(putFileIn(from, "one.pdf", fresh));
        dismissAlerts();
        open(handOver);
        browseTo(at.storage, {"dst" + tag});

        // The run stands still once the file is written: its finishing clean-up's first listing held,
        // or, for an upload cut off, the answer to its last bytes (the service has made the file), or
        // the service's taking them up (it makes the file only then).
        const bool killed = saved == SavedOver::AcrossAKill;
        if (file == OwnFile::UnansweredUpload) {
            emulator->faults().delayNext(at.lastBytes, 1, killed ? kStoppedRunHeld : 30);
        } else if (file == OwnFile::LandedAfterThePutBack) {
            emulator->faults().holdNext(at.lastBytes, 1, 30);
        } else {
            if (file == OwnFile::ServiceCopy) emulator->faults().delayNext(at.listing, at.listingsBeforeACopysFinish, 0);
            emulator->faults().delayNext(at.listing, 1, 30);
        }
        check(ui().tapButton("Copy Here") && ui().pressAlertButton("YES"), "the copy could not be started");
        // A service's copy answers once the service has seen it through, which takes it a few seconds.
        const auto copyAnswered = [] {
            const auto pending = ReplaceJournal::pending();
            return pending.size() == 1 && !pending.front().arrivingId.empty();
        };
        env.advanceBy(1);
        for (int second = 0; second < 20 && file == OwnFile::ServiceCopy && !copyAnswered(); ++second) env.advanceBy(1);
        check(screen->isRunning(), "the run ended before its file was written");
        const auto pending = ReplaceJournal::pending();
        check(pending.size() == 1, "no replace in hand");
        if (cellFailed) return false;
        const ReplaceRecord record = pending.front();
        const std::string written = file == OwnFile::ServiceCopy ? std::string("one.pdf") : record.arrivingName();
        const bool unanswered = file == OwnFile::UnansweredUpload || file == OwnFile::LandedAfterThePutBack;
        check(fileAt(to, written) == (file == OwnFile::LandedAfterThePutBack ? std::nullopt : std::optional(fresh)),
              "the program's file is not as the cell needs it: " + written);
        check(unanswered == record.arrivingId.empty(), "the answer was not where the cell needs it");
        if (file == OwnFile::ServiceCopy) check(fileAt(to, record.asideName()) == old, "the old file was not set aside");
        if (cellFailed) {
            // Not held where the cell needs it: the run is ended, so that the next cell starts afresh.
            emulator->faults().clear();
            ui().tapButton("Cancel");
            env.advanceBy(300);
            dismissAlerts();
            return false;
        }

        const auto saveOver = [&] { OtherDevice(env).make(listedNow({at.storage, to.ref}, written), Change::Edited); };
        std::string told;
        if (file == OwnFile::LandedAfterThePutBack) {
            // The put-back reads the folder before the file is made; then the landing's own listing is held.
            check(ui().tapButton("Cancel"), "no Cancel");
            env.advanceBy(5);
            emulator->faults().holdNext(at.listing, 1, 60);
            env.advanceBy(30);
            check(fileAt(to, written) == fresh, "the service made no file after the put-back");
            if (saved == SavedOver::BeforeTheCleanup) saveOver();
            env.advanceBy(300);
            env.runUntilIdle();
            told = dismissAlerts();
            // What the landing left, the next start names.
            for (const auto& line : settleAtNextStart()) told += line + "\n";
        } else if (killed) {
            // Cancelled, and stopped outright while the put-back's first listing is held.
            if (file != OwnFile::UnansweredUpload) {
                emulator->faults().delayNext(at.listing, 1, kStoppedRunHeld);
                check(ui().tapButton("Cancel"), "no Cancel");
                env.advanceBy(60);
            }
            saveOver();
            for (const auto& line : settleAtNextStart()) told += line + "\n";
        } else {
            if (saved == SavedOver::BeforeTheCleanup) saveOver();
            check(ui().tapButton("Cancel"), "no Cancel");
            env.advanceBy(300);
            env.runUntilIdle();
            told = dismissAlerts();
        }
        emulator->faults().clear();

        const std::vector<std::string> names = namesIn(to);
        check(told.find(".arriving-") == std::string::npos && told.find(".replacing-") == std::string::npos,
              "a scratch name is shown: " + told);
        check(ReplaceJournal::pending().empty(), "left for a later start");
        for (const auto& name : names) check(!ReplaceJournal::isScratchName(name), "a scratch name is left: " + name);
        check(fileAt(to, "one.pdf") == old || fileAt(to, "one (old).pdf") == old, "the old file was lost");
        if (saved == SavedOver::Nothing) {
            check(names == std::vector<std::string>{"one.pdf"}, "something was left beside it: " + ::testing::PrintToString(names));
            return !cellFailed;
        }
        // The other device's version stays under a name the person sees, which the message gives.
        std::string keptAs;
        for (const auto& name : names)
            if (fileAt(to, name) == OtherDevice::kEditedBytes) keptAs = name;
        check(!keptAs.empty(), "the version saved over it is lost: " + ::testing::PrintToString(names));
        check(!keptAs.empty() && told.find("\"" + keptAs + "\" was saved over from elsewhere meanwhile") != std::string::npos,
              "what stayed is not named: " + told);
        return !cellFailed;
    }

    void runTable(std::vector<SavedOver> moments) {
        std::vector<std::string> failedCells;
        for (const OwnFile file : {OwnFile::ScratchUpload, OwnFile::UnansweredUpload, OwnFile::LandedAfterThePutBack, OwnFile::ServiceCopy}) {
            for (const auto& at : kListings) {
                // Dropbox replaces an uploaded file in one step of its own: nothing goes up under a scratch name.
                if (at.storage == Storage::Dropbox && file != OwnFile::ServiceCopy) continue;
                for (const SavedOver saved : moments) {
                    // An upload left to land after a Cancel is acted on in that run, or by the next start
                    // should the program stop first (UnansweredUpload across a kill).
                    if (file == OwnFile::LandedAfterThePutBack && saved == SavedOver::AcrossAKill) continue;
                    const std::string cell = std::string(ownFileName(file)) + " on " + std::string(storageTitle(at.storage)) + ", " +
                                             savedOverName(saved);
                    SCOPED_TRACE(cell);
                    if (!runCell(file, at, saved)) failedCells.push_back(cell);
                    if (HasFatalFailure()) return;
                }
            }
        }
        endTable(failedCells);
    }
};

// Each of the program's own files of a file replace, in each storage it is written in, put back by a
// Cancel or by the next start after a stop: with nothing saved over it, nothing of the replace is left
// and the old file is back; with a new version saved over it from elsewhere, that version stays under
// a name the person sees, and the message names it.
TEST_F(OwnFilesSavedOverTableTest, AVersionSavedOverTheProgramsOwnFileStaysAndIsNamed) {
    runTable({SavedOver::Nothing, SavedOver::BeforeTheCleanup, SavedOver::AcrossAKill});
}

}  // namespace
}  // namespace velt::testing
