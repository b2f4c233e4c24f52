/*
 * Drives the folder list as a person would and checks it against storage that something else has
 * changed. The first test crosses the storages, the row actions and the changes made elsewhere.
 * Each cell seeds an item in Box, lists it, lets the other device change it, acts on the stale
 * row, then compares the message, the storage and the rows. That order matters, because the change
 * has to fall between the listing and the action. The second test works on the device only, with
 * files written straight to disk under names that are awkward as paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FolderLevelFixture.h"
#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequests.h"
#include "levels/FolderListScreen.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/AlertView.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

struct RowStorage {
    Storage storage;
    // Passed to show(), which brings up the root list of this storage.
    const char* mode;
    // Where Box is looked up and, when it is not there yet, created.
    FolderAddress root;
};

const std::vector<RowStorage> kRowStorages = {
    {Storage::Device, "fromLocalDevice", {Storage::Device, ""}},
    {Storage::Dropbox, "fromDropBox", {Storage::Dropbox, ""}},
    {Storage::SkyDrive, "fromSkyDrive", {Storage::SkyDrive, "me/skydrive"}},
    {Storage::GoogleDrive, "fromGoogleDrive", {Storage::GoogleDrive, "root"}},
};

// One kind of item and what happens to it after it was listed. isFolder is the kind before the
// change, so ReplacedByOtherKind ends with the opposite kind.
struct RowFault {
    bool isFolder;
    Change change;
};

const std::vector<RowFault> kRowFaults = {
    {false, Change::Edited},       {false, Change::ReplacedByOtherKind}, {false, Change::MovedAway},
    {false, Change::Deleted},      {true, Change::ReplacedByOtherKind},  {true, Change::FileAddedInside},
};

enum class RowAction { Swipe, Ticked, Rename };

// The spaces on both sides let the trace join the storage title, the action and the row name
// without separators of its own.
const char* actionName(RowAction action) {
    switch (action) {
        case RowAction::Swipe: return " swipe ";
        case RowAction::Ticked: return " ticked ";
        case RowAction::Rename: return " rename ";
    }
    return "";
}

// At a level (the folder Box), a row swiped or ticked away, or renamed by a long press, after another
// device changed its item: the item stays as the other device left it, the person reads one message
// naming it, and the folder is listed again. A folder that only gained a file is still the folder
// chosen for a rename (SkyDrive, whose folder version moves with what it holds, refuses it), but no
// delete takes the file: on the device the rest of the folder goes and the file stays, named.
class ListedRowFaultTableTest : public FolderLevelFixture {
protected:
    // One test walks through all the storages in turn, so every cloud account has to be connected
    // before the first cell.
    void SetUp() override {
        linkDropbox();
        signInToSkyDrive();
        linkGoogleDrive();
        pointDriveAtLoopback();
    }

    // Finds Box under the storage's root, or creates it and looks again. The address is built from
    // the entry found, so the second call is what supplies it after a creation. The recursion ends
    // once the new folder can be found.
    FolderAddress box(const RowStorage& s) {
        if (const auto found = other.find(s.root, "Box")) return OtherDevice::folderOf(StorageRequests::listedItem(s.root, *found));
        auto requests = StorageRequests::create();
        requests->createFolder(s.root, "Box", [](auto) {});
        env.runUntilIdle();
        return box(s);
    }
    // Seeds one item through the storage requests and waits for the work to finish. The results
    // are ignored here, so a failed seed shows up later, when the test asserts that the row is
    // listed.
    void place(const FolderAddress& folder, const std::string& name, bool isFolder) {
        auto requests = StorageRequests::create();
        if (isFolder) {
            requests->createFolder(folder, name, [](auto) {});
        } else {
            const auto bytes = env.home().root() / ("seed-" + name);
            writeFile(bytes, "the listed bytes");
            requests->store(bytes, folder, name, nullptr, [](auto) {});
        }
        env.runUntilIdle();
    }

    // Plays both parts: it makes the change behind the list's back, and it reads the storage
    // afterwards for the checks.
    OtherDevice other{env};
};

// Four storages, three actions and six faults give 72 cells. An ASSERT that fails ends the whole
// table, while a failed EXPECT lets the remaining cells run.
TEST_F(ListedRowFaultTableTest, ASwipedOrTickedRowWhoseItemChangedIsLeftAndNamed) {
    // Counts on across storages and actions and is never reset, so what earlier cells leave in the
    // shared Box cannot be taken for this cell's item. The first Dropbox cell, for example, is
    // number 19 and uses row19.txt.
    int serial = 0;
    for (const RowStorage& s : kRowStorages) {
        const FolderAddress folder = box(s);
        for (RowAction action : {RowAction::Swipe, RowAction::Ticked, RowAction::Rename}) {
            for (const RowFault& c : kRowFaults) {
                const std::string name = "row" + std::to_string(++serial) + (c.isFolder ? "" : ".txt");
                const std::string trace = std::string(storageTitle(s.storage)) + actionName(action) + name + " " +
                                          std::string(changeName(c.change));
                // Typed without an extension even for files, because a renamed file keeps its own:
                // renamed1 would become renamed1.txt.
                const std::string typed = "renamed" + std::to_string(serial);
                place(folder, name, c.isFolder);
                show(s.mode);
                ASSERT_TRUE(ui().tapRow(rowTitle("Box"))) << trace;
                env.runUntilIdle();
                const std::string title = rowTitle(name);
                ASSERT_TRUE(listed(name)) << trace;
                // Taken before the change, while the name still leads to the listed item.
                // Afterwards it may lead to nothing or to an item of another kind.
                const auto entry = other.find(folder, name);
                ASSERT_TRUE(entry) << trace;
                // The other device acts a second after the listing, as the services' clocks tell it.
                env.advanceBy(1);
                other.make(StorageRequests::listedItem(folder, *entry), c.change);

                if (action == RowAction::Swipe) {
                    ASSERT_TRUE(ui().swipeToDeleteRow(title)) << trace;
                } else if (action == RowAction::Rename) {
                    ASSERT_TRUE(ui().longPressRow(title)) << trace;
                    const auto prompt = ui().visibleAlert();
                    ASSERT_TRUE(prompt && prompt->title == "Enter New Name") << trace;
                    ASSERT_TRUE(ui().typeIntoAlertField(typed)) << trace;
                    ASSERT_TRUE(ui().pressAlertButton("Rename")) << trace;
                } else {
                    // Edit mode has to be on before the tap, so that the tap ticks the row instead
                    // of opening it. Unlike the swipe, this delete also asks for confirmation in
                    // an alert.
                    shown()->edit();
                    env.runUntilIdle();
                    ASSERT_TRUE(ui().tapRow(title)) << trace;
                    shown()->deleteOperation();
                    ASSERT_TRUE(ui().pressAlertButton("Delete")) << trace;
                }
                env.runUntilIdle();

                // True in three cells: the rename of a folder that gained a file, on the device,
                // Dropbox and Google Drive. These expect a silent success.
                const bool chosenFolderStillTheOne =
                    c.change == Change::FileAddedInside && s.storage != Storage::SkyDrive && action == RowAction::Rename;
                // True in two cells, the swipe and the ticked delete of such a folder on the
                // device. The 67 cells where neither flag holds expect the text saying the item
                // changed since it was listed.
                const bool newerStaysOnDevice = c.change == Change::FileAddedInside && s.storage == Storage::Device &&
                                                action != RowAction::Rename;
                const auto notice = ui().visibleAlert();
                if (chosenFolderStillTheOne) {
                    EXPECT_FALSE(notice) << trace;
                    EXPECT_FALSE(other.find(folder, name)) << trace;
                    if (action == RowAction::Rename) {
                        EXPECT_TRUE(other.find(folder, typed)) << trace;
                    }
                } else {
                    ASSERT_TRUE(notice) << trace;
                    EXPECT_EQ(notice->message,
                              newerStaysOnDevice
                                  ? "\"" + name + "\" was not wholly deleted: what was saved in it after it was listed stays there (\"" +
                                        name + "/" + OtherDevice::kInside + "\")."
                                  : changedSinceListedText(name, action == RowAction::Rename ? "renamed" : "deleted"))
                        << trace;
                    // Both forms are checked because a rename that went through would give a
                    // folder the bare name and a file the name with .txt.
                    EXPECT_FALSE(other.find(folder, typed) || other.find(folder, typed + ".txt")) << trace;
                    // The message is dismissed so that the next cell's look for an alert cannot
                    // find this one.
                    ASSERT_TRUE(ui().pressAlertButton("OK"));
                    env.runUntilIdle();
                    const auto now = other.find(folder, name);
                    switch (c.change) {
                        case Change::Edited:
                            // A file with no content to read gives an empty text through value_or,
                            // so its loss is reported as a failed check.
                            EXPECT_NE(other.contentOf(folder, name).value_or("").find(OtherDevice::kEditedBytes),
                                      std::string::npos) << trace;
                            break;
                        case Change::ReplacedByOtherKind:
                            ASSERT_TRUE(now) << trace;
                            EXPECT_NE(now->isFolder, c.isFolder) << trace;
                            break;
                        case Change::MovedAway: {
                            // The moved item keeps its name inside the kAway folder, which lies in
                            // the same Box.
                            const auto away = other.find(folder, OtherDevice::kAway);
                            ASSERT_TRUE(away) << trace;
                            EXPECT_TRUE(other.find(OtherDevice::folderOf(StorageRequests::listedItem(folder, *away)), name)) << trace;
                            break;
                        }
                        // There is no item left to inspect. The comparison of the rows with the
                        // storage below still covers this case.
                        case Change::Deleted: break;
                        case Change::MadeAgain:
                            ASSERT_TRUE(now) << trace;
                            EXPECT_EQ(now->isFolder, c.isFolder) << trace;
                            break;
                        case Change::FileAddedInside:
                            ASSERT_TRUE(now) << trace;
                            EXPECT_TRUE(other.find(OtherDevice::folderOf(StorageRequests::listedItem(folder, *now)),
                                                   OtherDevice::kInside)) << trace;
                            break;
                    }
                }
                // The folder is listed again: the rows show what the storage holds now.
                EXPECT_EQ(listed(name), other.find(folder, name).has_value()) << trace;
                EXPECT_FALSE(shown()->isDeleteRunning()) << trace;
            }
        }
    }
}

// A device entry whose name Linux allows but no plain path takes can only come from outside. It is
// still that file, by its own bytes, at the root and at a level: a tap previews it, a long press renames
// it (the new name typed must be a plain one that stays in the folder), and a swipe deletes it.
TEST_F(ListedRowFaultTableTest, ADeviceEntryWithANameNoPathTakesIsPreviewedRenamedAndDeletedByItsOwnBytes) {
    // A backslash, a control character, and a lone byte that is not valid UTF-8.
    const std::vector<std::string> names = {"back\\slash.txt", "bell\x07.txt", std::string("latin\xe9.txt")};
    std::filesystem::create_directories(documents() / "Box");
    int serial = 0;
    for (const auto& name : names) {
        // The row shows the name with its unreadable bytes spelled out.
        const std::string shownName = platform::foundation::displayableName(name);
        const std::string trace = shownName;
        // The root comes first and the level second on purpose. The root's copy is removed at the
        // end of its pass, while the one in Box stays, with Box on screen, for the refusals and
        // the rename that follow.
        for (const bool atRoot : {true, false}) {
            const std::filesystem::path folder = atRoot ? documents() : documents() / "Box";
            writeFile(folder / name, "from outside");
            show("fromLocalDevice");
            if (!atRoot) {
                ASSERT_TRUE(ui().tapRow(rowTitle("Box"))) << trace;
                env.runUntilIdle();
            }
            ASSERT_TRUE(listed(shownName)) << trace;
            // Forgets earlier previews, so the count of one below belongs to this tap alone.
            previews->shown.clear();
            ASSERT_TRUE(ui().tapRow(rowTitle(shownName))) << trace;
            env.runUntilIdle();
            // The streamed part runs only when the check fails, so the alert is dereferenced only
            // when there is one.
            EXPECT_FALSE(ui().visibleAlert()) << trace << ": " << ui().visibleAlert()->message;
            ASSERT_EQ(previews->shown.size(), 1u) << trace << (atRoot ? " at the root" : " at a level");
            EXPECT_EQ(previews->shown[0].path, folder / name) << trace;
            EXPECT_EQ(previews->shown[0].content, "from outside") << trace;
            if (atRoot) std::filesystem::remove(folder / name);
        }

        // A new name that would leave the folder, or name no item, is refused, and the file stays.
        const std::pair<std::string, std::string> refusedNames[] = {
            {"../escaped", "A name cannot contain \"/\" or \"\\\"."},
            {"in/side", "A name cannot contain \"/\" or \"\\\"."},
            {"..", "\".\" and \"..\" cannot be used as names: they stand for folders."},
        };
        for (const auto& [typed, why] : refusedNames) {
            ASSERT_TRUE(ui().longPressRow(rowTitle(shownName))) << trace;
            env.runUntilIdle();
            ASSERT_TRUE(ui().typeIntoAlertField(typed)) << trace;
            ASSERT_TRUE(ui().pressAlertButton("Rename")) << trace;
            env.runUntilIdle();
            const auto refusal = ui().visibleAlert();
            ASSERT_TRUE(refusal) << trace << ": " << typed << " was taken";
            EXPECT_EQ(refusal->message, why) << trace;
            ASSERT_TRUE(ui().pressAlertButton("OK"));
            env.runUntilIdle();
            EXPECT_TRUE(std::filesystem::exists(documents() / "Box" / name)) << trace;
            // This is where "../escaped" typed in Box would land, with the file's extension added.
            EXPECT_FALSE(std::filesystem::exists(documents() / "escaped.txt")) << trace;
        }
        // A new number for each name keeps the renamed files, which stay in Box, from colliding:
        // plain1.txt, plain2.txt, plain3.txt.
        const std::string typed = "plain" + std::to_string(++serial);
        ASSERT_TRUE(ui().longPressRow(rowTitle(shownName))) << trace;
        env.runUntilIdle();
        ASSERT_TRUE(ui().typeIntoAlertField(typed)) << trace;
        ASSERT_TRUE(ui().pressAlertButton("Rename")) << trace;
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert()) << trace << ": " << ui().visibleAlert()->message;
        EXPECT_FALSE(std::filesystem::exists(documents() / "Box" / name)) << trace;
        EXPECT_EQ(readFile(documents() / "Box" / (typed + ".txt")), "from outside") << trace;
        EXPECT_TRUE(listed(typed + ".txt")) << trace;

        // The rename took the odd name away, so the file is written again, and the folder is
        // opened afresh to give the swipe a row.
        writeFile(documents() / "Box" / name, "from outside");
        show("fromLocalDevice");
        ASSERT_TRUE(ui().tapRow(rowTitle("Box"))) << trace;
        env.runUntilIdle();
        ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(shownName))) << trace;
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert()) << trace;
        EXPECT_FALSE(std::filesystem::exists(documents() / "Box" / name)) << trace;
        EXPECT_FALSE(listed(shownName)) << trace;
    }
}

}  // namespace
}  // namespace velt::testing
