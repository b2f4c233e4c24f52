#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "state/MovedSourceJournal.h"
#include "actions/MovedSourceTexts.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

// A folder replace: the destination storage, where the new folder comes from, and the request that
// carries it there (held while another device acts; empty where nothing is held).
struct FolderReplaceWay {
    Storage destination;
    Storage source;
    const char* carries;
};

constexpr FolderReplaceWay kFolderReplaceWays[] = {
    {Storage::Device, Storage::Dropbox, "files/download"},
    {Storage::Device, Storage::Device, ""},
    {Storage::Dropbox, Storage::Device, "files/upload"},
    {Storage::Dropbox, Storage::GoogleDrive, "files/upload"},
    {Storage::Dropbox, Storage::Dropbox, ""},
    {Storage::SkyDrive, Storage::Device, "/content"},
    {Storage::GoogleDrive, Storage::Device, "/upload/drive/v3/files"},
    {Storage::GoogleDrive, Storage::GoogleDrive, ""},
};

// What another device does to the old folder after the person's listing.
enum class SavedMeanwhile { Nothing, IntoTheFolder, IntoASubfolder, EditsAFileInIt };
// When: before "YES", while the new folder is on its way, or once it is whole and the finish puts it
// in the old one's place and removes the old one.
enum class SaveMoment { BeforeYes, WhileSending, DuringTheFinish };

const char* savedMeanwhileName(SavedMeanwhile saved) {
    switch (saved) {
        case SavedMeanwhile::Nothing: return "nothing saved";
        case SavedMeanwhile::IntoTheFolder: return "a file saved into it";
        case SavedMeanwhile::IntoASubfolder: return "a file saved into its subfolder";
        case SavedMeanwhile::EditsAFileInIt: return "a file in it saved over";
    }
    return "";
}

const char* saveMomentName(SaveMoment when) {
    switch (when) {
        case SaveMoment::BeforeYes: return " before YES";
        case SaveMoment::WhileSending: return " while sending";
        case SaveMoment::DuringTheFinish: return " during the finish";
    }
    return "";
}

// The cells a way has. SkyDrive's refusals of a replace whose old folder changed before its finish
// are ReplaceVersionTableTest's, so only the finish is its cell here. The device's finish makes no
// request: nothing another device does can fall between the new folder's arrival and the old one's
// removal but within the walk of the old tree itself (each entry's stamps read just before it goes:
// the README names that window), so it has no finish cell. The old tree is read by one walk whatever
// its depth, and a file saved over is told apart in that walk as a file added is: a file saved over
// is had before YES and as the finish begins (which reads the tree anew), a subfolder before YES and
// while sending.
bool hasCell(const FolderReplaceWay& way, SavedMeanwhile saved, SaveMoment when) {
    if (saved == SavedMeanwhile::Nothing) return when == SaveMoment::BeforeYes && way.destination != Storage::SkyDrive;
    if (way.destination == Storage::SkyDrive && when != SaveMoment::DuringTheFinish) return false;
    switch (when) {
        case SaveMoment::BeforeYes: return true;
        case SaveMoment::WhileSending: return *way.carries && saved != SavedMeanwhile::EditsAFileInIt;
        case SaveMoment::DuringTheFinish: return way.destination != Storage::Device && saved != SavedMeanwhile::IntoASubfolder;
    }
    return false;
}

constexpr const char* kSavedByTheOther = "saved by another device";

class FolderReplaceNewerContentTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldTree{{"old.txt", "the old tree"}, {"sub/old2.txt", "the old subfolder"}};
    const std::vector<Node> freshTree{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(3000)}};

    // Into the old folder, under its name or, once it has stepped aside for the new one, under its
    // scratch name.
    void saveInto(const Place& to, SavedMeanwhile saved) {
        if (saved == SavedMeanwhile::Nothing) return;
        const auto pending = ReplaceJournal::pending();
        const bool aside = pending.size() == 1 && folderAt(to, pending.front().asideName());
        const std::string old = aside ? pending.front().asideName() : "one";
        const auto folder = folderAt(to, saved == SavedMeanwhile::IntoASubfolder ? old + "/sub" : old);
        ASSERT_TRUE(folder);
        if (saved == SavedMeanwhile::EditsAFileInIt) {
            // A new version of a file the person listed, saved over it in place.
            return OtherDevice(env).make(listedNow({folder->storage, folder->ref}, "old.txt"), Change::Edited);
        }
        putFileIn(*folder, "theirs.txt", kSavedByTheOther);
    }
    // Every answer from now on held a second, so that the run can be let go one answer at a time.
    void holdEachAnswerASecond() { emulator->faults().delayNext("", 100000, 1); }
    // Lets the run go one answer at a time until its finish has begun: the new folder is whole, and its
    // record says so; the answers after are no longer held.
    void runUntilTheFinishBegins() {
        for (int answers = 0; answers < 500; ++answers) {
            const auto pending = ReplaceJournal::pending();
            if (pending.size() == 1 && pending.front().step == ReplaceRecord::Step::Complete) break;
            env.advanceBy(1);
        }
        emulator->faults().clear();
        const auto pending = ReplaceJournal::pending();
        ASSERT_TRUE(pending.size() == 1 && pending.front().step == ReplaceRecord::Step::Complete) << "the finish never began";
    }
    bool holdsFreshTree(const Place& to) {
        for (const auto& node : freshTree)
            if (fileAt(to, "one/" + node.path) != node.bytes) return false;
        return true;
    }
    bool holdsWhatWasSaved(const Place& to, const std::string& folder, SavedMeanwhile saved) {
        if (saved == SavedMeanwhile::EditsAFileInIt)
            return fileAt(to, folder + "/old.txt").value_or("").find(OtherDevice::kEditedBytes) != std::string::npos;
        return fileAt(to, folder + (saved == SavedMeanwhile::IntoTheFolder ? "/theirs.txt" : "/sub/theirs.txt")) == kSavedByTheOther;
    }
    // SkyDrive's old folder, changed before the finish set it aside, is not replaced: it stays under
    // its name as the other device left it, and nothing of the new one is left beside it.
    void expectRefusedAsChanged(const Place& to, SavedMeanwhile saved, const std::string& told, bool move) {
        std::vector<std::string> names{"one"};
        if (move) names.push_back("one (old)");
        EXPECT_EQ(namesIn(to), names) << "something of the replace was left beside the old folder";
        EXPECT_TRUE(holdsWhatWasSaved(to, "one", saved)) << "what the other device saved is gone";
        EXPECT_EQ(fileAt(to, "one/old.txt").has_value(), true) << "the old folder was not kept whole";
        EXPECT_NE(told.find("\"one\": This folder was changed on SkyDrive after the folder was listed, so it was not replaced."),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("successfully"), std::string::npos) << told;
    }
};

// Every folder replace way (from the device, from another cloud, within one storage; copy and move)
// into each storage, with another device saving a file into the old folder or its subfolder, or
// saving over a file in it, after the listing: before YES, while the new folder is on its way, or
// once the new folder is whole and the finish is putting it in the old one's place. The new folder
// takes the name whole, the old one is kept as "one (old)" (as "one (old 2)" where the first is held:
// so in every move), holding what the other device saved, the person is told that name, and nothing
// of the replace is left for the next start. With nothing saved, the old folder goes. SkyDrive,
// whose folder version moves with what the folder holds, refuses the replace instead, also when the
// old folder changed as the finish began (before that, ReplaceVersionTableTest): the old folder
// stays under its name as the other device left it, and the person reads why.
TEST_F(FolderReplaceNewerContentTest, AnOldFolderHoldingWhatAnotherDeviceSavedAfterTheListingIsKeptAndNamed) {
    int n = 0;
    for (const FolderReplaceWay& way : kFolderReplaceWays) {
        for (const bool move : {false, true}) {
            for (const SavedMeanwhile saved : {SavedMeanwhile::Nothing, SavedMeanwhile::IntoTheFolder, SavedMeanwhile::IntoASubfolder,
                                               SavedMeanwhile::EditsAFileInIt}) {
                for (const SaveMoment when : {SaveMoment::BeforeYes, SaveMoment::WhileSending, SaveMoment::DuringTheFinish}) {
                    if (!hasCell(way, saved, when)) continue;
                    const TableCell cell(*this);
                    SCOPED_TRACE(std::string(storageTitle(way.source)) + " -> " + std::string(storageTitle(way.destination)) +
                                 (move ? " move, " : " copy, ") + savedMeanwhileName(saved) + saveMomentName(when));
                    const std::string tag = std::to_string(++n);
                    const Place from = makeFolderIn(root(way.source), "src" + tag);
                    const Place to = makeFolderIn(root(way.destination), "dst" + tag);
                    putTreeIn(to, "one", oldTree);
                    const bool oldNameHeld = move && saved != SavedMeanwhile::Nothing;
                    if (oldNameHeld) putFileIn(to, "one (old)", "held already");
                    TransferHandOver handOver;
                    handOver.source = way.source;
                    handOver.sourceFolder = from.ref;
                    handOver.isForMoveOperation = move;
                    handOver.items.push_back(putTreeIn(from, "one", freshTree));
                    // The person lists the destination a second after its folders were saved there.
                    env.advanceBy(1);
                    open(handOver);
                    browseTo(way.destination, {"dst" + tag});
                    env.advanceBy(1);

                    if (when == SaveMoment::BeforeYes) saveInto(to, saved);
                    if (when == SaveMoment::WhileSending) emulator->faults().delayNext(way.carries, 1, 30);
                    ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                    if (when == SaveMoment::DuringTheFinish) holdEachAnswerASecond();
                    ASSERT_TRUE(ui().pressAlertButton("YES"));
                    if (when == SaveMoment::WhileSending) {
                        env.advanceBy(1);
                        saveInto(to, saved);
                    }
                    if (when == SaveMoment::DuringTheFinish) {
                        runUntilTheFinishBegins();
                        saveInto(to, saved);
                    }
                    env.advanceBy(300);
                    env.runUntilIdle();
                    emulator->faults().clear();
                    const std::string told = dismissAlerts();

                    if (way.destination == Storage::SkyDrive) {
                        expectRefusedAsChanged(to, saved, told, move);
                        EXPECT_TRUE(!move || holdsFreshTree(from)) << "the refused move's source went";
                        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for the next start";
                        EXPECT_FALSE(screen->isRunning());
                        continue;
                    }
                    EXPECT_TRUE(holdsFreshTree(to)) << "the new folder does not stand whole under its name";
                    std::optional<std::string> kept;
                    for (const auto& name : namesIn(to)) {
                        if (name != "one" && !(oldNameHeld && name == "one (old)")) kept = name;
                    }
                    if (oldNameHeld) { EXPECT_EQ(fileAt(to, "one (old)"), "held already"); }
                    if (saved == SavedMeanwhile::Nothing) {
                        EXPECT_FALSE(kept) << *kept << " was left beside the new folder";
                    } else if (!kept) {
                        ADD_FAILURE() << "the old folder went with what another device saved into it";
                    } else {
                        EXPECT_EQ(*kept, oldNameHeld ? "one (old 2)" : "one (old)");
                        EXPECT_TRUE(holdsWhatWasSaved(to, *kept, saved)) << "what the other device saved is gone";
                        // The device keeps of the old folder only what came after the listing; a cloud keeps it whole.
                        const std::string keptWhat = way.destination == Storage::Device
                                                         ? "; of the old one, only what was saved in it after it was listed was kept"
                                                         : ", but the old one held what was saved in it after it was listed, so it was kept";
                        EXPECT_NE(told.find("\"one\" on " + std::string(placeName(way.destination)) + " was replaced" + keptWhat +
                                            " as \"" + *kept + "\"."),
                                  std::string::npos)
                            << told;
                    }
                    if (move) {
                        EXPECT_FALSE(folderAt(from, "one")) << "the moved folder's source stayed";
                    }
                    EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for the next start";
                    EXPECT_FALSE(screen->isRunning());
                }
            }
        }
    }
}

// A move whose replace kept the old folder beside the new one, stopped before its source had gone: the
// run's answer never came, so the next start names the kept folder as that answer would have, after
// where the moved folder is.
TEST_F(FolderReplaceNewerContentTest, AMoveStoppedOnceItsReplaceKeptTheOldFolderNamesItAtTheNextStart) {
    const Place from = makeFolderIn(root(Storage::Dropbox), "src");
    const Place to = makeFolderIn(root(Storage::Device), "dst");
    putTreeIn(to, "one", oldTree);
    TransferHandOver handOver;
    handOver.source = Storage::Dropbox;
    handOver.sourceFolder = from.ref;
    handOver.isForMoveOperation = true;
    handOver.items.push_back(putTreeIn(from, "one", freshTree));
    env.advanceBy(1);
    open(handOver);
    browseTo(Storage::Device, {"dst"});
    env.advanceBy(1);
    saveInto(to, SavedMeanwhile::IntoTheFolder);
    // The source's first removal is taken up, and its answer never comes: the program stops there.
    emulator->faults().delayNext("files/delete", 1, kStoppedRunHeld);
    ASSERT_TRUE(ui().tapButton("Move Here"));
    ASSERT_TRUE(ui().pressAlertButton("YES"));
    env.advanceBy(300);
    env.runUntilIdle();
    ASSERT_EQ(MovedSourceJournal::pending().size(), 1u) << "the run did not stop while its source went";

    const std::vector<std::string> told = settleAtNextStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Moving \"one\" to the device was stopped after it had arrived whole; some of it is still in its old "
                       "place on Dropbox, as a copy. \"one\" on the device was replaced; of the old one, only what was saved "
                       "in it after it was listed was kept as \"one (old)\".");
    EXPECT_TRUE(holdsWhatWasSaved(to, "one (old)", SavedMeanwhile::IntoTheFolder));
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

}  // namespace
}  // namespace velt::testing
