#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"

namespace velt::testing {
namespace {

class LeftOutEntriesTransferTest : public FolderCopyScreenFixture {
protected:
    static constexpr const char* kNotCopiedHead = "These items were not copied because they cannot be copied here:\n";

    // Opens the screen with the folder `item` of `from` and copies or moves it into `folder` of
    // `destination`, agreeing to replace the folder of its name there when asked.
    void transfer(const Place& from, TransferItem item, bool move, Storage destination, const std::string& folder,
                  bool replacing = false) {
        TransferHandOver handOver = moveOutOf(from);
        handOver.isForMoveOperation = move;
        handOver.items.push_back(std::move(item));
        open(handOver);
        browseTo(destination, {folder});
        ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
        if (replacing) {
            ASSERT_TRUE(ui().pressAlertButton("YES"));
        }
    }
};

// An entry a Dropbox folder's listing leaves out is there all the same. A copy of the folder that
// skipped it in silence would report done, and a move would then remove the source with it; a folder
// it replaces would be lost for one that is not whole.
TEST_F(LeftOutEntriesTransferTest, ACopyNamesWhatItCouldNotBringAndAMoveLeavesItsSource) {
    const std::vector<Node> tree{{"a1.txt", "one"}, {"deep/d.bin", "deep"}, {"deep/odd.bin", "odd"}};
    struct Case {
        const char* what;
        bool move;
        Storage destination;
        std::string fields;  // of deep/odd.bin's record in its folder's listing
        std::string line;    // with the folder's Dropbox path in place of "@"
        bool replacesOld = false;
    };
    const std::vector<Case> cases = {
        {"a copy to the device, a size no file has", false, Storage::Device, R"({"size": -1})",
         "\"@/deep/odd.bin\": on Dropbox, listed as \"odd.bin\" with a size no file has"},
        {"a move to the device, no path", true, Storage::Device, R"({"path_display": null, "path_lower": null})",
         "\"@/deep/odd.bin\": on Dropbox, listed as \"odd.bin\" without a path"},
        {"a move to SkyDrive, nothing to name it", true, Storage::SkyDrive,
         R"({"path_display": null, "path_lower": null, "name": null})",
         "an entry in \"@/deep\": on Dropbox, listed as an entry without a name"},
        {"a move replacing a folder on the device", true, Storage::Device, R"({"size": -1})",
         "\"@/deep/odd.bin\": on Dropbox, listed as \"odd.bin\" with a size no file has", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "l" + std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Dropbox), "src" + tag);
        const Place to = makeFolderIn(root(c.destination), "dst" + tag);
        const std::string top = "/src" + tag + "/alpha";
        TransferItem item = putTreeIn(from, "alpha", tree);
        if (c.replacesOld) putTreeIn(to, "alpha", {{"old.txt", "old"}});
        dropbox->listWithFields(top + "/deep/odd.bin", c.fields);
        transfer(from, item, c.move, c.destination, "dst" + tag, c.replacesOld);
        env.runUntilIdle();
        dropbox->listWithFields(top + "/deep/odd.bin", "{}");

        EXPECT_FALSE(screen->isRunning());
        if (c.replacesOld) {
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"alpha"});
            EXPECT_EQ(fileAt(to, "alpha/old.txt"), "old");
            EXPECT_FALSE(fileAt(to, "alpha/a1.txt"));
        } else {
            EXPECT_EQ(fileAt(to, "alpha/a1.txt"), "one");
            EXPECT_EQ(fileAt(to, "alpha/deep/d.bin"), "deep");
            EXPECT_FALSE(fileAt(to, "alpha/deep/odd.bin"));
        }
        for (const auto& node : tree) EXPECT_EQ(fileAt(from, "alpha/" + node.path), node.bytes) << "the source stays whole";
        std::string line = c.line;
        line.replace(line.find('@'), 1, top);
        std::string expected = kNotCopiedHead + line + "\n";
        if (c.replacesOld)
            expected += "The old \"alpha\" was kept, as the new one is not complete.\n";
        else if (c.move)
            expected += "\"alpha\" was copied to " + std::string(storageTitle(c.destination)) +
                        ", but its source was not removed: some items in it cannot be copied there.\n";
        EXPECT_EQ(dismissAlerts(), expected) << "and no word of a move or copy done";
    }
}

// An entry the listing leaves out may come into a folder while it is moved: the folder holding it is
// not empty, and stays with it.
TEST_F(LeftOutEntriesTransferTest, AMovedFolderStaysWhenAnEntryItsListingLeavesOutCameInMeanwhile) {
    const Place from = makeFolderIn(root(Storage::Dropbox), "srcLate");
    const Place to = makeFolderIn(root(Storage::Device), "dstLate");
    TransferItem item = putTreeIn(from, "alpha", {{"a1.txt", "one"}, {"deep/d.bin", "deep"}});
    emulator->faults().delayNext("files/download", 1, 30);
    transfer(from, item, true, Storage::Device, "dstLate");
    env.advanceBy(1);
    ASSERT_TRUE(screen->isRunning());
    putDropboxFile("/srcLate/alpha/deep/late.bin", "late");
    dropbox->listWithFields("/srcLate/alpha/deep/late.bin", R"({"size": 1.5})");
    env.advanceBy(300);
    env.runUntilIdle();
    emulator->faults().clear();
    dropbox->listWithFields("/srcLate/alpha/deep/late.bin", "{}");

    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(fileAt(to, "alpha/a1.txt"), "one");
    EXPECT_EQ(fileAt(to, "alpha/deep/d.bin"), "deep");
    EXPECT_EQ(fileAt(from, "alpha/deep/late.bin"), "late");
    EXPECT_FALSE(fileAt(from, "alpha/a1.txt")) << "what was copied goes";
    // Not "File successfully moved": part of its source stayed.
    EXPECT_EQ(dismissAlerts(),
              "\"alpha\" was copied; these stayed in Dropbox, as they could not be removed or came in while it was "
              "copied: \"deep\".\n");
}

}  // namespace
}  // namespace velt::testing
