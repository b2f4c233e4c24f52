#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "actions/MovedSourceTexts.h"
#include "state/ReplaceJournal.h"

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
    {Storage::GoogleDrive, Storage::Device, "/upload/drive/v3/files"},
    {Storage::GoogleDrive, Storage::GoogleDrive, ""},
};

// What another device saves into the old folder after the person's listing.
enum class SavedMeanwhile { Nothing, IntoTheFolder, IntoASubfolder };
enum class SaveMoment { BeforeYes, WhileSending };

const char* savedMeanwhileName(SavedMeanwhile saved) {
    switch (saved) {
        case SavedMeanwhile::Nothing: return "nothing saved";
        case SavedMeanwhile::IntoTheFolder: return "a file saved into it";
        case SavedMeanwhile::IntoASubfolder: return "a file saved into its subfolder";
    }
    return "";
}

constexpr const char* kSavedByTheOther = "saved by another device";

class FolderReplaceNewerContentTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldTree{{"old.txt", "the old tree"}, {"sub/old2.txt", "the old subfolder"}};
    const std::vector<Node> freshTree{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(3000)}};

    void saveInto(const Place& to, SavedMeanwhile saved) {
        if (saved == SavedMeanwhile::Nothing) return;
        const auto folder = folderAt(to, saved == SavedMeanwhile::IntoTheFolder ? "one" : "one/sub");
        ASSERT_TRUE(folder);
        putFileIn(*folder, "theirs.txt", kSavedByTheOther);
    }
    bool holdsFreshTree(const Place& to) {
        for (const auto& node : freshTree)
            if (fileAt(to, "one/" + node.path) != node.bytes) return false;
        return true;
    }
};

// Every folder replace way (from the device, from another cloud, within one storage; copy and move)
// into the device, Dropbox and Google Drive, with another device saving a file into the old folder or
// its subfolder after the listing, before YES or while the new folder is on its way: the new folder
// takes the name whole, the old one is kept as "one (old)" (as "one (old 2)" where the first is held:
// so in every move), holding the file the other device saved, the person is told that name, and
// nothing of the replace is left for the next start. With nothing saved, the old folder goes.
// (SkyDrive refuses such a replace outright: ReplaceVersionTableTest.)
TEST_F(FolderReplaceNewerContentTest, AnOldFolderHoldingWhatAnotherDeviceSavedAfterTheListingIsKeptAndNamed) {
    int n = 0;
    for (const FolderReplaceWay& way : kFolderReplaceWays) {
        for (const bool move : {false, true}) {
            for (const SavedMeanwhile saved : {SavedMeanwhile::Nothing, SavedMeanwhile::IntoTheFolder, SavedMeanwhile::IntoASubfolder}) {
                for (const SaveMoment when : {SaveMoment::BeforeYes, SaveMoment::WhileSending}) {
                    if (when == SaveMoment::WhileSending && (saved == SavedMeanwhile::Nothing || std::string(way.carries).empty())) continue;
                    SCOPED_TRACE(std::string(storageTitle(way.source)) + " -> " + std::string(storageTitle(way.destination)) +
                                 (move ? " move, " : " copy, ") + savedMeanwhileName(saved) +
                                 (when == SaveMoment::BeforeYes ? " before YES" : " while sending"));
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
                    ASSERT_TRUE(ui().pressAlertButton("YES"));
                    if (when == SaveMoment::WhileSending) {
                        env.advanceBy(1);
                        saveInto(to, saved);
                    }
                    env.advanceBy(300);
                    env.runUntilIdle();
                    emulator->faults().clear();
                    const std::string told = dismissAlerts();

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
                        const std::string theirs = saved == SavedMeanwhile::IntoTheFolder ? "/theirs.txt" : "/sub/theirs.txt";
                        EXPECT_EQ(fileAt(to, *kept + theirs), kSavedByTheOther);
                        EXPECT_NE(told.find("\"one\" on " + std::string(placeName(way.destination)) +
                                            " was replaced, but the old one held what was saved in it after it was listed, "
                                            "so it was kept as \"" + *kept + "\"."),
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

}  // namespace
}  // namespace velt::testing
