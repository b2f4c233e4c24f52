#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "FolderCopyScreenFixture.h"
#include "actions/StorageRequests.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

// Each storage as a replace's destination, with a source in another storage (so that the new item is
// sent, and its request can be held while another device acts), and the request that carries it.
struct SentInto {
    Storage storage;
    Storage source;
    const char* carries;
};

constexpr SentInto kSentInto[] = {
    {Storage::Device, Storage::Dropbox, "files/download"},
    {Storage::Dropbox, Storage::Device, "files/upload"},
    {Storage::SkyDrive, Storage::Device, "/content"},
    {Storage::GoogleDrive, Storage::Device, "/upload/drive/v3/files"},
};

// Where SkyDrive and Google Drive take a file under a scratch name first.
constexpr Storage kScratchStorages[] = {Storage::SkyDrive, Storage::GoogleDrive};

// What another device does to the item the person agreed to replace, beyond OtherDevice's own changes.
// A folder is edited by a file added inside it or by a file in it saved over.
enum class Act { Edited, FileInsideSavedOver, ReplacedByOtherKind, MovedAway, RenamedWithANewItemAtItsName };
// When: after the listing and before "YES", or while the new item is on its way.
enum class When { BeforeYes, WhileSending };

std::string actName(Act act) {
    switch (act) {
        case Act::Edited: return "edited";
        case Act::FileInsideSavedOver: return "a file in it saved over";
        case Act::ReplacedByOtherKind: return "replaced by the other kind";
        case Act::MovedAway: return "moved away";
        case Act::RenamedWithANewItemAtItsName: return "renamed, a new item put at its name";
    }
    return {};
}

class ReplaceVersionTableTest : public FolderCopyScreenFixture {
protected:
    const std::string fresh = sampleBytes(20 * 1024);
    const std::vector<Node> freshTree{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(3000)}};
    const std::vector<Node> oldTree{{"old.txt", "the old tree"}};

    // Every item below `folder` but a replace's own scratch items, by its path: a file's size and a
    // hash of its content, or "<folder>".
    std::map<std::string, std::string> snapshot(const Place& folder, const std::string& prefix = {}) {
        std::map<std::string, std::string> seen;
        for (const auto& name : namesIn(folder)) {
            if (prefix.empty() && ReplaceJournal::isScratchName(name)) continue;
            if (const auto inner = folderAt(folder, name)) {
                seen[prefix + name] = "<folder>";
                seen.merge(snapshot(*inner, prefix + name + "/"));
            } else {
                const auto bytes = fileAt(folder, name);
                seen[prefix + name] = bytes ? std::to_string(bytes->size()) + " bytes #" + std::to_string(std::hash<std::string>{}(*bytes))
                                            : "<unreadable>";
            }
        }
        return seen;
    }
    bool holdsFreshItem(const Place& folder, bool isFolder) {
        if (!isFolder) return fileAt(folder, "one") == fresh;
        for (const auto& node : freshTree)
            if (fileAt(folder, "one/" + node.path) != node.bytes) return false;
        return true;
    }
    struct Folders {
        Place from;
        Place to;
    };
    // The old "one.pdf" in a new folder of `storage`, the new one in a new device folder, the screen
    // open on the destination and the copy or move confirmed up to its replace question.
    Folders askToReplaceFile(Storage storage, bool move, const std::string& tag) {
        const Folders folders{makeFolderIn(root(Storage::Device), "src" + tag), makeFolderIn(root(storage), "dst" + tag)};
        putFileIn(folders.to, "one.pdf", "the old one");
        TransferHandOver handOver;
        handOver.source = Storage::Device;
        handOver.sourceFolder = folders.from.ref;
        handOver.isForMoveOperation = move;
        handOver.items.push_back(putFileIn(folders.from, "one.pdf", fresh));
        open(handOver);
        browseTo(storage, {"dst" + tag});
        EXPECT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
        return folders;
    }
    // The request after the first `answered` ones is held for `seconds`.
    void holdAfter(int answered, double seconds) {
        for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
        emulator->faults().delayNext("", 1, seconds);
    }
    void act(const ListedItem& listed, const Place& to, Act what) {
        OtherDevice other(env);
        switch (what) {
            case Act::Edited:
                if (listed.isFolder) return other.make(listed, Change::FileAddedInside);
                return other.make(listed, Change::Edited);
            case Act::FileInsideSavedOver: return other.make(listedNow(OtherDevice::folderOf(listed), "old.txt"), Change::Edited);
            case Act::ReplacedByOtherKind: return other.make(listed, Change::ReplacedByOtherKind);
            case Act::MovedAway: return other.make(listed, Change::MovedAway);
            case Act::RenamedWithANewItemAtItsName:
                other.rename(listed, "renamed");
                if (listed.isFolder) {
                    putTreeIn(to, "one", {{"theirs.txt", "came in at the name"}});
                } else {
                    putFileIn(to, "one", "came in at the name");
                }
                return;
        }
    }
};

// Each storage x a file and a folder replace x copy and move x each change another device makes to
// the old item, after the listing and before "YES" or while the new item is on its way. Whatever the
// other device left is there as it left it, nothing of the replace is left beside it, the person is
// told, and a move keeps its source. Only where the name was left free may the new item stand there,
// whole. A folder's content is a version on SkyDrive alone (its eTag moves with what it holds): a
// file added inside a folder, or one in it saved over, is a change only there (elsewhere the old
// folder is kept beside the new one: FolderReplaceNewerContentTest).
TEST_F(ReplaceVersionTableTest, AnOldItemChangedAfterTheListingIsLeftAsTheOtherDeviceLeftIt) {
    int n = 0;
    for (const auto& destination : kSentInto) {
        for (const bool isFolder : {false, true}) {
            for (const bool move : {false, true}) {
                for (const Act what : {Act::Edited, Act::FileInsideSavedOver, Act::ReplacedByOtherKind, Act::MovedAway,
                                       Act::RenamedWithANewItemAtItsName}) {
                    const bool editsInside = isFolder && (what == Act::Edited || what == Act::FileInsideSavedOver);
                    if (editsInside && destination.storage != Storage::SkyDrive) continue;
                    if (what == Act::FileInsideSavedOver && !isFolder) continue;
                    for (const When when : {When::BeforeYes, When::WhileSending}) {
                        const TableCell cell(*this);
                        SCOPED_TRACE(std::string(storageTitle(destination.source)) + " -> " +
                                     std::string(storageTitle(destination.storage)) + (isFolder ? ", folder" : ", file") +
                                     (move ? " move" : " copy") + ", " + actName(what) +
                                     (when == When::BeforeYes ? " before YES" : " while sending"));
                        const std::string tag = std::to_string(++n);
                        const Place from = makeFolderIn(root(destination.source), "src" + tag);
                        const Place to = makeFolderIn(root(destination.storage), "dst" + tag);
                        if (isFolder) {
                            putTreeIn(to, "one", oldTree);
                        } else {
                            putFileIn(to, "one", "the old one");
                        }
                        TransferHandOver handOver;
                        handOver.source = destination.source;
                        handOver.sourceFolder = from.ref;
                        handOver.isForMoveOperation = move;
                        handOver.items.push_back(isFolder ? putTreeIn(from, "one", freshTree) : putFileIn(from, "one", fresh));
                        open(handOver);
                        browseTo(destination.storage, {"dst" + tag});
                        const ListedItem listed = listedNow({destination.storage, to.ref}, "one");
                        const auto sourceBefore = snapshot(from);

                        // Read right after the change, while the run stands still (before it, or held).
                        std::map<std::string, std::string> leftByTheOther;
                        if (when == When::BeforeYes) {
                            act(listed, to, what);
                            leftByTheOther = snapshot(to);
                        }
                        if (when == When::WhileSending) emulator->faults().delayNext(destination.carries, 1, 30);
                        ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                        ASSERT_TRUE(ui().pressAlertButton("YES"));
                        if (when == When::WhileSending) {
                            env.advanceBy(1);
                            act(listed, to, what);
                            leftByTheOther = snapshot(to);
                        }
                        env.advanceBy(300);
                        env.runUntilIdle();
                        emulator->faults().clear();
                        const std::string told = dismissAlerts();

                        auto now = snapshot(to);
                        const bool nameWasFree = !leftByTheOther.contains("one");
                        const bool arrived = nameWasFree && holdsFreshItem(to, isFolder);
                        if (arrived) std::erase_if(now, [](const auto& item) { return item.first == "one" || item.first.starts_with("one/"); });
                        EXPECT_EQ(now, leftByTheOther) << "what the other device left was touched, or the replace left something";
                        if (!arrived) {
                            EXPECT_FALSE(told.empty()) << "the refused replace was not told";
                            EXPECT_EQ(told.find("successfully"), std::string::npos) << "a refused replace was called done: " << told;
                        }
                        if (!arrived || !move) { EXPECT_EQ(snapshot(from), sourceBefore) << "the source went"; }
                        for (const auto& name : namesIn(to)) {
                            EXPECT_FALSE(ReplaceJournal::isScratchName(name)) << name << " was left";
                        }
                        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for the next start";
                        EXPECT_FALSE(screen->isRunning());
                    }
                }
            }
        }
    }
}

// A file replace into SkyDrive or Google Drive stopped outright before each of its requests in turn,
// the old file then saved over by another device wherever the replace had left it (under its name or
// its scratch name), and the program started again: the other device's version is still there, the
// new file takes the name only where the old one was not changed, and the start says where it is.
TEST_F(ReplaceVersionTableTest, AnOldFileSavedOverAfterAStopIsKeptByTheNextStart) {
    int n = 0;
    for (const Storage storage : kScratchStorages) {
        for (const bool move : {false, true}) {
            bool ranToTheEnd = false;
            bool keptUnderItsName = false;
            bool keptAside = false;
            for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
                SCOPED_TRACE(std::string(storageTitle(storage)) + (move ? " move" : " copy") + ", stopped after " +
                             std::to_string(answered) + " answers");
                const Folders folders = askToReplaceFile(storage, move, std::to_string(++n));
                const Place& from = folders.from;
                const Place& to = folders.to;
                const std::string oldId = listedNow({storage, to.ref}, "one.pdf").id;
                holdAfter(answered, kStoppedRunHeld);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                ranToTheEnd = !screen->isRunning();
                if (ranToTheEnd) {
                    dismissAlerts();
                    break;
                }

                // The old file, wherever the stop left it (gone once the replace removed it).
                std::optional<StorageRequests::Entry> old;
                StorageRequests::create()->list({storage, to.ref}, [&](auto listed) {
                    ASSERT_TRUE(listed.ok());
                    for (const auto& entry : listed.value())
                        if (entry.id == oldId) old = entry;
                });
                env.runUntilIdle();
                if (!old) continue;
                const ListedItem where = StorageRequests::listedItem({storage, to.ref}, *old);
                OtherDevice(env).make(where, Change::Edited);

                const std::vector<std::string> told = settleAtNextStart();

                EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for a later start";
                ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
                const auto names = namesIn(to);
                if (fileAt(to, "one.pdf") == OtherDevice::kEditedBytes) {
                    keptUnderItsName = true;
                    EXPECT_EQ(names, std::vector<std::string>{"one.pdf"}) << "something was left beside the old file";
                } else {
                    keptAside = true;
                    ASSERT_EQ(told.size(), 1u) << "the old file kept aside went unexplained";
                    EXPECT_EQ(fileAt(to, "one.pdf"), fresh) << "neither the other device's version nor the new file has the name";
                    EXPECT_EQ(names, (std::vector<std::string>{"one (old).pdf", "one.pdf"})) << "the old file was not given its own name";
                    EXPECT_EQ(fileAt(to, "one (old).pdf"), OtherDevice::kEditedBytes) << "the other device's version was removed";
                    EXPECT_NE(told[0].find("so the old one was kept beside it as \"one (old).pdf\"."), std::string::npos)
                        << told[0];
                }
                if (fileAt(to, "one.pdf") != fresh) { EXPECT_EQ(fileAt(from, "one.pdf"), fresh) << "a move's source went"; }
                dismissAlerts();
            }
            EXPECT_TRUE(ranToTheEnd) << "the run never ended";
            EXPECT_TRUE(keptUnderItsName && keptAside) << "the stops did not reach both sides of the setting aside";
        }
    }
    // The answers held are let go at last, so that nothing of the runs outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A file replace into SkyDrive or Google Drive, copy and move, with Cancel pressed while each of its
// requests in turn is on its way: the folder holds the old file or the new one under the name and
// nothing beside it (once the next start has taken away what an upload cut off on its way may have
// made), and a Cancel that came once the new one stood in the old one's place says so, and for a
// move that its source was kept.
TEST_F(ReplaceVersionTableTest, ACancelAtEachStepOfAFileReplacePutsTheOldFileBackOrSaysTheNewOneHadArrived) {
    int n = 0;
    for (const Storage storage : kScratchStorages) {
        for (const bool move : {false, true}) {
            bool ranToTheEnd = false;
            bool putBack = false;
            bool hadArrived = false;
            for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
                const TableCell cell(*this);
                SCOPED_TRACE(std::string(storageTitle(storage)) + (move ? " move" : " copy") + ", Cancel after " +
                             std::to_string(answered) + " answers");
                const Folders folders = askToReplaceFile(storage, move, std::to_string(++n));
                const Place& from = folders.from;
                const Place& to = folders.to;
                holdAfter(answered, 30);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(1);
                ranToTheEnd = !screen->isRunning();
                if (!ranToTheEnd) { ASSERT_TRUE(ui().tapButton("Cancel")); }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                const std::string told = dismissAlerts();
                if (ranToTheEnd) break;
                // An upload cut off on its way may yet have made its file: that is the next start's to take away.
                settleAtNextStart();
                dismissAlerts();

                EXPECT_EQ(namesIn(to), std::vector<std::string>{"one.pdf"}) << "something was left beside the file";
                EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for a later start";
                EXPECT_EQ(fileAt(from, "one.pdf"), fresh) << "a cancelled move removed its source";
                if (fileAt(to, "one.pdf") == fresh) {
                    hadArrived = true;
                    EXPECT_NE(told.find("\"one.pdf\" had already replaced the old one"), std::string::npos) << told;
                    if (move) { EXPECT_NE(told.find("Its source \"one.pdf\" was kept on this device."), std::string::npos) << told; }
                } else {
                    putBack = true;
                    EXPECT_EQ(fileAt(to, "one.pdf"), "the old one") << "the old file was not put back whole";
                    EXPECT_EQ(told.find("had already replaced"), std::string::npos) << told;
                }
                EXPECT_FALSE(screen->isRunning());
            }
            EXPECT_TRUE(ranToTheEnd) << "the run never ended";
            EXPECT_TRUE(putBack && hadArrived) << "the Cancels did not reach both sides of the finish";
        }
    }
}

// A folder moved or copied by the service itself over one of its name: once the old folder is aside,
// another device puts a file of that name there, and the service refuses the move or copy. The
// put-back takes nothing under the name for its own: the newcomer stays as it came, the old folder
// stays whole beside it under a free name of its own ("B (old)", or "B (old 2)" where another item holds
// the first in any case), the person is told that name, and the source is untouched.
TEST_F(ReplaceVersionTableTest, APutBackLeavesWhatSomeoneElsePutUnderTheName) {
    int n = 0;
    for (const bool copyOnDropbox : {false, true}) {
        for (const Storage storage : {Storage::Dropbox, Storage::SkyDrive}) {
            if (copyOnDropbox && storage != Storage::Dropbox) continue;
            const bool move = !copyOnDropbox;
            SCOPED_TRACE(std::string(storageTitle(storage)) + (move ? " move" : " copy"));
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(storage), "src" + tag);
            const Place to = makeFolderIn(root(storage), "dst" + tag);
            putTreeIn(to, "B", oldTree);
            // Dropbox holds one item of a name whatever its case: "b (OLD)" holds "B (old)".
            if (copyOnDropbox) putFileIn(to, "b (OLD)", "held already");
            TransferHandOver handOver;
            handOver.source = storage;
            handOver.sourceFolder = from.ref;
            handOver.isForMoveOperation = move;
            handOver.items.push_back(putTreeIn(from, "B", freshTree));
            open(handOver);
            browseTo(storage, {"dst" + tag});
            const auto sourceBefore = snapshot(from);
            // Dropbox sets the old folder aside by a move of its own first; SkyDrive's move reads the
            // source by its identifier just before.
            // Held before the service acts on it.
            if (storage == Storage::SkyDrive) {
                emulator->faults().holdNext(handOver.items[0].listed.address.itemId, 1, 30);
            } else {
                const char* bringsIn = move ? "files/move" : "files/copy";
                if (move) emulator->faults().holdNext(bringsIn, 1, 0);
                emulator->faults().holdNext(bringsIn, 1, 30);
            }
            ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(1);
            ASSERT_TRUE(screen->isRunning());
            ASSERT_EQ(namesIn(to).size(), copyOnDropbox ? 2u : 1u) << "the old folder was not set aside: " << ::testing::PrintToString(namesIn(to));
            putFileIn(to, "B", "came in at the name");
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            const std::string told = dismissAlerts();

            EXPECT_EQ(fileAt(to, "B"), "came in at the name") << "the newcomer was taken for the new folder";
            const std::string keptAs = copyOnDropbox ? "B (old 2)" : "B (old)";
            std::vector<std::string> names{"B", keptAs};
            if (copyOnDropbox) names.push_back("b (OLD)");
            EXPECT_EQ(namesIn(to), names) << "the old folder was not given its own name";
            EXPECT_EQ(fileAt(to, keptAs + "/old.txt"), "the old tree") << "the old folder was not kept whole";
            if (copyOnDropbox) { EXPECT_EQ(fileAt(to, "b (OLD)"), "held already"); }
            EXPECT_NE(told.find("\"B\" on " + std::string(storageTitle(storage)) +
                                " was changed or taken by another item meanwhile, so the old one was kept beside it as \"" +
                                keptAs + "\"."),
                      std::string::npos)
                << told;
            EXPECT_EQ(snapshot(from), sourceBefore) << "the source was touched";
            EXPECT_TRUE(ReplaceJournal::pending().empty());
            EXPECT_FALSE(screen->isRunning());
        }
    }
}

// A file and a folder replaced on Google Drive: the old item reaches the person's trash under its own
// name, not the scratch name it stood under while the new one took its place.
TEST_F(ReplaceVersionTableTest, AReplacedGoogleDriveItemReachesTheTrashUnderItsOwnName) {
    int n = 0;
    for (const bool isFolder : {false, true}) {
        SCOPED_TRACE(isFolder ? "folder" : "file");
        const std::string tag = std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
        const Place to = makeFolderIn(root(Storage::GoogleDrive), "dst" + tag);
        if (isFolder) {
            putTreeIn(to, "one", oldTree);
        } else {
            putFileIn(to, "one", "the old one");
        }
        TransferHandOver handOver;
        handOver.source = Storage::Device;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(isFolder ? putTreeIn(from, "one", freshTree) : putFileIn(from, "one", fresh));
        open(handOver);
        browseTo(Storage::GoogleDrive, {"dst" + tag});
        const std::string oldId = listedNow({Storage::GoogleDrive, to.ref}, "one").id;
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(300);
        env.runUntilIdle();
        EXPECT_EQ(dismissAlerts(), "");
        EXPECT_TRUE(holdsFreshItem(to, isFolder));

        const auto old = runDriveQuery(platform::clouds::gdrive::GDriveQuery::queryForFilesGetWithFileId(oldId));
        ASSERT_TRUE(old.ok());
        EXPECT_TRUE(old.value().file.explicitlyTrashed) << "the old item is not in the trash";
        EXPECT_EQ(old.value().file.title, "one");
    }
}

}  // namespace
}  // namespace velt::testing
