#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"

namespace velt::testing {
namespace {

constexpr Storage kLongNameStorages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};

// As long as a name may be: 85 characters of a CJK script, 255 bytes.
std::string longestName() {
    std::string name;
    for (int i = 0; i < 85; ++i) name += "\u540d";
    return name;
}

using LongNameTransferTest = FolderCopyScreenFixture;

// A file and a folder with the longest name there is, copied and moved between every pair of
// storages, into a folder where the name is free and over an item of that name (replaced): each
// arrives whole under its name, the old one goes, a move takes its source, nothing of the replace
// (its scratch items, its record) is left, and nothing is said but a move's success.
TEST_F(LongNameTransferTest, TheLongestNameIsCopiedMovedAndReplacedBetweenEveryPair) {
    const std::string name = longestName();
    ASSERT_EQ(name.size(), 255u);
    const std::vector<Node> tree{{"inside.txt", "the new inside"}, {"deep/more.txt", "more"}};
    int cases = 0;
    for (const Storage source : kLongNameStorages) {
        for (const Storage destination : kLongNameStorages) {
            for (const bool isFolder : {false, true}) {
                for (const bool move : {false, true}) {
                    for (const bool replace : {false, true}) {
                        const TableCell cell(*this);
                        const std::string tag = std::to_string(++cases);
                        SCOPED_TRACE(tag + ": " + std::string(storageTitle(source)) + " -> " + std::string(storageTitle(destination)) +
                                     (isFolder ? ", folder" : ", file") + (move ? " move" : " copy") + (replace ? ", replacing" : ""));
                        const Place from = makeFolderIn(root(source), "src" + tag);
                        const Place to = makeFolderIn(root(destination), "dst" + tag);
                        if (replace) {
                            if (isFolder) {
                                putTreeIn(to, name, {{"old.txt", "the old inside"}});
                            } else {
                                putFileIn(to, name, "the old one");
                            }
                        }
                        TransferHandOver handOver;
                        handOver.source = source;
                        handOver.sourceFolder = from.ref;
                        handOver.isForMoveOperation = move;
                        handOver.items.push_back(isFolder ? putTreeIn(from, name, tree) : putFileIn(from, name, "the new one"));
                        open(handOver);
                        browseTo(destination, {"dst" + tag});
                        ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                        if (replace) ASSERT_TRUE(ui().pressAlertButton("YES"));
                        env.advanceBy(300);
                        env.runUntilIdle();

                        EXPECT_EQ(dismissAlerts(), move ? "File successfully moved\n" : "");
                        if (isFolder) {
                            for (const auto& node : tree) EXPECT_EQ(fileAt(to, name + "/" + node.path), node.bytes) << node.path;
                            EXPECT_FALSE(fileAt(to, name + "/old.txt")) << "the old folder's content is left in the new one";
                        } else {
                            EXPECT_EQ(fileAt(to, name), "the new one");
                        }
                        EXPECT_EQ(namesIn(to), std::vector<std::string>{name}) << "something was left beside the item";
                        EXPECT_EQ(namesIn(from).empty(), move) << (move ? "a move kept its source" : "a copy took its source");
                        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace's record was left";
                        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
                        EXPECT_FALSE(screen->isRunning());
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 128);
}

}  // namespace
}  // namespace velt::testing
