#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "FolderCopyScreenFixture.h"
#include "support/BirthTimes.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "state/ReplaceJournal.h"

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

// A fault, on a file system that keeps birth times or on one that keeps none: there a folder the run
// fills, or an item it puts in place, must still be known as the one it made.
struct FaultCase {
    Fault fault;
    BirthTimes birthTimes;
};

void PrintTo(const FaultCase& conditions, std::ostream* out) {
    *out << faultName(conditions.fault) << ", " << birthTimesName(conditions.birthTimes);
}

constexpr Storage kStorages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive,
                                     Storage::GoogleDrive};
constexpr int kRetryAfterSeconds = 7;

// The request that carries the content in a run of this pair: the service's own move or copy within
// one cloud, else the download from a cloud source, else the upload into a cloud destination.
// Where a request names an item, it is the first folder (moves) or the first file item (downloads).
std::string contentRequest(Storage source, Storage destination, bool move, const TransferHandOver& handOver) {
    const std::string& firstItemId = handOver.items[0].listed.address.itemId;
    const auto firstFile = std::find_if(handOver.items.begin(), handOver.items.end(),
                                        [](const TransferItem& item) { return !item.listed.isFolder; });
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
        case Storage::GoogleDrive: return "/drive/v3/files/" + firstFile->listed.address.itemId;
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

// The request that puts a replacing file in place: the upload into Dropbox, else the download from a
// cloud source onto the device (none between two device folders).
std::string replaceRequest(Storage source, Storage destination) {
    if (destination == Storage::Dropbox) return "files/upload";
    switch (source) {
        case Storage::Dropbox: return "files/download";
        case Storage::SkyDrive: return "/graph/download/";
        case Storage::GoogleDrive: return "alt=media";
        case Storage::Device: break;
    }
    return {};
}

class TransferFaultMatrixTest : public FolderCopyScreenFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    BirthTimesAs birthTimes{GetParam().birthTimes};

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
    // Lays the chosen items out in `from` and opens the screen with them, as a list screen hands them over.
    TransferHandOver openWith(Storage source, const Place& from, bool move, const std::vector<Chosen>& chosen) {
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = move;
        for (const auto& item : chosen)
            handOver.items.push_back(item.folder ? putTreeIn(from, item.name, item.nodes)
                                                 : putFileIn(from, item.name, item.nodes[0].bytes));
        open(handOver);
        return handOver;
    }
    // Every alert answered: the run has ended and left no overlay or scratch file.
    void expectSettledOnceAlertsAreAnswered() {
        for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert())
            ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
        env.runUntilIdle();
        EXPECT_FALSE(screen->isRunning());
        EXPECT_TRUE(screen->downloadView()->isHidden()) << "the progress overlay was left";
        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    }
    void inject(Fault fault, const std::string& target) {
        switch (fault) {
            case Fault::None: break;
            case Fault::ThrottledThenServed: emulator->faults().failNext(target, 1, 429, std::to_string(kRetryAfterSeconds)); break;
            case Fault::FailsEveryTry: emulator->faults().failNext(target, 50, 500); break;
            case Fault::CutMidBody: emulator->faults().cutBodyNext(target, 50, 100); break;
            case Fault::CancelledMidway: emulator->faults().delayNext(target, 1, 30); break;
        }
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
    const Fault fault = GetParam().fault;
    for (Storage source : kStorages) {
        for (Storage destination : kStorages) {
            for (bool move : {false, true}) {
                const TableCell cell(*this);
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " -> " +
                             std::string(storageTitle(destination)) + (move ? " move, " : " copy, ") + faultName(fault));
                const std::string tag = std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(destination), "dst" + tag);
                putFileIn(from, "keep.txt", "not chosen");
                const TransferHandOver handOver = openWith(source, from, move, chosen);
                browseTo(destination, {"dst" + tag});
                forgetBanner();

                const std::string target = contentRequest(source, destination, move, handOver);
                const bool touchesNetwork = !target.empty();
                if (touchesNetwork) inject(fault, target);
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
                    // A Cancel says what it left: nothing, or the items that had arrived whole all the same.
                    ASSERT_TRUE(notice) << "a cancelled run said nothing";
                    if (arrivedItems == 0) {
                        EXPECT_EQ(notice->message.substr(0, notice->message.find('\n')),
                                  move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.");
                    } else {
                        // An item whose answer the Cancel cut off is one that may have arrived.
                        EXPECT_TRUE(notice->message.find(" had already arrived ") != std::string::npos ||
                                    notice->message.find(" may have arrived ") != std::string::npos)
                            << notice->message;
                        for (const auto& item : chosen) {
                            EXPECT_EQ(notice->message.find(item.name) != std::string::npos, whole(to, item))
                                << item.name << ": " << notice->message;
                        }
                    }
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
                    // A failed or stopped run's banner goes without its done label.
                    if (fault == Fault::FailsEveryTry || cancelled) {
                        EXPECT_EQ(lastBannerText(), "Hide/Failed") << "the banner was left up or said done";
                    } else {
                        EXPECT_THAT(lastBannerText(), ::testing::AnyOf("Hide", "Hide/Failed")) << "the banner was left up";
                    }
                }
                EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
            }
        }
    }
    EXPECT_EQ(cases, 32);
}

// The destination already holds a folder and a file of the chosen names, and the person says "YES"
// to both replace questions. Whatever the fault, each old item is either wholly replaced by the new
// one or there as it was, and nothing else (no half-copied tree, no item set aside) is left beside
// them; a source goes only where its item arrived. A file replaced by the destination's own one-step
// replace is never set aside at all, not even for a moment.
TEST_P(TransferFaultMatrixTest, AReplaceKeepsTheOldItemUntilTheNewOneIsWhole) {
    const std::vector<Chosen> chosen = {
        {"alpha", true, {{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(40 * 1024)}}},
        {"one.pdf", false, {{"", sampleBytes(64 * 1024)}}},
    };
    const std::vector<Chosen> old = {
        {"alpha", true, {{"old.txt", "the old alpha"}, {"deep/old.bin", sampleBytes(3000)}}},
        {"one.pdf", false, {{"", "the old pdf"}}},
    };
    const Fault fault = GetParam().fault;
    int cases = 0;
    for (Storage source : kStorages) {
        for (Storage destination : kStorages) {
            for (bool move : {false, true}) {
                const TableCell cell(*this);
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " -> " +
                             std::string(storageTitle(destination)) + (move ? " move, " : " copy, ") + faultName(fault));
                const std::string tag = "r" + std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(destination), "dst" + tag);
                for (const auto& item : old) {
                    if (item.folder) putTreeIn(to, item.name, item.nodes);
                    else putFileIn(to, item.name, item.nodes[0].bytes);
                }
                const TransferHandOver handOver = openWith(source, from, move, chosen);
                browseTo(destination, {"dst" + tag});
                forgetBanner();

                const std::string target = contentRequest(source, destination, move, handOver);
                const bool touchesNetwork = !target.empty();
                if (touchesNetwork) inject(fault, target);
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                for (int question = 0; question < 2; ++question) {
                    auto asked = ui().visibleAlert();
                    ASSERT_TRUE(asked) << "no replace question";
                    ASSERT_TRUE(ui().pressAlertButton("YES"));
                }
                const bool cancelled = fault == Fault::CancelledMidway && touchesNetwork;
                // The pairs whose file goes through the destination's own replace: into the device or
                // Dropbox, but for Dropbox's own copy or move within itself.
                const bool fileInOneStep = destination == Storage::Device || (destination == Storage::Dropbox && source != destination);
                const auto fileSetAside = [&](const std::vector<std::string>& names) {
                    return std::any_of(names.begin(), names.end(),
                                       [](const std::string& name) { return name.starts_with("one.pdf."); });
                };
                if (cancelled) {
                    env.advanceBy(1);
                    ASSERT_TRUE(screen->isRunning());
                    if (fileInOneStep) {
                        EXPECT_FALSE(fileSetAside(namesIn(to))) << "the old file was set aside while the run is held";
                        EXPECT_EQ(fileAt(to, "one.pdf"), "the old pdf");
                    }
                    ASSERT_TRUE(ui().tapButton("Cancel"));
                }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                if (fileInOneStep) {
                    EXPECT_FALSE(fileSetAside(namesIn(to))) << "the old file was set aside";
                    EXPECT_TRUE(fileAt(to, "one.pdf") == "the old pdf" || fileAt(to, "one.pdf") == chosen[1].nodes[0].bytes)
                        << "the old file was damaged";
                }

                // A cut answer may hide that the service did the work, and a Cancel cannot stop a service's
                // own copy or move once sent: the new item may then stand beside the old one (Google Drive
                // holds two of a name), or the replace be left under its own names, recorded for the next
                // start, which a message says. Nothing is lost either way.
                const bool cut = (fault == Fault::CutMidBody || fault == Fault::CancelledMidway) && touchesNetwork;
                const auto names = namesIn(to);
                const std::string shown = ui().visibleAlert() ? ui().visibleAlert()->message : std::string();
                int replacedItems = 0;
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    SCOPED_TRACE(chosen[i].name);
                    const bool replaced = whole(to, chosen[i]);
                    replacedItems += replaced;
                    if (cut) {
                        const bool keptAside = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                            return name.starts_with(old[i].name + ".") && ReplaceJournal::isScratchName(name);
                        }) && !ReplaceJournal::pending().empty() && shown.find("puts it right when it next starts") != std::string::npos;
                        const bool twice = std::count(names.begin(), names.end(), old[i].name) > 1;
                        EXPECT_TRUE(whole(to, old[i]) || replaced || keptAside || twice) << "the old item was lost";
                        continue;
                    }
                    if (replaced) {
                        EXPECT_FALSE(chosen[i].folder && fileAt(to, "alpha/old.txt")) << "a replaced folder was merged";
                    } else {
                        EXPECT_TRUE(whole(to, old[i])) << "the old item is neither replaced nor as it was";
                        EXPECT_FALSE(chosen[i].folder && fileAt(to, "alpha/a1.txt")) << "a part of the new folder was left";
                    }
                    if (move && gone(from, chosen[i])) {
                        EXPECT_TRUE(replaced) << "the move removed a source that had not arrived";
                    } else {
                        EXPECT_TRUE(whole(from, chosen[i])) << "a source was damaged";
                    }
                }
                if (!cut) { EXPECT_EQ(names, (std::vector<std::string>{"alpha", "one.pdf"})) << "something was left beside them"; }
                const auto notice = ui().visibleAlert();
                if (cancelled) {
                    // The Cancel says what it left; anything more is what the next start puts right, or
                    // that the new folder already stood in the old one's place, and then only if it did.
                    ASSERT_TRUE(notice) << "a cancelled run said nothing";
                    const auto lineEnd = notice->message.find('\n');
                    const std::string said = notice->message.substr(0, lineEnd);
                    const std::string more = lineEnd == std::string::npos ? std::string() : notice->message.substr(lineEnd + 1);
                    EXPECT_TRUE(said == (move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.") ||
                                said.find(" had already arrived ") != std::string::npos)
                        << notice->message;
                    const bool saysReplaced = more.find("\"alpha\" had already replaced the old one") != std::string::npos;
                    EXPECT_TRUE(more.empty() || saysReplaced || more.find("puts it right when it next starts") != std::string::npos)
                        << notice->message;
                    if (saysReplaced) { EXPECT_TRUE(whole(to, chosen[0])) << notice->message; }
                } else if (fault == Fault::None || fault == Fault::ThrottledThenServed || !touchesNetwork) {
                    EXPECT_EQ(replacedItems, 2);
                } else if (fault == Fault::FailsEveryTry) {
                    ASSERT_TRUE(notice) << "a failure went unreported";
                    EXPECT_LT(replacedItems, 2);
                }
                expectSettledOnceAlertsAreAnswered();
            }
        }
    }
    EXPECT_EQ(cases, 32);
}

// A file replacing a file of the destination, for every pair whose destination has a one-step replace
// of its own that checks the file before it stands under the name (into the device, and into Dropbox
// from elsewhere; SkyDrive and Google Drive take it under a scratch name first), copy and move, with the fault on
// the request that puts the new file in place. At every moment the run can be looked at, the folder
// holds only the one file under its name, old or new and never part of either; a failure leaves the
// old bytes, a Cancel before the new file is sent too; a move's source goes only once the new file
// stands in the old one's place.
TEST_P(TransferFaultMatrixTest, AFileReplaceTakesTheOldFilesPlaceInOneStep) {
    const std::string fresh = sampleBytes(64 * 1024);
    const std::string old = "the old pdf";
    const Fault fault = GetParam().fault;
    int cases = 0;
    for (Storage source : kStorages) {
        for (Storage destination : kStorages) {
            if (destination == Storage::SkyDrive || destination == Storage::GoogleDrive) continue;
            if (source == destination && source != Storage::Device) continue;
            for (bool move : {false, true}) {
                const TableCell cell(*this);
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " -> " +
                             std::string(storageTitle(destination)) + (move ? " move, " : " copy, ") + faultName(fault));
                const std::string tag = "f" + std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(destination), "dst" + tag);
                putFileIn(to, "one.pdf", old);
                openWith(source, from, move, {{"one.pdf", false, {{"", fresh}}}});
                browseTo(destination, {"dst" + tag});

                const std::string target = replaceRequest(source, destination);
                const bool touchesNetwork = !target.empty();
                if (touchesNetwork) inject(fault, target);
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                const bool cancelled = fault == Fault::CancelledMidway && touchesNetwork;
                // Looked at between the run's steps, and while its request is held.
                for (int look = 0; look < 40 && screen->isRunning(); ++look) {
                    EXPECT_EQ(namesIn(to), std::vector<std::string>{"one.pdf"}) << "something stood beside the file";
                    const auto shown = fileAt(to, "one.pdf");
                    EXPECT_TRUE(shown == old || shown == fresh) << "the file was neither the old nor the new one";
                    if (cancelled && look == 2) { ASSERT_TRUE(ui().tapButton("Cancel")); }
                    env.advanceBy(0.5);
                }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();

                EXPECT_EQ(namesIn(to), std::vector<std::string>{"one.pdf"}) << "something was left beside the file";
                const auto now = fileAt(to, "one.pdf");
                const bool isNew = now == fresh;
                EXPECT_TRUE(isNew || now == old) << "the file was neither the old nor the new one";
                const auto notice = ui().visibleAlert();
                if (cancelled) {
                    // The Cancel says which happened: the new file had taken the old one's place, or not.
                    ASSERT_TRUE(notice) << "a cancelled run said nothing";
                    const std::string where = destination == Storage::Device ? "on the device" : "in Dropbox";
                    EXPECT_EQ(notice->message.substr(0, notice->message.find('\n')),
                              isNew ? "one.pdf had already arrived " + where + "."
                                    : move ? "Move cancelled: nothing was moved." : "Copy cancelled: nothing was copied.");
                    // A held download is cancelled before anything is sent: the old file stays. A held
                    // upload has already reached the service, which may have put the new one in place.
                    if (destination == Storage::Device) { EXPECT_EQ(now, old) << "a Cancel replaced the file"; }
                } else if (fault == Fault::None || fault == Fault::ThrottledThenServed || !touchesNetwork) {
                    EXPECT_TRUE(isNew) << "the file was not replaced";
                    if (move) {
                        ASSERT_TRUE(notice);
                        EXPECT_EQ(notice->message, "File successfully moved");
                    } else {
                        EXPECT_FALSE(notice) << notice->message;
                    }
                } else if (fault == Fault::FailsEveryTry) {
                    ASSERT_TRUE(notice) << "a failure went unreported";
                    EXPECT_NE(notice->message, "File successfully moved");
                    EXPECT_EQ(now, old) << "a failed replace changed the old file";
                } else if (!notice || notice->message == "File successfully moved") {
                    EXPECT_TRUE(isNew) << "success reported without the new file";
                }
                if (move && !fileAt(from, "one.pdf")) {
                    EXPECT_TRUE(isNew) << "the move removed a source that had not replaced the old file";
                } else {
                    EXPECT_EQ(fileAt(from, "one.pdf"), fresh) << "a source was damaged";
                    EXPECT_TRUE(!move || !isNew || cancelled || fault == Fault::CutMidBody)
                        << "a finished move left its source";
                }
                expectSettledOnceAlertsAreAnswered();
            }
        }
    }
    EXPECT_EQ(cases, 14);
}

// The file the person agreed to replace changes elsewhere before the new one goes in: on the device and
// on Dropbox a new version is saved over it (on Dropbox its revision moves on), on Google Drive it is
// moved to another folder (its identifier goes with it). The replace is refused and told, nothing lands in the folder chosen, and a
// move keeps its source.
TEST_P(TransferFaultMatrixTest, AFileChangedSinceTheListingIsNotReplaced) {
    if (GetParam().fault != Fault::None) GTEST_SKIP() << "one run over the pairs is enough";
    struct Row {
        Storage destination;
        std::vector<Storage> sources;
        std::vector<std::string> leftInFolder;
    };
    const std::vector<Row> rows = {
        {Storage::Device, {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}, {"f.txt"}},
        // From Dropbox itself the service's own copy would go over the file: the old one's setting
        // aside is bound to the revision listed instead.
        {Storage::Dropbox, {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}, {"f.txt"}},
        {Storage::GoogleDrive, {Storage::Device, Storage::Dropbox, Storage::SkyDrive}, {}},
    };
    int cases = 0;
    for (const Row& row : rows) {
        for (Storage source : row.sources) {
            for (bool move : {false, true}) {
                const TableCell cell(*this);
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " to " +
                             std::string(storageTitle(row.destination)) + (move ? " move" : " copy"));
                const std::string tag = "v" + std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(row.destination), "dst" + tag);
                const Place away = makeFolderIn(root(row.destination), "away" + tag);
                putFileIn(to, "f.txt", "the listed f");
                openWith(source, from, move, {{"f.txt", false, {{"", "the new f"}}}});
                browseTo(row.destination, {"dst" + tag});

                auto elsewhere = StorageRequests::create();
                std::optional<StorageRequests::Entry> listed;
                elsewhere->list({row.destination, to.ref}, [&](auto entries) {
                    ASSERT_TRUE(entries.ok());
                    for (const auto& entry : entries.value())
                        if (entry.name == "f.txt") listed = entry;
                });
                env.runUntilIdle();
                ASSERT_TRUE(listed);
                bool changed = false;
                if (row.destination == Storage::Device) {
                    putFileIn(to, "f.txt", "someone else's f");
                    changed = true;
                } else if (row.destination == Storage::Dropbox) {
                    ASSERT_FALSE(listed->revision.empty());
                    const auto edited = env.root() / ("edited" + tag);
                    writeFile(edited, "someone else's f");
                    elsewhere->replace(edited, {Storage::Dropbox, to.ref}, *listed, nullptr, [&](auto stored) { changed = stored.ok(); });
                } else {
                    const ListedItem file = StorageRequests::listedItem({row.destination, to.ref}, *listed);
                    elsewhere->relocate(file, {row.destination, away.ref}, true, [&](auto moved) { changed = moved.ok(); });
                }
                env.runUntilIdle();
                ASSERT_TRUE(changed);

                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(60);
                env.runUntilIdle();
                const auto notice = ui().visibleAlert();
                ASSERT_TRUE(notice) << "the refused replace was not told";
                if (source != Storage::SkyDrive) {
                    EXPECT_EQ(notice->message, "This file was changed on " + std::string(storageTitle(row.destination)) +
                                                   " after the folder was listed, so it was not replaced.");
                }
                ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
                env.runUntilIdle();
                if (row.destination != Storage::GoogleDrive) {
                    EXPECT_EQ(fileAt(to, "f.txt"), "someone else's f") << "the saved-over file was replaced";
                }
                EXPECT_EQ(namesIn(to), row.leftInFolder) << "something landed in the folder chosen";
                EXPECT_EQ(fileAt(from, "f.txt"), "the new f") << "the source went";
                EXPECT_FALSE(screen->isRunning());
            }
        }
    }
    EXPECT_EQ(cases, 22);
}

// A cloud folder opened in the destination answers its listing late: a confirm before the answer
// checks nothing against the folder left behind and sends nothing; once the listing is in, the
// replace question comes for the folder's own item and the outer one of that name stays. Every pair
// into a cloud, copy and move (a device folder lists at once).
TEST_P(TransferFaultMatrixTest, AConfirmWhileTheListingLoadsUsesNoOtherFoldersRows) {
    if (GetParam().fault != Fault::None) GTEST_SKIP() << "one run over the pairs is enough";
    int cases = 0;
    for (Storage source : kStorages) {
        for (Storage destination : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
            for (bool move : {false, true}) {
                const TableCell cell(*this);
                ++cases;
                SCOPED_TRACE(std::to_string(cases) + ": " + std::string(storageTitle(source)) + " -> " +
                             std::string(storageTitle(destination)) + (move ? " move" : " copy"));
                const std::string tag = "l" + std::to_string(cases);
                const Place from = makeFolderIn(root(source), "src" + tag);
                const Place to = makeFolderIn(root(destination), "dst" + tag);
                putFileIn(to, "f.txt", "the outer f");
                const Place sub = makeFolderIn(to, "Sub");
                putFileIn(sub, "f.txt", "the inner f");
                TransferHandOver handOver;
                handOver.source = source;
                handOver.sourceFolder = from.ref;
                handOver.isForMoveOperation = move;
                handOver.items = {putFileIn(from, "f.txt", "the new f")};
                open(handOver);
                browseTo(destination, {"dst" + tag});
                emulator->faults().delayNext(listingRequest(destination), 1, 20);
                ASSERT_TRUE(ui().tapRow("Sub"));
                // The listing of Sub has not answered yet.
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                auto notice = ui().visibleAlert();
                ASSERT_TRUE(notice);
                EXPECT_EQ(notice->message, "This folder is still loading. Please try again in a moment.");
                ASSERT_TRUE(ui().pressAlertButton("OK"));
                env.advanceBy(60);
                env.runUntilIdle();
                EXPECT_FALSE(screen->isRunning());
                EXPECT_EQ(fileAt(to, "f.txt"), "the outer f");
                EXPECT_EQ(fileAt(sub, "f.txt"), "the inner f");
                emulator->faults().clear();

                // Sub's own listing is in: its f.txt is the one asked about.
                ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(60);
                env.runUntilIdle();
                for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert())
                    ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
                EXPECT_EQ(fileAt(sub, "f.txt"), "the new f");
                EXPECT_EQ(fileAt(to, "f.txt"), "the outer f") << "the folder left behind was touched";
                EXPECT_EQ(namesIn(sub), std::vector<std::string>{"f.txt"});
            }
        }
    }
    EXPECT_EQ(cases, 24);
}

// One test per fault, so that the table's runs spread over the test runner's processes.
INSTANTIATE_TEST_SUITE_P(EachFault, TransferFaultMatrixTest,
                         ::testing::Values(FaultCase{Fault::None, BirthTimes::Shown},
                                           FaultCase{Fault::ThrottledThenServed, BirthTimes::Shown},
                                           FaultCase{Fault::FailsEveryTry, BirthTimes::Shown},
                                           FaultCase{Fault::CutMidBody, BirthTimes::Shown},
                                           FaultCase{Fault::CancelledMidway, BirthTimes::Shown},
                                           FaultCase{Fault::None, BirthTimes::Hidden},
                                           FaultCase{Fault::CancelledMidway, BirthTimes::Hidden}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             const std::string name = faultTestName(info.param.fault);
                             return info.param.birthTimes == BirthTimes::Shown ? name : name + birthTimesName(info.param.birthTimes);
                         });

}  // namespace
}  // namespace velt::testing
