#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "services/SyncAsideJournal.h"

namespace velt::testing {
namespace {

class SyncAsideTransferTest : public FolderCopyScreenFixture {};

// A Dropbox folder holding a folder the sync holds aside to delete ("Album", deleted on a synced device, and
// a file another device saved into it meanwhile), as its record names it, and a person's folder of such a
// name that no record names: copied or moved to another storage, the person gets what the list shows them,
// their own folder with it, and a move leaves the folder aside where the sync will settle it.
TEST_F(SyncAsideTransferTest, ACopyOfAFolderLeavesOutWhatTheSyncHoldsAsideInIt) {
    struct Case {
        const char* what;
        bool move;
        Storage destination;
    };
    int n = 0;
    for (const Case& c : {Case{"a copy to the device", false, Storage::Device}, Case{"a copy to SkyDrive", false, Storage::SkyDrive},
                          Case{"a move to Google Drive", true, Storage::GoogleDrive}}) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Dropbox), "src" + tag);
        const Place to = makeFolderIn(root(c.destination), "dst" + tag);
        TransferItem item = putTreeIn(from, "Trip", {{"a.txt", "a"},
                                                     {".sync deleting Album/new.jpg", "saved meanwhile"},
                                                     {".sync deleting Mine/mine.txt", "the person's"}});
        const std::string trip = "/src" + tag + "/Trip";
        ASSERT_TRUE(SyncAsideJournal::record({SyncAsideJournal::freshTag(), trip, trip + "/Album", trip + "/.sync deleting Album"}).ok());
        TransferHandOver handOver = moveOutOf(from);
        handOver.isForMoveOperation = c.move;
        handOver.items.push_back(std::move(item));
        open(handOver);
        browseTo(c.destination, {"dst" + tag});
        ASSERT_TRUE(ui().tapButton(c.move ? "Move Here" : "Copy Here"));
        env.runUntilIdle();
        const std::string told = dismissAlerts();

        const auto copied = folderAt(to, "Trip");
        ASSERT_TRUE(copied);
        EXPECT_EQ(namesIn(*copied), (std::vector<std::string>{".sync deleting Mine", "a.txt"}));
        EXPECT_EQ(fileAt(to, "Trip/.sync deleting Mine/mine.txt"), "the person's");
        EXPECT_EQ(fileAt(from, "Trip/.sync deleting Album/new.jpg"), "saved meanwhile") << "left where the sync holds it";
        EXPECT_EQ(told.find(".sync deleting Album"), std::string::npos) << told;
    }
}

}  // namespace
}  // namespace velt::testing
