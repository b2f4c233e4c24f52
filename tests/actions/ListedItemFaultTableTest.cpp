#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AccessoryScreenFixture.h"
#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequests.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

constexpr Storage kEveryStorage[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};

// One item as listed, one change made to it by another device before the person's request.
struct FaultCase {
    bool isFolder;
    Change change;
};

const std::vector<FaultCase> kCases = {
    {false, Change::Edited},          {false, Change::ReplacedByOtherKind}, {false, Change::MovedAway},
    {false, Change::Deleted},         {true, Change::ReplacedByOtherKind},  {true, Change::MovedAway},
    {true, Change::Deleted},          {true, Change::FileAddedInside},      {false, Change::MadeAgain},
    {true, Change::MadeAgain},
};

enum class Action { Delete, Rename };

// A move off `source` goes onto Dropbox (off Dropbox onto SkyDrive). The destination's answer to the
// upload is held back: the file has been read whole and stored, and another device changes the
// source before the move comes to remove it.
Storage moveDestination(Storage source) { return source == Storage::Dropbox ? Storage::SkyDrive : Storage::Dropbox; }
std::string storedAnswer(Storage destination) { return destination == Storage::Dropbox ? "files/upload" : ":/content"; }

std::string describe(Storage storage, const FaultCase& c, Action action) {
    return std::string(storageTitle(storage)) + ": " + (action == Action::Delete ? "delete" : "rename") + " a " +
           (c.isFolder ? "folder" : "file") + " " + std::string(changeName(c.change));
}

// Whatever changed since the listing, a delete or rename bound to the listed item touches nothing the
// person did not choose, and says so naming the item. A folder that only gained a file is still the
// folder chosen: it is renamed with what it holds (SkyDrive's folder eTag moves with what it holds,
// so that the service itself refuses), but no delete takes the file: Dropbox and Google Drive find it
// inside and leave the folder, and the device removes the rest and leaves the file, naming it.
class ListedItemFaultTableTest : public AccessoryScreenFixture {
protected:

    ListedItem placeListed(Storage storage, const std::string& name, bool isFolder) {
        const FolderAddress root = rootOf(storage);
        auto requests = StorageRequests::create();
        if (isFolder) {
            std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
            requests->createFolder(root, name, [&](auto result) { made = result; });
            env.runUntilIdle();
            EXPECT_TRUE(made && made->ok());
        } else {
            placeSourceNamed(storage, name);
        }
        return listedNow(root, name);
    }
    void placeSourceNamed(Storage storage, const std::string& name) {
        useNames(name, "Inbox");
        placeSource(storage, "the listed bytes");
    }

    // What the change left must still be there after a refused request.
    void expectChangeKept(const ListedItem& item, Change change, const std::string& trace) {
        const FolderAddress root = rootOf(item.address.storage);
        switch (change) {
            case Change::Edited: {
                const auto bytes = other.contentOf(root, item.name());
                ASSERT_TRUE(bytes) << trace;
                EXPECT_NE(bytes->find(OtherDevice::kEditedBytes), std::string::npos) << trace << ": the edit was lost";
                return;
            }
            case Change::ReplacedByOtherKind: {
                const auto now = other.find(root, item.name());
                ASSERT_TRUE(now) << trace << ": the item that took the name was removed";
                EXPECT_NE(now->isFolder, item.isFolder) << trace;
                if (now->isFolder) {
                    ListedItem folder = StorageRequests::listedItem(root, *now);
                    EXPECT_TRUE(other.find(OtherDevice::folderOf(folder), OtherDevice::kInside)) << trace;
                }
                return;
            }
            case Change::MovedAway: {
                const auto away = other.find(root, OtherDevice::kAway);
                ASSERT_TRUE(away) << trace;
                EXPECT_TRUE(other.find(OtherDevice::folderOf(StorageRequests::listedItem(root, *away)), item.name()))
                    << trace << ": the moved item was removed from where it went";
                return;
            }
            case Change::Deleted: EXPECT_FALSE(other.find(root, item.name())) << trace; return;
            case Change::MadeAgain: {
                const auto now = other.find(root, item.name());
                ASSERT_TRUE(now) << trace << ": the item made again under the name was removed";
                EXPECT_EQ(now->isFolder, item.isFolder) << trace;
                return;
            }
            case Change::FileAddedInside:
                EXPECT_TRUE(other.find(OtherDevice::folderOf(item), OtherDevice::kInside)) << trace;
                return;
        }
    }

    // Every alert the screen shows from now on, answered in turn, one message a line.
    std::string answerAlerts() {
        std::string told;
        for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert()) {
            told += shown->message + "\n";
            if (!ui().pressAlertButton(shown->buttons.front())) break;
            env.runUntilIdle();
        }
        return told;
    }

    OtherDevice other{env};
    int m_serial = 0;
};

TEST_F(ListedItemFaultTableTest, ARequestBoundToTheListedItemNeverTouchesWhatChangedAndNamesIt) {
    for (Storage storage : kEveryStorage) {
        for (const FaultCase& c : kCases) {
            for (Action action : {Action::Delete, Action::Rename}) {
                const std::string trace = describe(storage, c, action);
                const std::string name = "item" + std::to_string(++m_serial) + (c.isFolder ? "" : ".txt");
                const ListedItem listed = placeListed(storage, name, c.isFolder);
                ASSERT_FALSE(listed.id.empty() && storage != Storage::Device) << trace << ": listed without its id";
                // The other device acts a second after the listing, as the services' clocks tell it.
                env.advanceBy(1);
                other.make(listed, c.change);

                std::optional<platform::foundation::Status> answer;
                auto requests = StorageRequests::create();
                if (action == Action::Delete) {
                    requests->remove(listed, [&](platform::foundation::Status status) { answer = status; });
                } else {
                    requests->rename(listed, "renamed-" + name, [&](platform::foundation::Result<std::string> result) {
                        answer = result.ok() ? platform::foundation::Status::success() : platform::foundation::Status(result.error());
                    });
                }
                env.runUntilIdle();
                ASSERT_TRUE(answer) << trace;

                // A folder is deleted only while nothing in it was saved after the listing.
                const bool chosenFolderStillTheOne =
                    c.change == Change::FileAddedInside && action == Action::Rename && storage != Storage::SkyDrive;
                if (chosenFolderStillTheOne) {
                    EXPECT_TRUE(answer->ok()) << trace << ": " << answer->error().message;
                    const FolderAddress root = rootOf(storage);
                    if (action == Action::Rename) {
                        const auto renamed = other.find(root, "renamed-" + name);
                        ASSERT_TRUE(renamed) << trace;
                        EXPECT_TRUE(other.find(OtherDevice::folderOf(StorageRequests::listedItem(root, *renamed)),
                                               OtherDevice::kInside))
                            << trace << ": what arrived meanwhile moves with the folder";
                    } else {
                        EXPECT_FALSE(other.find(root, name)) << trace;
                    }
                    continue;
                }
                ASSERT_FALSE(answer->ok()) << trace;
                EXPECT_TRUE(StorageRequests::isChangedSinceListed(answer->error())) << trace << ": " << answer->error().message;
                const bool newerStaysOnDevice =
                    c.change == Change::FileAddedInside && action == Action::Delete && storage == Storage::Device;
                EXPECT_EQ(answer->error().message,
                          newerStaysOnDevice
                              ? "\"" + name + "\" was not wholly deleted: what was saved in it after it was listed stays there (\"" +
                                    name + "/" + OtherDevice::kInside + "\")."
                              : changedSinceListedText(name, action == Action::Delete ? "deleted" : "renamed"))
                    << trace;
                EXPECT_FALSE(other.find(rootOf(storage), "renamed-" + name)) << trace;
                expectChangeKept(listed, c.change, trace);
            }
        }
    }
}

// The file actions' Delete (the iPhone sheet's and the iPad popover's) acts on the file captured at
// the tap: changed meanwhile, it stays, the person reads why, and the list is read again.
TEST_F(ListedItemFaultTableTest, TheFileActionsDeleteLeavesAChangedFileAndSaysWhy) {
    for (Storage storage : kEveryStorage) {
        for (const FaultCase& c : kCases) {
            if (c.isFolder) continue;
            const std::string trace = describe(storage, c, Action::Delete) + " from the file actions";
            const std::string name = "sheet" + std::to_string(++m_serial) + ".txt";
            useNames(name, "Inbox");
            openFor(storage, "the listed bytes");
            other.make(listedNow(rootOf(storage), name), c.change);
            int reloads = 0;
            auto observer = env.center().observe("reloadTableForSubFolders", [&](const auto&) { ++reloads; });
            ASSERT_TRUE(ui().tapButton("Delete")) << trace;
            env.runUntilIdle();
            ASSERT_TRUE(ui().pressAlertButton("Delete")) << trace;
            env.runUntilIdle();
            const auto notice = ui().visibleAlert();
            ASSERT_TRUE(notice) << trace;
            EXPECT_EQ(notice->message, changedSinceListedText(name, "deleted")) << trace;
            ASSERT_TRUE(ui().pressAlertButton("OK"));
            env.runUntilIdle();
            EXPECT_EQ(reloads, 1) << trace << ": the folder is listed again";
            expectChangeKept(ListedItem({storage, rootOf(storage).folder, name, {}, {}}, false, {}), c.change, trace);
        }
    }
}

// The move's last step, the removal of its source, is bound to the file as the person tapped it:
// changed by another device while the move copied it, the source stays as the change left it, the
// copy arrives as it was read, and the person reads which file stayed.
TEST_F(ListedItemFaultTableTest, TheFileActionsMoveLeavesASourceChangedDuringTheCopyAndSaysWhich) {
    for (Storage storage : kEveryStorage) {
        const Storage destination = moveDestination(storage);
        for (const FaultCase& c : kCases) {
            if (c.isFolder) continue;
            const std::string trace = std::string(storageTitle(storage)) + ": the move's source removal of a file " +
                                      std::string(changeName(c.change)) + " during the copy";
            const std::string name = "moved" + std::to_string(++m_serial) + ".txt";
            useNames(name, "Inbox");
            openFor(storage, "the listed bytes");
            const ListedItem listed = listedNow(rootOf(storage), name);
            pickInbox(destination, true);
            emulator->faults().delayNext(storedAnswer(destination), 1, 30);
            ASSERT_TRUE(ui().tapButton("Move Here")) << trace;
            env.runUntilIdle();
            other.make(listed, c.change);
            env.advanceBy(60);
            env.runUntilIdle();
            emulator->faults().clear();

            EXPECT_EQ(inboxFile(destination), "the listed bytes") << trace << ": the copy is not the file read";
            const std::string told = answerAlerts();
            EXPECT_EQ(told, "\"" + name + "\" was copied to " + std::string(storageTitle(destination)) + ". \"" + name +
                                "\" was changed after this folder was listed, so it was not removed from " +
                                std::string(storageTitle(storage)) + ".\n")
                << trace;
            expectChangeKept(ListedItem({storage, rootOf(storage).folder, name, {}, {}}, false, {}), c.change, trace);
        }
    }
}

// The folder a move from the device goes into changes on its cloud while the upload waits for the
// service: renamed on Dropbox by another device (the service then takes the file into a folder it
// makes again at the old path), or put in the trash on Google Drive (which takes the file into the
// trash with it). The move is not reported done and the file stays on the device, and the person reads why.
TEST_F(ListedItemFaultTableTest, TheFileActionsMoveIntoAFolderChangedMeanwhileKeepsTheFileAndSaysWhy) {
    struct Case {
        Storage destination;
        const char* upload;
        const char* saying;
    };
    for (const Case c : {Case{Storage::Dropbox, "files/upload", "moved, renamed or deleted on Dropbox"},
                         Case{Storage::GoogleDrive, "/upload/drive/v3/files", "put in the trash or deleted on Google Drive"}}) {
        const std::string trace = "a move into " + std::string(storageTitle(c.destination));
        const std::string name = "towardschanged" + std::to_string(++m_serial) + ".txt";
        useNames(name, "Inbox");
        openFor(Storage::Device, "the listed bytes");
        const ListedItem folder = listedNow(rootOf(c.destination), "Inbox");
        pickInbox(c.destination, true);
        emulator->faults().holdNext(c.upload, 1, 30);
        ASSERT_TRUE(ui().tapButton("Move Here")) << trace;
        env.runUntilIdle();
        if (c.destination == Storage::Dropbox) other.rename(folder, "Inbox renamed");
        else other.trash(folder);
        env.advanceBy(60);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_EQ(other.contentOf(rootOf(Storage::Device), name), "the listed bytes") << trace << ": the file is no longer where the person had it";
        EXPECT_EQ(answerAlerts(), "\"" + name + "\" was not moved: the folder it was going into was " + c.saying +
                                      " meanwhile, so what arrived may lie " +
                                      (c.destination == Storage::Dropbox ? "elsewhere" : "in the trash") + " or be gone.\n")
            << trace;
    }
}

// A move within one storage is the storage's own one-step move (a rename on the device): it takes the
// file only while it is still the one the person tapped. Changed by another device between the listing
// and the tap, nothing arrives in the destination, the change stays as it was, and the person reads why.
// SkyDrive's move also carries the version listed, so a change in the window between its check's answer
// and the move itself is refused by the service; an item gone by then leaves the move nothing to take,
// and is named as any change is.
TEST_F(ListedItemFaultTableTest, TheFileActionsMoveWithinOneStorageLeavesAChangedFileAndSaysWhy) {
    for (Storage storage : kEveryStorage) {
        for (const bool afterTheCheck : {false, true}) {
            if (afterTheCheck && storage != Storage::SkyDrive) continue;
            for (const FaultCase& c : kCases) {
                if (c.isFolder) continue;
                const std::string trace = std::string(storageTitle(storage)) + ": a move within the storage of a file " +
                                          std::string(changeName(c.change)) +
                                          (afterTheCheck ? " after the check was answered" : "");
                const std::string name = "within" + std::to_string(++m_serial) + ".txt";
                useNames(name, "Inbox");
                openFor(storage, "the listed bytes");
                const ListedItem listed = listedNow(rootOf(storage), name);
                if (afterTheCheck) {
                    pickInbox(storage, true);
                    // The check reads the file as listed; its answer comes only after the change.
                    emulator->faults().delayNext("/items/" + listed.address.itemId, 1, 30);
                    ASSERT_TRUE(ui().tapButton("Move Here")) << trace;
                    env.runUntilIdle();
                    other.make(listed, c.change);
                    env.advanceBy(60);
                    emulator->faults().clear();
                } else {
                    other.make(listed, c.change);
                    pickInboxAndConfirm(storage, true);
                }
                env.runUntilIdle();

                EXPECT_FALSE(other.find(inbox(storage), name)) << trace << ": something other than the file tapped was moved";
                // A device file gone from its folder is told as a tap on its row tells it.
                const bool goneFromDevice =
                    storage == Storage::Device && (c.change == Change::Deleted || c.change == Change::MovedAway);
                const std::string expected =
                    goneFromDevice ? "\"" + name + "\" is no longer in this folder." : changedSinceListedText(name, "moved");
                EXPECT_EQ(answerAlerts(), expected + "\n") << trace;
                expectChangeKept(ListedItem({storage, rootOf(storage).folder, name, {}, {}}, false, {}), c.change, trace);
            }
        }
    }
}

// The service's "not found" to a move names neither side. The folder chosen, removed by another device
// between the check's answer and the move, is named as the side gone; the file stays where it was.
TEST_F(ListedItemFaultTableTest, AMoveWhoseFolderWentAfterTheCheckNamesTheFolderAndMovesNothing) {
    const std::string name = "towardsgone.txt";
    useNames(name, "Inbox");
    openFor(Storage::SkyDrive, "the listed bytes");
    const ListedItem listed = listedNow(rootOf(Storage::SkyDrive), name);
    const ListedItem folder = listedNow(rootOf(Storage::SkyDrive), "Inbox");
    pickInbox(Storage::SkyDrive, true);
    emulator->faults().delayNext("/items/" + listed.address.itemId, 1, 30);
    ASSERT_TRUE(ui().tapButton("Move Here"));
    env.runUntilIdle();
    other.make(folder, Change::Deleted);
    env.advanceBy(60);
    emulator->faults().clear();
    env.runUntilIdle();

    EXPECT_EQ(answerAlerts(), "The folder chosen for \"" + name + "\" was removed after it was listed, so \"" + name + "\" was not moved.\n");
    EXPECT_EQ(other.contentOf(rootOf(Storage::SkyDrive), name), "the listed bytes") << "the file left where it was";
}

// Unchanged, the source goes; on Google Drive into the trash, as the person's own delete there would.
TEST_F(ListedItemFaultTableTest, AnUnchangedMovedSourceGoesAndOnGoogleDriveIntoTheTrash) {
    for (Storage storage : kEveryStorage) {
        const std::string trace = std::string(storageTitle(storage)) + ": an unchanged move";
        useNames("kept" + std::to_string(++m_serial) + ".txt", "Inbox");
        openFor(storage, "the listed bytes");
        pickInboxAndConfirm(moveDestination(storage), true);
        env.runUntilIdle();
        EXPECT_EQ(inboxFile(moveDestination(storage)), "the listed bytes") << trace;
        EXPECT_EQ(answerAlerts(), "File successfully moved\n") << trace;
        EXPECT_FALSE(other.find(rootOf(storage), fileName())) << trace << ": the source stayed";
        if (storage != Storage::GoogleDrive) continue;
        const auto trashed = runDriveQuery(platform::clouds::gdrive::GDriveQuery::queryForFilesGetWithFileId(file.itemId));
        ASSERT_TRUE(trashed.ok()) << trace << ": the source was deleted for good";
        EXPECT_TRUE(trashed.value().file.explicitlyTrashed) << trace;
    }
}

}  // namespace
}  // namespace velt::testing
