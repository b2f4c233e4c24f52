#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "AccessoryScreenFixture.h"
#include "actions/SingleFileTransfer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"

namespace velt::testing {
namespace {

enum class Fault {
    ThrottledThenServed,
    AskedToWaitAnHour,
    FailsEveryTry,
    CutMidBody,
    DamagedOnTheWay,
    UploadRefused,
    CancelledMidway
};

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::ThrottledThenServed: return "429 with Retry-After, then served";
        case Fault::AskedToWaitAnHour: return "429 with Retry-After: 3600";
        case Fault::FailsEveryTry: return "500 on every try";
        case Fault::CutMidBody: return "connection cut mid-body";
        case Fault::DamagedOnTheWay: return "content damaged on the way";
        case Fault::UploadRefused: return "upload refused while the download runs";
        case Fault::CancelledMidway: return "Cancel in the middle";
    }
    return "";
}

// The name of the fault's test, in the test runner's list.
std::string faultTestName(Fault fault) {
    switch (fault) {
        case Fault::ThrottledThenServed: return "ThrottledThenServed";
        case Fault::AskedToWaitAnHour: return "AskedToWaitAnHour";
        case Fault::FailsEveryTry: return "FailsEveryTry";
        case Fault::CutMidBody: return "CutMidBody";
        case Fault::DamagedOnTheWay: return "DamagedOnTheWay";
        case Fault::UploadRefused: return "UploadRefused";
        case Fault::CancelledMidway: return "CancelledMidway";
    }
    return {};
}

constexpr Storage kMatrixStorages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive,
                                       Storage::GoogleDrive};
constexpr double kRetryAfterSeconds = 7;
constexpr std::size_t kFileSize = 300 * 1024;

// The request that carries the file's content in a run of this pair: the service's own copy or move
// within one cloud, else the download from a cloud source, else the upload to the cloud destination.
std::string contentRequest(Storage source, Storage destination, SingleFileTransfer::Kind kind,
                           const FileAddress& file) {
    const bool move = kind == SingleFileTransfer::Kind::Move;
    if (source == destination) {
        switch (source) {
            case Storage::Device: return {};
            case Storage::Dropbox: return move ? "files/move" : "files/copy";
            case Storage::SkyDrive: return move ? "/graph/v1.0/me/drive/items/" + file.itemId : "/copy";
            case Storage::GoogleDrive: return move ? "/drive/v3/files/" + file.itemId : "/copy";
        }
    }
    switch (source) {
        case Storage::Dropbox: return "files/download";
        case Storage::SkyDrive: return "/graph/download/";
        case Storage::GoogleDrive: return "/drive/v3/files/" + file.itemId;
        case Storage::Device: break;
    }
    switch (destination) {
        case Storage::Dropbox: return "files/upload";
        case Storage::SkyDrive: return "/graph/";
        case Storage::GoogleDrive: return "/upload/drive/v3/files";
        case Storage::Device: break;
    }
    return {};
}

// The upload to a cloud destination from another storage; between two clouds it starts while the
// download still runs, and its refusal must stop both.
std::string uploadRequest(Storage source, Storage destination) {
    if (source == destination) return {};
    switch (destination) {
        case Storage::Dropbox: return "files/upload";
        case Storage::SkyDrive: return ":/content";
        case Storage::GoogleDrive: return "/upload/drive/v3/files";
        case Storage::Device: break;
    }
    return {};
}

// The request whose content is damaged on its way between two storages: the download from a cloud
// source, else the upload to the cloud destination. None within one storage, where no content travels.
std::string damagedContentRequest(Storage source, Storage destination, const FileAddress& file) {
    if (source == destination) return {};
    switch (source) {
        case Storage::Dropbox: return "files/download";
        case Storage::SkyDrive: return "/graph/download/";
        case Storage::GoogleDrive: return file.itemId + "?alt=media";
        case Storage::Device: break;
    }
    return uploadRequest(source, destination);
}

// The service whose request carries the content: the source's when it is a cloud, else the destination's.
Storage contentService(Storage source, Storage destination) {
    return source == Storage::Device ? destination : source;
}

// What a finished move says: the move from SkyDrive into Google Drive ends with its source's delete.
std::string movedMessage(Storage source, Storage destination) {
    if (source == Storage::SkyDrive && destination == Storage::GoogleDrive) return "File deleted successfully";
    return "File successfully moved";
}

class CopyMoveFaultMatrixTest : public AccessoryScreenFixture, public ::testing::WithParamInterface<Fault> {
protected:
    void putIntoInbox(Storage storage, const std::string& bytes) {
        const FolderAddress folder = inbox(storage);
        switch (storage) {
            case Storage::Device: writeFile(documents() / folder.folder / fileName(), bytes); break;
            case Storage::Dropbox: putDropboxFile("/" + folder.folder + "/" + fileName(), bytes); break;
            case Storage::SkyDrive: ASSERT_TRUE(graph->addFile(folder.folder, fileName(), bytes).ok()); break;
            case Storage::GoogleDrive: putFile(fileName(), bytes, folder.folder, "application/octet-stream"); break;
        }
    }
};

// One table: every (source, destination) pair, copy and move, under each fault, run from the file
// actions screen. Whatever happens, the destination holds the whole file or nothing, a move's source
// goes only when the destination holds it whole, the screen says what happened, no box, banner or
// spinner is left up and no scratch is left behind.
TEST_P(CopyMoveFaultMatrixTest, EveryPairKeepsTheFileWholeUnderEveryFault) {
    const std::string bytes = sampleBytes(kFileSize);
    int cases = 0;
    const Fault fault = GetParam();
    for (Storage source : kMatrixStorages) {
        for (Storage destination : kMatrixStorages) {
            for (auto kind : {SingleFileTransfer::Kind::Copy, SingleFileTransfer::Kind::Move}) {
                const bool move = kind == SingleFileTransfer::Kind::Move;
                SCOPED_TRACE(std::string(storageTitle(source)) + " -> " + std::string(storageTitle(destination)) +
                             (move ? " move, " : " copy, ") + faultName(fault));
                ++cases;
                useNames("report.v2." + std::to_string(cases) + ".pdf", "Inbox");
                openFor(source, bytes);
                pickInbox(destination, move);
                const std::string target = fault == Fault::DamagedOnTheWay ? damagedContentRequest(source, destination, file)
                                           : fault == Fault::UploadRefused ? uploadRequest(source, destination)
                                                                           : contentRequest(source, destination, kind, file);
                const bool touchesNetwork = !target.empty();
                switch (fault) {
                    case Fault::ThrottledThenServed:
                        if (touchesNetwork)
                            emulator->faults().failNext(target, 1, 429, std::to_string(int(kRetryAfterSeconds)));
                        break;
                    case Fault::AskedToWaitAnHour:
                        if (touchesNetwork) emulator->faults().failNext(target, 50, 429, "3600");
                        break;
                    case Fault::FailsEveryTry:
                        if (touchesNetwork) emulator->faults().failNext(target, 50, 500);
                        break;
                    case Fault::CutMidBody:
                        if (touchesNetwork) emulator->faults().cutBodyNext(target, 50, 100);
                        break;
                    case Fault::DamagedOnTheWay:
                        if (touchesNetwork) emulator->faults().corruptNext(target, 1, kFileSize / 2);
                        break;
                    case Fault::UploadRefused:
                        if (!touchesNetwork) break;
                        // Refused at once, while a download from a cloud is still under way.
                        emulator->faults().failNext(target, 50, 400);
                        break;
                    case Fault::CancelledMidway:
                        if (touchesNetwork) emulator->faults().delayNext(target, 1, 30);
                        break;
                }
                env.defaults().setString("DropBox_MoveTo_GoogleDrive", user_default_keys::kLocalOperation);

                const auto started = env.clock().now();
                const std::size_t textsBefore = bannerTexts().size();
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kLocalOperation), "");
                if (fault == Fault::ThrottledThenServed && touchesNetwork) {
                    // The wait is shown where the run shows itself: a move's box, the banner a copy took.
                    env.runUntilIdle();
                    const std::string waitText = "Waiting " + std::to_string(int(kRetryAfterSeconds)) + " s: " +
                                                 std::string(traits(contentService(source, destination)).place) +
                                                 " asked to wait";
                    const std::vector<std::string> texts(bannerTexts().begin() + static_cast<long>(textsBefore),
                                                         bannerTexts().end());
                    const bool announced = std::any_of(texts.begin(), texts.end(),
                                                       [](const std::string& text) { return !text.starts_with("Wait/"); });
                    if (move) {
                        ASSERT_TRUE(screen->alertProgress());
                        EXPECT_EQ(screen->alertProgress()->message(), waitText);
                    } else if (announced) {
                        EXPECT_THAT(texts, ::testing::Contains("Wait/" + waitText));
                    }
                }
                bool cancelled = fault == Fault::CancelledMidway && touchesNetwork;
                if (cancelled) {
                    env.advanceBy(1);
                    // A move is cancelled on its box, a copy on the status banner where it shows. A copy
                    // within one storage shows only the spinner, and no Cancel is offered for it.
                    if (move) ASSERT_TRUE(ui().pressAlertButton("Cancel"));
                    else cancelled = StatusBannerHold::cancelShownRun();
                    if (!cancelled) {
                        EXPECT_EQ(source, destination) << "the banner showed no copy to cancel";
                    }
                }
                env.advanceBy(120);
                env.runUntilIdle();
                emulator->faults().clear();

                const auto arrived = inboxFile(destination);
                const auto left = rootFile(source);
                if (arrived) { EXPECT_TRUE(*arrived == bytes) << "the destination holds a damaged file"; }
                if (move) {
                    if (!arrived) { EXPECT_TRUE(left && *left == bytes) << "the move lost its source"; }
                } else {
                    EXPECT_TRUE(left && *left == bytes) << "a copy touched its source";
                }
                const auto notice = ui().visibleAlert();
                if (cancelled) {
                    // Said once, and never that nothing arrived where the file did.
                    const std::string said = notice ? notice->message : "(the Cancel said nothing)";
                    if (said == (move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.")) {
                        EXPECT_FALSE(arrived) << "the Cancel said nothing arrived, yet the file did";
                    } else {
                        EXPECT_TRUE(said.starts_with(file.name + " may have")) << said;
                    }
                } else if (fault == Fault::ThrottledThenServed || !touchesNetwork) {
                    EXPECT_TRUE(arrived);
                    if (move) {
                        EXPECT_FALSE(left) << "a finished move left its source";
                        ASSERT_TRUE(notice);
                        EXPECT_EQ(notice->message, movedMessage(source, destination));
                    } else {
                        EXPECT_FALSE(notice) << notice->message;
                    }
                    if (touchesNetwork) {
                        EXPECT_GE(std::chrono::duration<double>(env.clock().now() - started).count(), kRetryAfterSeconds)
                            << "the Retry-After was not waited for";
                    }
                } else {
                    // A client may recover from a cut answer; otherwise the run failed, or its last
                    // answer was lost after the service had acted. Either way the screen says what
                    // happened, and only a confirmed copy lets a move's source go.
                    const bool reportedMove = notice && notice->message == movedMessage(source, destination);
                    const bool silentCopy = !notice && !move;
                    if (reportedMove || silentCopy) {
                        EXPECT_TRUE(arrived) << "success reported without the file";
                    } else {
                        ASSERT_TRUE(notice) << "a failure went unreported";
                        EXPECT_FALSE(notice->title.empty());
                    }
                    if (fault == Fault::AskedToWaitAnHour) {
                        // The pair's words first, the wait asked for on a line of its own.
                        ASSERT_TRUE(notice);
                        const std::string wait = "The service is busy and asked to wait 60 minutes before trying again.";
                        const auto lineEnd = notice->message.find('\n');
                        EXPECT_GT(lineEnd, 0u) << notice->message;
                        EXPECT_EQ(lineEnd == std::string::npos ? std::string() : notice->message.substr(lineEnd + 1), wait);
                    }
                    if (fault == Fault::FailsEveryTry || fault == Fault::DamagedOnTheWay || fault == Fault::UploadRefused ||
                        fault == Fault::AskedToWaitAnHour) {
                        EXPECT_TRUE(notice && !reportedMove) << "a failed run reported success";
                        EXPECT_FALSE(arrived);
                        EXPECT_TRUE(left) << "a failed run removed its source";
                    }
                }
                if (notice) ui().pressAlertButton("OK");
                env.runUntilIdle();
                EXPECT_FALSE(ui().visibleAlert());
                EXPECT_FALSE(screen->alertProgress()) << "a box was left";
                EXPECT_FALSE(screen->activityIndicator()->isAnimating()) << "the spinner was left turning";
                if (bannerShown()) {
                    // A stopped copy was not done: its banner goes without the done label.
                    if (cancelled) {
                        EXPECT_EQ(lastBannerText(), "Hide/Failed") << "a stopped copy's banner said done";
                    } else {
                        EXPECT_THAT(lastBannerText(), ::testing::AnyOf("Hide", "Hide/Failed")) << "the banner was left up";
                    }
                }
                EXPECT_FALSE(screen->runningTransfer());
                EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
                EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kLocalOperation), "");
            }
        }
    }
    EXPECT_EQ(cases, 32);
}

// A cloud destination folder answers its listing late, and already holds a file of the name: a
// confirm before the answer is told the folder is still loading and sends nothing; once the listing
// is in, the clash is seen. Every pair into a cloud, copy and move (a device folder lists at once).
TEST_P(CopyMoveFaultMatrixTest, AConfirmWhileTheListingLoadsSendsNothing) {
    if (GetParam() != Fault::FailsEveryTry) GTEST_SKIP() << "one run over the pairs is enough";
    static const char* const kRows[] = {"iPad", "Dropbox", "Sky Drive", "GoogleDrive"};
    int cases = 0;
    for (Storage source : kMatrixStorages) {
        for (Storage destination : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
            for (bool move : {false, true}) {
                ++cases;
                SCOPED_TRACE(std::string(storageTitle(source)) + " -> " + std::string(storageTitle(destination)) +
                             (move ? " move" : " copy"));
                useNames("late." + std::to_string(cases) + ".pdf", "Inbox");
                openFor(source, "the new one");
                putIntoInbox(destination, "the old one");
                ASSERT_TRUE(ui().tapButton(move ? "Move" : "Copy"));
                env.runUntilIdle();
                ASSERT_TRUE(ui().tapRow(kRows[static_cast<int>(destination)]));
                env.runUntilIdle();
                emulator->faults().delayNext(listingRequest(destination), 1, 20);
                ASSERT_TRUE(ui().tapRow("Inbox"));
                // The listing of Inbox has not answered yet.
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                auto notice = ui().visibleAlert();
                ASSERT_TRUE(notice);
                EXPECT_EQ(notice->message, "This folder is still loading. Please try again in a moment.");
                ASSERT_TRUE(ui().pressAlertButton("OK"));
                env.advanceBy(60);
                env.runUntilIdle();
                EXPECT_FALSE(screen->runningTransfer());
                EXPECT_EQ(inboxFile(destination), std::optional<std::string>("the old one"));
                EXPECT_EQ(rootFile(source), std::optional<std::string>("the new one"));
                emulator->faults().clear();

                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                notice = ui().visibleAlert();
                ASSERT_TRUE(notice);
                EXPECT_EQ(notice->message,
                  "File already exist.\nTo replace it, tick the file in the list's Edit mode and use Copy or Move there.");
                ASSERT_TRUE(ui().pressAlertButton("OK"));
            }
        }
    }
    EXPECT_EQ(cases, 24);
}

// One test per fault, so that the table's runs spread over the test runner's processes.
INSTANTIATE_TEST_SUITE_P(EachFault, CopyMoveFaultMatrixTest,
                         ::testing::Values(Fault::ThrottledThenServed, Fault::AskedToWaitAnHour, Fault::FailsEveryTry,
                                           Fault::CutMidBody, Fault::DamagedOnTheWay, Fault::UploadRefused,
                                           Fault::CancelledMidway),
                         [](const ::testing::TestParamInfo<Fault>& info) { return faultTestName(info.param); });

}  // namespace
}  // namespace velt::testing
