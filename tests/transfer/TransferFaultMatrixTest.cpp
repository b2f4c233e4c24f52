#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace velt::testing {
namespace {

enum class Fault { None, ThrottledThenServed, FailsEveryTry, CutMidBody, CancelledMidway };

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::None: return "no fault";
        case Fault::ThrottledThenServed: return "429 with Retry-After, then served";
        case Fault::FailsEveryTry: return "500 on every try";
        case Fault::CutMidBody: return "connection cut mid-body";
        case Fault::CancelledMidway: return "Cancel in the middle";
    }
    return "";
}

// The name of the fault's test, in the test runner's list.
std::string faultTestName(Fault fault) {
    switch (fault) {
        case Fault::None: return "None";
        case Fault::ThrottledThenServed: return "ThrottledThenServed";
        case Fault::FailsEveryTry: return "FailsEveryTry";
        case Fault::CutMidBody: return "CutMidBody";
        case Fault::CancelledMidway: return "CancelledMidway";
    }
    return {};
}

constexpr Storage kStorages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive,
                                     Storage::GoogleDrive};
constexpr int kRetryAfterSeconds = 7;

// The request that carries the content in a run of this pair: the service's own move or copy within
// one cloud, else the download from a cloud source, else the upload into a cloud destination.
// Where a request names an item, it is the first folder (moves) or the first file item (downloads).
std::string contentRequest(Storage source, Storage destination, bool move, const TransferHandOver& handOver) {
    const std::string& firstItemId = handOver.items[0].identifier;
    if (source == destination) {
        switch (source) {
            case Storage::Device: return {};
            case Storage::Dropbox: return move ? "files/move" : "files/copy";
            case Storage::SkyDrive: return move ? "/me/drive/items/" + firstItemId : "/copy";
            case Storage::GoogleDrive: return move ? "/drive/v3/files/" + firstItemId : "/copy";
        }
    }
    switch (source) {
        case Storage::Dropbox: return "files/download";
        case Storage::SkyDrive: return "/graph/download/";
        case Storage::GoogleDrive: return "/drive/v3/files/" + handOver.items[2].identifier;
        case Storage::Device: break;
    }
    switch (destination) {
        case Storage::Dropbox: return "files/upload";
        case Storage::SkyDrive: return "/content";
        case Storage::GoogleDrive: return "/upload/drive/v3/files";
        case Storage::Device: break;
    }
    return {};
}

class TransferFaultMatrixTest : public FolderCopyScreenFixture, public ::testing::WithParamInterface<Fault> {
protected:
    // One chosen item and everything it holds, by path below the item ("" for a file item itself).
    struct Chosen {
        std::string name;
        bool folder;
        std::vector<Node> nodes;
    };

    static std::vector<Chosen> selection() {
        return {
            {"alpha", true,
             {{"a1.txt", sampleBytes(2000)},
              {"deep/er/est/d.bin", sampleBytes(40 * 1024)},
              {"deep/empty", "", true},
              {"deep/zero.txt", ""}}},
            {"beta", true, {{"b.txt", sampleBytes(300)}}},
            {"one.pdf", false, {{"", sampleBytes(64 * 1024)}}},
            {"two.txt", false, {{"", "two"}}},
        };
    }

    std::string itemPath(const Chosen& item, const FolderCopyScreenFixture::Node& node) {
        return node.path.empty() ? item.name : item.name + "/" + node.path;
    }
    // Every file and empty folder of the item is at `top`, byte for byte.
    bool whole(const Place& top, const Chosen& item) {
        for (const auto& node : item.nodes) {
            if (node.folder ? !folderAt(top, itemPath(item, node)) : fileAt(top, itemPath(item, node)) != node.bytes)
                return false;
        }
        return true;
    }
    bool gone(const Place& top, const Chosen& item) {
        return item.folder ? !folderAt(top, item.name) : !fileAt(top, item.name);
    }
    // No file of the item at `top` differs from its original.
    bool undamaged(const Place& top, const Chosen& item) {
        for (const auto& node : item.nodes) {
            if (node.folder) continue;
            auto present = fileAt(top, itemPath(item, node));
            if (present && *present != node.bytes) return false;
        }
        return true;
    }
};

// One table: every (source, destination) pair, copy and move, of two folders (one nested three deep
// with an empty folder and a 0-byte file) and two files, under each fault. Whatever happens, what
// arrived is whole, a move's source goes only where its item arrived, nothing is lost, nothing beside
// the selection is touched, the screen says what went wrong, and no overlay, banner, spinner or
// scratch file is left.
TEST_P(TransferFaultMatrixTest, EveryPairKeepsEveryItemWholeUnderEveryFault) {
    const auto chosen = selection();
    int cases = 0;
    const Fault fault = GetParam();
    for (Storage source : kStorages) {
        for (Storage destination : kStorages) {
            for (bool move : {false, true}) {
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " -> " +
                             std::string(storageTitle(destination)) + (move ? " move, " : " copy, ") + faultName(fault));
                const std::string tag = std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(destination), "dst" + tag);
                putFileIn(from, "keep.txt", "not chosen");
                TransferHandOver handOver;
                handOver.source = static_cast<Storage>(static_cast<int>(source));
                handOver.sourceFolder = from.ref;
                handOver.isForMoveOperation = move;
                for (const auto& item : chosen)
                    handOver.items.push_back(item.folder ? putTreeIn(from, item.name, item.nodes)
                                                         : putFileIn(from, item.name, item.nodes[0].bytes));
                open(handOver);
                browseTo(destination, {"dst" + tag});
                forgetBanner();

                const std::string target = contentRequest(source, destination, move, handOver);
                const bool touchesNetwork = !target.empty();
                if (touchesNetwork) {
                    switch (fault) {
                        case Fault::None: break;
                        case Fault::ThrottledThenServed:
                            emulator->faults().failNext(target, 1, 429, std::to_string(kRetryAfterSeconds));
                            break;
                        case Fault::FailsEveryTry: emulator->faults().failNext(target, 50, 500); break;
                        case Fault::CutMidBody: emulator->faults().cutBodyNext(target, 50, 100); break;
                        case Fault::CancelledMidway: emulator->faults().delayNext(target, 1, 30); break;
                    }
                }
                const auto started = env.clock().now();
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                const bool cancelled = fault == Fault::CancelledMidway && touchesNetwork;
                if (cancelled) {
                    env.advanceBy(1);
                    ASSERT_TRUE(screen->isRunning());
                    ASSERT_TRUE(ui().tapButton("Cancel"));
                }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();

                int arrivedItems = 0;
                for (const auto& item : chosen) {
                    SCOPED_TRACE(item.name);
                    const bool arrived = whole(to, item);
                    arrivedItems += arrived;
                    EXPECT_TRUE(undamaged(to, item)) << "the destination holds a damaged file";
                    if (move) {
                        if (gone(from, item)) {
                            EXPECT_TRUE(arrived) << "the move removed a source that had not arrived";
                        } else {
                            EXPECT_TRUE(whole(from, item)) << "the move removed part of a source";
                        }
                    } else {
                        EXPECT_TRUE(whole(from, item)) << "a copy touched its source";
                    }
                }
                EXPECT_EQ(fileAt(from, "keep.txt"), "not chosen") << "an item beside the selection was touched";
                const auto notice = ui().visibleAlert();
                if (cancelled) {
                    EXPECT_FALSE(notice) << "a cancelled run spoke";
                } else if (fault == Fault::None || fault == Fault::ThrottledThenServed || !touchesNetwork) {
                    EXPECT_EQ(arrivedItems, 4);
                    for (const auto& item : chosen) {
                        EXPECT_TRUE(!move || gone(from, item)) << item.name << ": a finished move left its source";
                    }
                    if (move) {
                        ASSERT_TRUE(notice);
                        EXPECT_EQ(notice->message, "File successfully moved");
                    } else {
                        EXPECT_FALSE(notice) << notice->message;
                    }
                    if (fault == Fault::ThrottledThenServed && touchesNetwork) {
                        EXPECT_GE(std::chrono::duration<double>(env.clock().now() - started).count(), kRetryAfterSeconds)
                            << "the Retry-After was not waited for";
                    }
                } else if (fault == Fault::FailsEveryTry) {
                    ASSERT_TRUE(notice) << "a failure went unreported";
                    EXPECT_NE(notice->message, "File successfully moved");
                    EXPECT_LT(arrivedItems, 4);
                } else if (!notice || notice->message == "File successfully moved") {
                    // A client may recover from a cut answer; success is only said when all arrived.
                    EXPECT_EQ(arrivedItems, 4) << "success reported without every item";
                }
                if (notice) ui().pressAlertButton(notice->buttons.front());
                env.runUntilIdle();
                EXPECT_FALSE(ui().visibleAlert());
                EXPECT_FALSE(screen->isRunning());
                EXPECT_TRUE(screen->downloadView()->isHidden()) << "the progress overlay was left";
                EXPECT_FALSE(screen->activityIndicator()->isAnimating()) << "the spinner was left turning";
                if (bannerShown()) {
                    EXPECT_EQ(lastBannerText(), "Hide") << "the banner was left up";
                }
                EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
            }
        }
    }
    EXPECT_EQ(cases, 32);
}

// One test per fault, so that the table's runs spread over the test runner's processes.
INSTANTIATE_TEST_SUITE_P(EachFault, TransferFaultMatrixTest,
                         ::testing::Values(Fault::None, Fault::ThrottledThenServed, Fault::FailsEveryTry,
                                           Fault::CutMidBody, Fault::CancelledMidway),
                         [](const ::testing::TestParamInfo<Fault>& info) { return faultTestName(info.param); });

}  // namespace
}  // namespace velt::testing
