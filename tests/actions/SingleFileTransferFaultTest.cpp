/*
 * Runs a single-file transfer between each pair of four storages, as copy and as move, under four
 * kinds of fault, and compares source, destination, outcome and leftovers afterwards. Each pass
 * places a new source file, aims the fault at the request that carries the content, starts the run
 * and moves the test clock past its waits. Whether a pair uses the network at all decides which
 * outcome is expected. The passes share one emulator, clock and set of defaults, so each takes
 * names of its own and clears its faults.
 */
#include <gtest/gtest.h>

#include "StorageWorld.h"
#include "actions/SingleFileTransfer.h"
#include "app/state/UserDefaultKeys.h"

namespace velt::testing {
namespace {

// For pairs that use the network, the first fault must end in success, the second in failure and
// the last in no answer. A cut body may end either way, as long as the outcome matches what
// arrived.
enum class Fault { ThrottledThenServed, FailsEveryTry, CutMidBody, CancelledMidway };

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::ThrottledThenServed: return "429 with Retry-After, then served";
        case Fault::FailsEveryTry: return "500 on every try";
        case Fault::CutMidBody: return "connection cut mid-body";
        case Fault::CancelledMidway: return "Cancel in the middle";
    }
    return "";
}

constexpr FileStorage kStorages[] = {FileStorage::Device, FileStorage::Dropbox, FileStorage::SkyDrive,
                                     FileStorage::GoogleDrive};
// Serves both as the Retry-After value sent, "7", and as the least time the run must take.
constexpr double kRetryAfterSeconds = 7;
constexpr std::size_t kFileSize = 300 * 1024;

// The request that carries the file's content in a run of this pair: the service's own copy or move
// within one cloud, else the download from a cloud source, else the upload to the cloud destination.
std::string contentRequest(FileStorage source, FileStorage destination, SingleFileTransfer::Kind kind,
                           const FileAddress& file) {
    const bool move = kind == SingleFileTransfer::Kind::Move;
    if (source == destination) {
        switch (source) {
            // An empty result tells the caller that no request is involved, so no fault is set for
            // device to device.
            case FileStorage::Device: return {};
            case FileStorage::Dropbox: return move ? "files/move" : "files/copy";
            case FileStorage::SkyDrive: return move ? "/graph/v1.0/me/drive/items/" + file.itemId : "/copy";
            case FileStorage::GoogleDrive: return move ? "/drive/v3/files/" + file.itemId : "/copy";
        }
    }
    // The source is looked at first, so between two different clouds the fault hits the download:
    // Dropbox to SkyDrive gives "files/download". Only a device source goes on to the upload names
    // below.
    switch (source) {
        case FileStorage::Dropbox: return "files/download";
        case FileStorage::SkyDrive: return "/graph/download/";
        case FileStorage::GoogleDrive: return "/drive/v3/files/" + file.itemId;
        case FileStorage::Device: break;
    }
    switch (destination) {
        case FileStorage::Dropbox: return "files/upload";
        case FileStorage::SkyDrive: return "/graph/";
        case FileStorage::GoogleDrive: return "/upload/drive/v3/files";
        case FileStorage::Device: break;
    }
    return {};
}

class SingleFileTransferFaultTest : public StorageWorld {
protected:
    void SetUp() override { linkAll(); }
};

// One table: every (source, destination) pair, copy and move, under each fault. Whatever happens, the
// destination holds the whole file or nothing, a move's source goes only when the destination holds it
// whole, the outcome says what happened, and no scratch is left.
TEST_F(SingleFileTransferFaultTest, EveryPairKeepsTheFileWholeUnderEveryFault) {
    const std::string bytes = sampleBytes(kFileSize);
    int cases = 0;
    for (Fault fault : {Fault::ThrottledThenServed, Fault::FailsEveryTry, Fault::CutMidBody, Fault::CancelledMidway}) {
        for (FileStorage source : kStorages) {
            for (FileStorage destination : kStorages) {
                for (auto kind : {SingleFileTransfer::Kind::Copy, SingleFileTransfer::Kind::Move}) {
                    const bool move = kind == SingleFileTransfer::Kind::Move;
                    SCOPED_TRACE(std::string(storageTitle(source)) + " -> " + std::string(storageTitle(destination)) +
                                 (move ? " move, " : " copy, ") + faultName(fault));
                    ++cases;
                    // Files from earlier passes may still be there, so the case number keeps names
                    // apart: pass 1 uses "report.v2.1.pdf" and "Inbox1". With shared names an old
                    // file could pass for a new arrival.
                    useNames("report.v2." + std::to_string(cases) + ".pdf", "Inbox" + std::to_string(cases));
                    // The source is placed before the request is worked out because some request
                    // paths contain the item id.
                    const FileAddress file = placeSource(source, bytes);
                    const std::string target = contentRequest(source, destination, kind, file);
                    const bool touchesNetwork = !target.empty();
                    switch (fault) {
                        case Fault::ThrottledThenServed:
                            if (touchesNetwork)
                                emulator->faults().failNext(target, 1, 429, std::to_string(int(kRetryAfterSeconds)));
                            break;
                        case Fault::FailsEveryTry:
                            // The fault is set for 50 requests, not one, so that repeated tries
                            // fail as well.
                            if (touchesNetwork) emulator->faults().failNext(target, 50, 500);
                            break;
                        case Fault::CutMidBody:
                            if (touchesNetwork) emulator->faults().cutBodyNext(target, 50, 100);
                            break;
                        case Fault::CancelledMidway:
                            // The 30 second delay keeps the content request open when the cancel
                            // comes after one second.
                            if (touchesNetwork) emulator->faults().delayNext(target, 1, 30);
                            break;
                    }
                    // Plants a leftover marker, so the check right after the start can show that
                    // the run clears it, and the one at the end that it stays cleared.
                    env.defaults().setString("DropBox_MoveTo_GoogleDrive", user_default_keys::kLocalOperation);

                    auto run = SingleFileTransfer::create(file, inbox(destination), kind);
                    std::vector<SingleFileTransfer::Outcome> outcomes;
                    const auto started = env.clock().now();
                    run->start({}, [&](const SingleFileTransfer::Outcome& outcome) { outcomes.push_back(outcome); });
                    EXPECT_TRUE(run->isRunning());
                    EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kLocalOperation), "");
                    if (fault == Fault::CancelledMidway) {
                        env.advanceBy(1);
                        // Device to device has no delayed request, and the checks below still
                        // expect one successful outcome there despite this call.
                        run->cancel();
                    }
                    // The clock moves on after a cancel too, so an answer that came late would
                    // still be caught.
                    env.advanceBy(120);
                    env.runUntilIdle();
                    emulator->faults().clear();

                    EXPECT_FALSE(run->isRunning());
                    const auto arrived = inboxFile(destination);
                    const auto left = rootFile(source);
                    // Comparing inside EXPECT_TRUE keeps a failure from printing both 300 KB
                    // strings.
                    if (arrived) EXPECT_TRUE(*arrived == bytes) << "the destination holds a damaged file";
                    if (move) {
                        // A move that did not succeed may leave the file in both places; what must
                        // not happen is that it is in neither.
                        if (!arrived) EXPECT_TRUE(left && *left == bytes) << "the move lost its source";
                    } else {
                        EXPECT_TRUE(left && *left == bytes) << "a copy touched its source";
                    }
                    if (fault == Fault::CancelledMidway && touchesNetwork) {
                        EXPECT_TRUE(outcomes.empty()) << "a cancelled run answered";
                    } else {
                        // This has to stop the test on a mismatch, since front() on an empty
                        // vector is undefined.
                        ASSERT_EQ(outcomes.size(), 1u);
                        const auto& outcome = outcomes.front();
                        const bool expectSuccess = fault == Fault::ThrottledThenServed || !touchesNetwork;
                        if (expectSuccess) {
                            EXPECT_EQ(outcome.result, SingleFileTransfer::Result::Succeeded) << outcome.message;
                            EXPECT_TRUE(arrived) << "success reported without the file";
                            if (move) EXPECT_FALSE(left) << "a finished move left its source";
                        }
                        // Applies to all faults, and is the main check for a cut body: success
                        // needs the file, anything else needs a title and message to show.
                        if (outcome.result == SingleFileTransfer::Result::Succeeded) {
                            EXPECT_TRUE(arrived);
                        } else {
                            EXPECT_FALSE(outcome.title.empty());
                            EXPECT_FALSE(outcome.message.empty());
                        }
                        if (fault == Fault::FailsEveryTry && touchesNetwork) {
                            EXPECT_EQ(outcome.result, SingleFileTransfer::Result::Failed);
                            EXPECT_FALSE(arrived);
                            EXPECT_TRUE(left) << "a failed run removed its source";
                        }
                        // The time is read from the test clock, so the seven seconds cost no real
                        // waiting.
                        if (fault == Fault::ThrottledThenServed && touchesNetwork)
                            EXPECT_GE(std::chrono::duration<double>(env.clock().now() - started).count(),
                                      kRetryAfterSeconds)
                                << "the Retry-After was not waited for";
                    }
                    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
                    EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kLocalOperation), "");
                }
            }
        }
    }
    // 4 faults × 4 sources × 4 destinations × 2 kinds = 128, so a table that loses or gains a row
    // fails here until the number is changed too.
    EXPECT_EQ(cases, 128);
}

}  // namespace
}  // namespace velt::testing
