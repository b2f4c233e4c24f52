#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "LineFaults.h"
#include "support/FailingDeviceCalls.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

using platform::foundation::DeviceCall;

// What went wrong while a copy or move ran.
enum class Cause {
    DeviceFull,
    Permission,
    ReadOnlyTarget,
    UnreadableSource,
    // A file of a folder can't be read while its bytes are sent (EIO).
    UnreadableBody,
    // The chosen device folder is removed after the listing, so it can't be read when its turn comes.
    FolderGone,
    NameTaken,
    ChangedSinceListed,
};

std::string causeName(Cause cause) {
    switch (cause) {
        case Cause::DeviceFull: return "device full";
        case Cause::Permission: return "permission refused";
        case Cause::ReadOnlyTarget: return "read-only target";
        case Cause::UnreadableSource: return "unreadable source item";
        case Cause::UnreadableBody: return "file unreadable while sent";
        case Cause::FolderGone: return "folder gone since listed";
        case Cause::NameTaken: return "name taken";
        case Cause::ChangedSinceListed: return "changed since listed";
    }
    return {};
}

// While it lives, a file whose path holds `pathPart` reads when an upload tries it first and fails
// with `code` once its bytes are being sent, as a disk that fails part-way does.
class FailsWhileSent {
public:
    FailsWhileSent(std::string pathPart, int code) {
        platform::foundation::DeviceFaults::install(
            [pathPart = std::move(pathPart), code, reads = std::make_shared<std::atomic<int>>(0)](
                DeviceCall call, const std::filesystem::path& path) {
                if (call != DeviceCall::ReadFile || path.string().find(pathPart) == std::string::npos) return 0;
                return reads->fetch_add(1) == 0 ? 0 : code;
            });
    }
    ~FailsWhileSent() { platform::foundation::DeviceFaults::install({}); }
    FailsWhileSent(const FailsWhileSent&) = delete;
    FailsWhileSent& operator=(const FailsWhileSent&) = delete;
};

class FailureCauseTableTest : public FolderCopyScreenFixture {
protected:
    // The one item chosen in `from` for a copy or move.
    static TransferHandOver handOverOf(Storage source, const Place& from, bool move, TransferItem item) {
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = move;
        handOver.items.push_back(std::move(item));
        return handOver;
    }
};

// A copy or move that fails tells the screen's own title and words for its pair of storages, and then
// why: the device is full, a folder can't be written, an item can't be read, a name is taken, the item
// changed after the listing (a service's failures: the table after this one). Never a path of this
// device or a scratch name (the driver fails any alert that shows one). Device faults come through the
// seam that fails the call with its errno, or from a folder removed after the listing. "#" stands for
// the row's number, which every folder name of the row carries.
TEST_F(FailureCauseTableTest, TheAlertSaysThePairsWordsAndWhy) {
    struct Row {
        Storage source;
        Storage destination;
        Cause cause;
        bool move;
        // One folder "A" holding "x.txt" in place of the file "a.txt".
        bool folder;
        const char* title;
        std::string message;
    };
    const std::string full = "The device is full.";
    const Row rows[] = {
        {Storage::Dropbox, Storage::Device, Cause::DeviceFull, false, false, "Error", "File loading failed\n" + full},
        {Storage::GoogleDrive, Storage::Device, Cause::DeviceFull, false, false, "Message", "File loading failed\n" + full},
        {Storage::SkyDrive, Storage::Device, Cause::DeviceFull, false, false, "Error", "File loading failed\n" + full},
        {Storage::Dropbox, Storage::Device, Cause::DeviceFull, false, true, "Error",
         "The folder \"A\" could not be made: the device is full."},
        {Storage::Device, Storage::Device, Cause::DeviceFull, false, true, "Error",
         "The folder \"A\" could not be made: the device is full."},
        {Storage::Dropbox, Storage::Device, Cause::Permission, false, false, "Error",
         "File loading failed\nThe folder \"dst#\" can't be written: permission was refused."},
        {Storage::GoogleDrive, Storage::Device, Cause::Permission, true, false, "Message",
         "File loading failed\nThe folder \"dst#\" can't be written: permission was refused."},
        {Storage::Dropbox, Storage::Device, Cause::ReadOnlyTarget, false, false, "Error",
         "File loading failed\nThe folder \"dst#\" can't be written: the device's storage can only be read, not written."},
        {Storage::SkyDrive, Storage::Device, Cause::ReadOnlyTarget, false, true, "Error",
         "The folder \"A\" could not be made: the device's storage can only be read, not written."},
        {Storage::Device, Storage::Dropbox, Cause::UnreadableSource, false, false, "Error",
         "File uploading failed\n\"a.txt\" can't be read: permission was refused."},
        {Storage::Device, Storage::GoogleDrive, Cause::UnreadableSource, true, false, "Message",
         "Can't upload photo\n\"a.txt\" can't be read: permission was refused."},
        {Storage::Device, Storage::SkyDrive, Cause::UnreadableSource, false, false, "Error",
         "File uploading failed\n\"a.txt\" can't be read: permission was refused."},
        {Storage::Device, Storage::Dropbox, Cause::UnreadableBody, false, true, "Error",
         "File uploading failed\n\"x.txt\" can't be read: the device could not read or write it."},
        {Storage::Device, Storage::Dropbox, Cause::UnreadableBody, false, false, "Error",
         "File uploading failed\n\"a.txt\" can't be read: the device could not read or write it."},
        {Storage::Device, Storage::SkyDrive, Cause::UnreadableBody, false, false, "Error",
         "File uploading failed\n\"a.txt\" can't be read: the device could not read or write it."},
        {Storage::Device, Storage::GoogleDrive, Cause::UnreadableBody, true, false, "Message",
         "Can't upload photo\n\"a.txt\" can't be read: the device could not read or write it."},
        // Told once, by its name as the person knows it, never by its path.
        {Storage::Device, Storage::Dropbox, Cause::FolderGone, false, true, "Error",
         "The folder \"A\" could not be read: it is no longer there."},
        {Storage::Dropbox, Storage::Device, Cause::NameTaken, false, false, "Message", "File already exist."},
        {Storage::Device, Storage::SkyDrive, Cause::NameTaken, false, true, "Message",
         "\"A\" was not copied: an item of that name came into the folder on SkyDrive meanwhile, so it was left as it is "
         "and what had arrived was taken away."},
        {Storage::Device, Storage::Device, Cause::NameTaken, true, true, "Error",
         "\"A\" could not be moved: a file or folder of that name is already there."},
        {Storage::Device, Storage::Dropbox, Cause::ChangedSinceListed, false, false, "Message",
         "This file was changed on Dropbox after the folder was listed, so it was not replaced."},
        {Storage::Device, Storage::SkyDrive, Cause::ChangedSinceListed, false, false, "Message",
         "This file was changed on SkyDrive after the folder was listed, so it was not replaced."},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string tag = std::to_string(++index);
        SCOPED_TRACE("row " + tag + ": " + std::string(storageTitle(row.source)) + " to " +
                     std::string(storageTitle(row.destination)) + (row.move ? " move" : " copy") +
                     (row.folder ? " of a folder" : "") + ", " + causeName(row.cause));
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        const Place to = makeFolderIn(root(row.destination), "dst" + tag);
        const TransferItem item = row.folder ? putTreeIn(from, "A", {{"x.txt", "in the folder"}})
                                             : putFileIn(from, "a.txt", "a file");
        if (row.cause == Cause::ChangedSinceListed) putFileIn(to, "a.txt", "the old one");
        open(handOverOf(row.source, from, row.move, item));
        browseTo(row.destination, {"dst" + tag});

        std::optional<FailingDeviceCalls> device;
        std::optional<FailsWhileSent> unreadableWhileSent;
        const std::string dst = "/dst" + tag;
        switch (row.cause) {
            case Cause::DeviceFull:
                device.emplace(row.folder ? DeviceCall::MakeFolder : DeviceCall::WriteFile, ENOSPC);
                break;
            case Cause::Permission: device.emplace(DeviceCall::WriteFile, EACCES, dst); break;
            case Cause::ReadOnlyTarget:
                device.emplace(row.folder ? DeviceCall::MakeFolder : DeviceCall::WriteFile, EROFS, dst);
                break;
            case Cause::UnreadableSource: device.emplace(DeviceCall::ReadFile, EACCES, "a.txt"); break;
            case Cause::FolderGone: std::filesystem::remove_all(documents() / from.ref / "A"); break;
            case Cause::UnreadableBody:
                if (row.folder) device.emplace(DeviceCall::ReadFile, EIO, "x.txt");
                else unreadableWhileSent.emplace("a.txt", EIO);
                break;
            case Cause::NameTaken: {
                // Another device saves its own file under the name after the listing the person saw.
                auto elsewhere = StorageRequests::create();
                const auto bytes = env.home().root() / ("elsewhere" + tag);
                std::ofstream(bytes) << "another device's";
                bool saved = false;
                if (row.folder) {
                    elsewhere->createFolder({row.destination, to.ref}, "A", [&](auto made) { saved = made.ok(); });
                } else {
                    elsewhere->store(bytes, {row.destination, to.ref}, "a.txt", nullptr, [&](auto stored) { saved = stored.ok(); });
                }
                env.runUntilIdle();
                ASSERT_TRUE(saved);
                break;
            }
            case Cause::ChangedSinceListed:
                OtherDevice(env).make(listedNow({row.destination, to.ref}, "a.txt"), Change::Edited);
                break;
        }
        ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
        if (row.cause == Cause::ChangedSinceListed) ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(300);
        env.runUntilIdle();
        device.reset();
        unreadableWhileSent.reset();
        emulator->faults().clear();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        std::string expected = row.message;
        for (auto at = expected.find('#'); at != std::string::npos; at = expected.find('#')) expected.replace(at, 1, tag);
        EXPECT_EQ(notice->title, row.title);
        EXPECT_EQ(notice->message, expected);
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_FALSE(screen->isRunning());
        if (row.cause == Cause::UnreadableBody)
            EXPECT_EQ(namesIn(to), std::vector<std::string>{}) << "something of the folder was left";
    }
}

// A request to a service that a long wait the service asks for, a stalled line, an answer that never
// began or the service's failure (500) stopped: the alert gives the screen's own title and words for
// that request first, as it does for any failure of the service, and the cause on a line of its own, so
// that the person knows trying later may work. Each request of a run is failed in turn: the check of
// the folder chosen before the file is sent and after it stands there, the read of the item a move
// within Dropbox is bound to, and each leg of a relay between two clouds, told in the words of the leg,
// not of the run's other end. Nothing of the file arrives, and a move keeps its source; only a check
// after the file stood there says it arrived, and never that it was not copied. "{dst}" stands for the
// folder chosen.
TEST_F(FailureCauseTableTest, AServiceOrLineFailureSaysThePairsWordsThenTheCause) {
    const char* skyDriveWords = "Operation failed.Please Try again latet.";
    const FailingPair rows[] = {
        // The folder chosen, read before the file is sent and again once it stands there.
        {Storage::Device, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Device, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Message",
         "\"a.txt\" was copied to Dropbox, but the folder chosen for it could not be checked afterwards.", 1, true},
        {Storage::Device, Storage::GoogleDrive, true, "/drive/v3/files/{dst}", Storage::GoogleDrive, "Message", "Can't upload photo"},
        {Storage::SkyDrive, Storage::GoogleDrive, true, "/drive/v3/files/{dst}", Storage::GoogleDrive, "Message",
         "\"a.txt\" was copied to Google Drive, but the folder chosen for it could not be checked afterwards, so it was not "
         "removed from SkyDrive.", 1, true},
        // Within one cloud: the folder's checks and the item's read belong to the service's own copy or move.
        {Storage::Dropbox, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Error", "Copying failed"},
        {Storage::Dropbox, Storage::Dropbox, true, "files/get_metadata", Storage::Dropbox, "Error", "Moving failed", 1},
        {Storage::Dropbox, Storage::Dropbox, true, "files/get_metadata", Storage::Dropbox, "Message",
         "\"a.txt\" was moved, but the folder chosen for it could not be checked afterwards.", 2, true},
        {Storage::GoogleDrive, Storage::GoogleDrive, true, "/drive/v3/files/{dst}", Storage::GoogleDrive, "Error", "Can't move file"},
        // Each leg of a relay between two clouds.
        {Storage::Dropbox, Storage::SkyDrive, true, "files/download", Storage::Dropbox, "Error", "File loading failed"},
        {Storage::Dropbox, Storage::SkyDrive, false, ":/content", Storage::SkyDrive, "Message", skyDriveWords},
        {Storage::GoogleDrive, Storage::Dropbox, false, "alt=media", Storage::GoogleDrive, "Message", "File loading failed"},
        {Storage::GoogleDrive, Storage::SkyDrive, true, "alt=media", Storage::GoogleDrive, "Message", "File loading failed"},
        {Storage::SkyDrive, Storage::Dropbox, false, "/graph/download/", Storage::SkyDrive, "Message", skyDriveWords},
        {Storage::SkyDrive, Storage::Dropbox, true, "files/upload", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Dropbox, Storage::Device, false, "files/download", Storage::Dropbox, "Error", "File loading failed"},
        {Storage::SkyDrive, Storage::Device, true, "/content", Storage::SkyDrive, "Message", skyDriveWords},
        {Storage::GoogleDrive, Storage::Device, false, "alt=media", Storage::GoogleDrive, "Message", "File loading failed"},
        {Storage::Device, Storage::Dropbox, true, "files/upload", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Device, Storage::SkyDrive, false, "/content", Storage::SkyDrive, "Message", skyDriveWords},
        {Storage::Device, Storage::GoogleDrive, false, "/upload/drive/v3/files", Storage::GoogleDrive, "Message", "Can't upload photo"},
        {Storage::Dropbox, Storage::Dropbox, false, "files/copy", Storage::Dropbox, "Error", "Copying failed"},
        {Storage::Dropbox, Storage::Dropbox, true, "files/move", Storage::Dropbox, "Error", "Moving failed"},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, "/copy", Storage::GoogleDrive, "Error", "Can't copy file"},
    };
    int index = 0;
    for (const FailingPair& row : rows) {
        for (const LineFault fault : kLineFaults) {
            const std::string tag = std::to_string(++index);
            SCOPED_TRACE("row " + tag + ": " + row.describe(fault));
            const Place from = makeFolderIn(root(row.source), "src" + tag);
            const Place to = makeFolderIn(root(row.destination), "dst" + tag);
            open(handOverOf(row.source, from, row.move, putFileIn(from, "a.txt", "a file")));
            browseTo(row.destination, {"dst" + tag});
            std::string failing = row.failing;
            if (const auto at = failing.find("{dst}"); at != std::string::npos) failing.replace(at, 5, to.ref);
            injectLineFault(emulator->faults(), fault, failing, row.passing);
            ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            const auto notice = ui().visibleAlert();
            ASSERT_TRUE(notice) << "the failure was not told";
            EXPECT_EQ(notice->title, row.title);
            EXPECT_EQ(notice->message, row.messageOn(fault));
            ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
            env.runUntilIdle();
            EXPECT_FALSE(screen->isRunning());
            if (!row.arrives) {
                EXPECT_EQ(namesIn(to), std::vector<std::string>{}) << "the failed file arrived";
            } else {
                EXPECT_EQ(fileAt(to, "a.txt"), "a file") << "a file said to have arrived is not there";
            }
            // A service's own move takes its source with it; any other keeps it until the file is known to stand.
            if (!(row.arrives && row.move && row.source == row.destination)) {
                EXPECT_EQ(fileAt(from, "a.txt"), "a file") << "the source went";
            }
        }
    }
}

// A step the program records before it takes it (a replace, a move between storages) and cannot record
// on a full device is not taken, and the person reads why, with the item's name and not the record's
// file.
TEST_F(FailureCauseTableTest, AStepThatCannotBeRecordedSaysTheDeviceIsFull) {
    struct Row {
        bool move;
        const char* records;
        std::string message;
    };
    const Row rows[] = {
        {false, "/Library/Replaces", "\"A\" could not be replaced: the device is full."},
        {true, "/Library/MovedSources", "\"A\" was copied to Dropbox, but its source was not removed: the device is full."},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string tag = std::to_string(++index);
        SCOPED_TRACE(row.records);
        const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
        const Place to = makeFolderIn(root(Storage::Dropbox), "dst" + tag);
        // The copy replaces an "A" there; the move brings a new one.
        if (!row.move) putTreeIn(to, "A", {{"old.txt", "the old one"}});
        open(handOverOf(Storage::Device, from, row.move, putTreeIn(from, "A", {{"x.txt", "the new one"}})));
        browseTo(Storage::Dropbox, {"dst" + tag});
        FailingDeviceCalls full(DeviceCall::WriteFile, ENOSPC, row.records);
        ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
        if (!row.move) ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(300);
        env.runUntilIdle();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, "Error");
        EXPECT_EQ(notice->message, row.message);
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_EQ(fileAt(from, "A/x.txt"), "the new one") << "the source went";
    }
}

}  // namespace
}  // namespace velt::testing
