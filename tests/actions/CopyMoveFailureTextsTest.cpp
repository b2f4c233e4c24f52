#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "AccessoryScreenFixture.h"
#include "LineFaults.h"
#include "state/NotificationNames.h"
#include "support/FailingDeviceCalls.h"

namespace velt::testing {
namespace {

using platform::foundation::DeviceCall;

class CopyMoveFailureTextsTest : public AccessoryScreenFixture {};

// What the file actions screen shows when a copy or move fails, by the request that failed and by what
// stopped it, as the alert on screen reads: the screen's own title and words for that request first,
// then the cause on a line of its own. Each request of a run is failed in turn: the check of the folder
// chosen before the file is sent and after it stands there, the read of the item a move within Dropbox
// is bound to, and each leg of a relay between two clouds, told in the words of the leg, not of the
// run's other end. A check after the file arrived says so, and never that it was not copied. A service
// that asks to wait an hour, a line that stalls and an answer that never begins are told as a service's
// failure is; a full device and a refused folder or file by the device's words, naming the item as the
// person knows it. "{inbox}" stands for the Google Drive folder chosen, "#" for the row's number.
TEST_F(CopyMoveFailureTextsTest, EachPairSaysItsOwnWordsThenWhyItFailed) {
    const char* checked = "\"e#.txt\" was copied to Dropbox, but the folder chosen for it could not be checked afterwards.";
    const FailingPair rows[] = {
        // The folder chosen, read before the file is sent and again once it stands there.
        {Storage::Device, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Device, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Message", checked, 1, true},
        {Storage::SkyDrive, Storage::Dropbox, true, "files/get_metadata", Storage::Dropbox, "Message",
         "\"e#.txt\" was copied to Dropbox, but the folder chosen for it could not be checked afterwards, so it was not "
         "removed from SkyDrive.", 1, true},
        {Storage::Device, Storage::GoogleDrive, true, "/drive/v3/files/{inbox}", Storage::GoogleDrive, "Message", "Can't upload file"},
        {Storage::Dropbox, Storage::GoogleDrive, false, "/drive/v3/files/{inbox}", Storage::GoogleDrive, "Message",
         "\"e#.txt\" was copied to Google Drive, but the folder chosen for it could not be checked afterwards.", 1, true},
        // Within one cloud: the folder's checks and the item's read belong to the service's own copy or move.
        {Storage::Dropbox, Storage::Dropbox, false, "files/get_metadata", Storage::Dropbox, "Message", "Error in copy operation"},
        {Storage::Dropbox, Storage::Dropbox, true, "files/get_metadata", Storage::Dropbox, "Message", "Moving failed", 1},
        {Storage::Dropbox, Storage::Dropbox, true, "files/get_metadata", Storage::Dropbox, "Message",
         "\"e#.txt\" was moved, but the folder chosen for it could not be checked afterwards.", 2, true},
        {Storage::GoogleDrive, Storage::GoogleDrive, true, "/drive/v3/files/{inbox}", Storage::GoogleDrive, "Error", "Can't move file"},
        // Each leg of a relay between two clouds.
        {Storage::Dropbox, Storage::SkyDrive, true, "files/download", Storage::Dropbox, "Error", "File loading failed"},
        {Storage::GoogleDrive, Storage::Dropbox, false, "alt=media", Storage::GoogleDrive, "Error", "Can't download file"},
        {Storage::GoogleDrive, Storage::SkyDrive, false, ":/content", Storage::SkyDrive, "Error", "File uploading failed"},
        {Storage::SkyDrive, Storage::Dropbox, false, "/graph/download/", Storage::SkyDrive, "Error", "File loading failed"},
        {Storage::SkyDrive, Storage::Dropbox, true, "files/upload", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Dropbox, Storage::GoogleDrive, false, "/upload/drive/v3/files", Storage::GoogleDrive, "Message", "Can't upload file"},
        {Storage::SkyDrive, Storage::GoogleDrive, false, "/upload/drive/v3/files", Storage::GoogleDrive, "Message", "Can't upload file"},
        {Storage::Device, Storage::GoogleDrive, true, "/upload/drive/v3/files", Storage::GoogleDrive, "Message", "Can't upload file"},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, "/copy", Storage::GoogleDrive, "Error", "Can't copy file"},
        {Storage::GoogleDrive, Storage::Device, false, "alt=media", Storage::GoogleDrive, "Error", "Can't download file"},
        {Storage::Dropbox, Storage::Device, false, "files/download", Storage::Dropbox, "Error", "File loading failed"},
        {Storage::SkyDrive, Storage::Device, true, "/content", Storage::SkyDrive, "Error", "File loading failed"},
        {Storage::Dropbox, Storage::Dropbox, false, "files/copy", Storage::Dropbox, "Message", "Error in copy operation"},
        // A move is not called a copy.
        {Storage::Dropbox, Storage::Dropbox, true, "files/move", Storage::Dropbox, "Message", "Moving failed"},
        {Storage::Device, Storage::Dropbox, false, "files/upload", Storage::Dropbox, "Error", "File uploading failed"},
        {Storage::Device, Storage::SkyDrive, true, "/content", Storage::SkyDrive, "Error", "File uploading failed"},
    };
    // This device's faults: the file's name is "e<row>.txt", the destination folder "Inbox".
    enum class DeviceFault { Full, FolderRefused, FileRefused };
    struct DeviceRow {
        Storage source;
        Storage destination;
        bool move;
        DeviceFault fault;
        const char* title;
        std::string message;
    };
    const DeviceRow deviceRows[] = {
        {Storage::Dropbox, Storage::Device, false, DeviceFault::Full, "Error", "File loading failed\nThe device is full."},
        {Storage::GoogleDrive, Storage::Device, false, DeviceFault::Full, "Error", "Can't download file\nThe device is full."},
        {Storage::SkyDrive, Storage::Device, false, DeviceFault::Full, "Error", "File loading failed\nThe device is full."},
        {Storage::Dropbox, Storage::Device, true, DeviceFault::FolderRefused, "Error",
         "File loading failed\nThe folder \"Inbox\" can't be written: permission was refused."},
        {Storage::Device, Storage::Dropbox, false, DeviceFault::FileRefused, "Error",
         "File uploading failed\n\"e#.txt\" can't be read: permission was refused."},
        {Storage::Device, Storage::GoogleDrive, true, DeviceFault::FileRefused, "Message",
         "Can't upload file\n\"e#.txt\" can't be read: permission was refused."},
    };
    int index = 0;
    const auto run = [&](Storage source, Storage destination, bool move, const std::function<void()>& fail,
                         const std::string& title, const std::string& message, bool arrives = false) {
        const std::string tag = std::to_string(index);
        useNames("e" + tag + ".txt", "Inbox");
        openFor(source, "the file");
        fail();
        pickInboxAndConfirm(destination, move);
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        std::string expected = message;
        for (auto at = expected.find('#'); at != std::string::npos; at = expected.find('#')) expected.replace(at, 1, tag);
        EXPECT_EQ(notice->title, title);
        EXPECT_EQ(notice->message, expected);
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        if (!arrives) {
            EXPECT_EQ(inboxFile(destination), std::nullopt) << "the failed file arrived";
        } else {
            EXPECT_EQ(inboxFile(destination), "the file") << "a file said to have arrived is not there";
        }
        // A service's own move takes its source with it; any other keeps it until the file is known to stand.
        if (move && !(arrives && source == destination)) {
            EXPECT_EQ(rootFile(source), "the file") << "a failed move removed its source";
        }
    };
    for (const FailingPair& row : rows) {
        for (const LineFault fault : kLineFaults) {
            ++index;
            SCOPED_TRACE(std::to_string(index) + ": " + row.describe(fault));
            run(row.source, row.destination, row.move,
                [&] {
                    // The folder chosen is made with the row's file.
                    std::string failing = row.failing;
                    if (const auto at = failing.find("{inbox}"); at != std::string::npos)
                        failing.replace(at, 7, inbox(Storage::GoogleDrive).folder);
                    injectLineFault(emulator->faults(), fault, failing, row.passing);
                },
                row.title, row.messageOn(fault), row.arrives);
        }
    }
    for (const DeviceRow& row : deviceRows) {
        ++index;
        SCOPED_TRACE(std::to_string(index) + ": " + std::string(storageTitle(row.source)) + " to " +
                     std::string(storageTitle(row.destination)) + (row.move ? " move, " : " copy, ") + row.message);
        std::optional<FailingDeviceCalls> device;
        const std::string name = "e" + std::to_string(index) + ".txt";
        run(row.source, row.destination, row.move,
            [&] {
                switch (row.fault) {
                    case DeviceFault::Full: device.emplace(DeviceCall::WriteFile, ENOSPC); break;
                    case DeviceFault::FolderRefused: device.emplace(DeviceCall::WriteFile, EACCES, "/Inbox"); break;
                    case DeviceFault::FileRefused: device.emplace(DeviceCall::ReadFile, EACCES, name); break;
                }
            },
            row.title, row.message);
    }
}

// A device file removed outside the program after its folder was listed: a copy or move of it says it
// is gone, as a tap on its row does, and the folder is listed again, which takes its row (and on the
// iPad its actions) away. Nothing arrives anywhere.
TEST_F(CopyMoveFailureTextsTest, ADeviceFileGoneSinceTheListingIsSaidAndItsFolderListedAgain) {
    int relists = 0;
    const auto token = env.center().observe(notification_names::kreloadTableForSubFolders,
                                            [&](const platform::foundation::Notification&) { ++relists; });
    struct Row {
        Storage destination;
        bool move;
    };
    int index = 0;
    for (const Row row : {Row{Storage::Dropbox, false}, Row{Storage::Device, true}, Row{Storage::GoogleDrive, false}}) {
        SCOPED_TRACE(std::string(storageTitle(row.destination)) + (row.move ? " move" : " copy"));
        useNames("gone" + std::to_string(++index) + ".txt", "Inbox");
        openFor(Storage::Device, "the file");
        std::filesystem::remove(documents() / file.folder / file.name);
        relists = 0;
        pickInboxAndConfirm(row.destination, row.move);
        env.advanceBy(300);
        env.runUntilIdle();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, "Message");
        EXPECT_EQ(notice->message, "\"" + file.name + "\" is no longer in this folder.");
        EXPECT_GE(relists, 1) << "the folder was not listed again";
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_EQ(inboxFile(row.destination), std::nullopt);
    }
}

}  // namespace
}  // namespace velt::testing
