#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "actions/RenamingContent.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "state/ReplaceJournal.h"
#include "support/FailingDeviceCalls.h"
#include "transfer/UnzipArrival.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceCall;

// A refusal of the file system, with the words the person reads for it.
struct Refusal {
    int code;
    const char* cause;
};

const Refusal kRefusals[] = {
    {EACCES, "permission was refused"},
    {EXDEV, "the item would have to move to another disk of the device"},
    {ENOSPC, "the device is full"},
    {ENAMETOOLONG, "the name is too long for the device"},
    {EROFS, "the device's storage can only be read, not written"},
};

std::string errnoName(int code) {
    switch (code) {
        case EACCES: return "EACCES";
        case EXDEV: return "EXDEV";
        case ENOSPC: return "ENOSPC";
        case ENAMETOOLONG: return "ENAMETOOLONG";
        case EROFS: return "EROFS";
        default: return std::to_string(code);
    }
}

class DeviceRenameRefusedTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldTree{{"old.txt", "the old tree"}, {"sub/old2.txt", "the old subfolder"}};
    const std::vector<Node> freshTree{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(3000)}};

    // A device folder "one" in "dst#" to be replaced by the folder "one" of "src#" on `source`: the
    // person has said YES once this returns.
    struct Replace {
        Place from;
        Place to;
    };
    Replace askToReplace(Storage source, bool move, const std::string& tag) {
        Replace replace{makeFolderIn(root(source), "src" + tag), makeFolderIn(root(Storage::Device), "dst" + tag)};
        putTreeIn(replace.to, "one", oldTree);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = replace.from.ref;
        handOver.isForMoveOperation = move;
        handOver.items.push_back(putTreeIn(replace.from, "one", freshTree));
        open(handOver);
        browseTo(Storage::Device, {"dst" + tag});
        EXPECT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
        return replace;
    }
    void runToItsEnd() {
        env.advanceBy(300);
        env.runUntilIdle();
    }
    bool holdsTree(const Place& at, const std::string& name, const std::vector<Node>& tree) {
        for (const auto& node : tree)
            if (fileAt(at, name + "/" + node.path) != node.bytes) return false;
        return true;
    }
    // No item under a scratch name without its record, and no record left.
    void expectNothingOfTheReplaceLeft(const Place& at) {
        for (const auto& name : namesIn(at)) EXPECT_FALSE(ReplaceJournal::isScratchName(name)) << name << " was left";
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "a record was left";
    }
};

// The old device folder of a replace steps aside under its scratch name by a rename before the moved
// folder comes in; the file system refuses it. Nothing is replaced: the old folder stays whole under
// its name, the moved one in its place, and the person reads why in the device's words.
TEST_F(DeviceRenameRefusedTest, ASetAsideTheFileSystemRefusesReplacesNothingAndSaysWhy) {
    int n = 0;
    for (const Refusal& refusal : kRefusals) {
        const std::string tag = std::to_string(++n);
        SCOPED_TRACE(errnoName(refusal.code));
        // A fatal failure ends its own case only.
        [&] {
            std::optional<Replace> replace;
            {
                FailingDeviceCalls refused(DeviceCall::Rename, refusal.code, [](const fs::path& path) {
                    return path.filename().string().starts_with("one.replacing-");
                });
                replace = askToReplace(Storage::Device, true, tag);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                runToItsEnd();
            }
            const std::string told = dismissAlerts();

            const std::string why = "the folder \"dst" + tag + "\" can't be written: " + refusal.cause + ".";
            EXPECT_NE(told.find("\"one\" could not be replaced: " + why), std::string::npos) << told;
            EXPECT_TRUE(holdsTree(replace->to, "one", oldTree)) << "the old folder was not kept whole";
            EXPECT_TRUE(holdsTree(replace->from, "one", freshTree)) << "the moved folder left its place";
            EXPECT_EQ(namesIn(replace->to), std::vector<std::string>{"one"});
            expectNothingOfTheReplaceLeft(replace->to);
            EXPECT_FALSE(screen->isRunning());
        }();
    }
}

// A device folder replace whose finish or put-back the file system refuses a rename of: the old folder
// set aside as the new one takes its place (a copy from Dropbox, whole under its scratch name), and the
// old folder's way back to its name after the moved one could not come in. The person reads why in
// the device's words; the items stay under their scratch names with their record, never without one;
// the next start, the refusal gone, brings the folder to one whole item under the name.
TEST_F(DeviceRenameRefusedTest, AFinishOrPutBackTheFileSystemRefusesKeepsItsRecordAndTheNextStartEndsIt) {
    struct Way {
        const char* what;
        Storage source;
        bool move;
        // The name whose rename is refused: the old one's scratch name, or the name itself.
        bool refusesTheName;
        const char* told;
        bool newUnderTheName;
    };
    const Way ways[] = {
        {"set aside at the finish", Storage::Dropbox, false, false, "the old one could not be set aside: ", true},
        {"put back", Storage::Device, true, true, "the old one could not be put back: ", false},
    };
    int n = 0;
    for (const Way& way : ways) {
        for (const Refusal& refusal : kRefusals) {
            const std::string tag = std::to_string(++n);
            SCOPED_TRACE(std::string(way.what) + ", " + errnoName(refusal.code));
            [&] {
                std::optional<Replace> replace;
                {
                    const std::string dst = "dst" + tag;
                    FailingDeviceCalls refused(DeviceCall::Rename, refusal.code, [&](const fs::path& path) {
                        const bool here = path.parent_path().filename() == dst;
                        return here && (way.refusesTheName ? path.filename() == "one"
                                                           : path.filename().string().starts_with("one.replacing-"));
                    });
                    replace = askToReplace(way.source, way.move, tag);
                    ASSERT_TRUE(ui().pressAlertButton("YES"));
                    runToItsEnd();
                }
                const std::string told = dismissAlerts();

                EXPECT_NE(told.find(way.told + std::string("the folder \"dst") + tag + "\" can't be written: " + refusal.cause),
                          std::string::npos)
                    << told;
                EXPECT_EQ(told.find(".replacing-"), std::string::npos) << told;
                EXPECT_EQ(told.find(".arriving-"), std::string::npos) << told;
                const auto pending = ReplaceJournal::pending();
                ASSERT_EQ(pending.size(), 1u) << "what the replace left has no record";
                for (const auto& name : namesIn(replace->to)) {
                    const ReplaceRecord& left = pending.front();
                    const bool known = name == "one" || name == left.asideName() || name == left.arrivingName();
                    EXPECT_TRUE(known) << name << " is no item of the replace";
                }
                EXPECT_FALSE(screen->isRunning());

                settleAtNextStart();
                dismissAlerts();

                EXPECT_EQ(namesIn(replace->to), std::vector<std::string>{"one"});
                EXPECT_TRUE(holdsTree(replace->to, "one", way.newUnderTheName ? freshTree : oldTree));
                if (way.move) { EXPECT_TRUE(holdsTree(replace->from, "one", freshTree)) << "the moved folder was lost"; }
                expectNothingOfTheReplaceLeft(replace->to);
            }();
        }
    }
}

// A file replaced on the device in one step, renamed over the old one, and a row renamed by the
// person: the file system refuses the rename. The person reads why in the device's words; the old
// file and the row keep their names and content.
TEST_F(DeviceRenameRefusedTest, AFileRenamedOverTheOldOneOrARowRenamedThatTheFileSystemRefusesStaysAsItWas) {
    int n = 0;
    for (const Refusal& refusal : kRefusals) {
        const std::string tag = std::to_string(++n);
        SCOPED_TRACE(errnoName(refusal.code));
        [&] {
            const Place from = makeFolderIn(root(Storage::Dropbox), "src" + tag);
            const Place to = makeFolderIn(root(Storage::Device), "dst" + tag);
            putFileIn(to, "a.txt", "the old one");
            TransferHandOver handOver;
            handOver.source = Storage::Dropbox;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putFileIn(from, "a.txt", "the new one"));
            open(handOver);
            browseTo(Storage::Device, {"dst" + tag});
            {
                FailingDeviceCalls refused(DeviceCall::Rename, refusal.code,
                                           [&](const fs::path& path) { return path == documents() / to.ref / "a.txt"; });
                ASSERT_TRUE(ui().tapButton("Copy Here"));
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                runToItsEnd();
            }
            const std::string told = dismissAlerts();
            const std::string why = "The folder \"dst" + tag + "\" can't be written: " + refusal.cause + ".";
            EXPECT_NE(told.find(why), std::string::npos) << told;
            EXPECT_EQ(fileAt(to, "a.txt"), "the old one");
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"a.txt"});
            EXPECT_TRUE(scratchLeft().empty()) << ::testing::PrintToString(scratchLeft());
            EXPECT_FALSE(screen->isRunning());

            const auto renaming = RenamingContent::create();
            {
                FailingDeviceCalls refused(DeviceCall::Rename, refusal.code,
                                           [&](const fs::path& path) { return path == documents() / to.ref / "b.txt"; });
                renaming->renameFileAtPathWithExtension(listedNow({Storage::Device, to.ref}, "a.txt"), "txt");
                env.runUntilIdle();
                ASSERT_TRUE(ui().typeIntoAlertField("b"));
                ASSERT_TRUE(ui().pressAlertButton("Rename"));
                env.runUntilIdle();
            }
            const auto alert = ui().visibleAlert();
            ASSERT_TRUE(alert) << "the refused rename was not told";
            EXPECT_EQ(alert->message, why);
            dismissAlerts();
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"a.txt"});
            EXPECT_EQ(fileAt(to, "a.txt"), "the old one");
        }();
    }
}

// An archive of two loose files, "a.txt" and "c.txt", outside the person's folders.
fs::path looseFilesArchive(const fs::path& at) {
    const fs::path sources = at / "zip-sources";
    fs::create_directories(sources);
    std::ofstream(sources / "a.txt") << "a";
    std::ofstream(sources / "c.txt") << "c";
    const fs::path archive = at / "Arc.zip";
    platform::zip::ZipArchiveWriter writer;
    const bool written = writer.open(archive).ok() && writer.addFile(sources / "a.txt", "a.txt").ok() &&
                         writer.addFile(sources / "c.txt", "c.txt").ok() && writer.close().ok();
    EXPECT_TRUE(written);
    return archive;
}

// An unzip into a folder that stands puts each item of the archive's top in place by a rename; the
// file system refuses one. The person reads which and why in the device's words; none of the archive
// is left in the folder, nothing under a scratch name, and no record.
TEST_F(DeviceRenameRefusedTest, AnUnzipWhoseMoveIntoPlaceIsRefusedIsTakenBackWholeAndSaysWhy) {
    const fs::path archive = looseFilesArchive(env.root());
    int n = 0;
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(errnoName(refusal.code));
        [&] {
            const std::string mid = "Mid" + std::to_string(++n);
            fs::create_directories(documents() / mid);
            writeFile(documents() / mid / "kept.txt", "the folder's own");
            auto reader = std::make_shared<platform::zip::ZipArchiveReader>();
            ASSERT_TRUE(reader->open(archive).ok());
            std::optional<platform::foundation::Status> ended;
            {
                // Whichever of the two goes first, "a.txt" may stand under its name by then.
                FailingDeviceCalls refused(DeviceCall::Rename, refusal.code,
                                           [&](const fs::path& path) { return path == documents() / mid / "c.txt"; });
                unzip_arrival::spread(reader, mid, "Arc.zip", {}, std::make_shared<std::atomic<bool>>(false),
                                      [&](const platform::foundation::Status& result, const std::string&) { ended = result; });
                env.runUntilIdle();
            }
            ASSERT_TRUE(ended);
            ASSERT_FALSE(ended->ok()) << "a refused unzip was called done";
            EXPECT_EQ(ended->error().message,
                      "\"c.txt\" could not take its name: " + std::string(refusal.cause) + ", so nothing of the archive was put in place.");
            EXPECT_EQ(namesIn({Storage::Device, mid}), std::vector<std::string>{"kept.txt"});
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "a record was left";
        }();
    }
}

// The same unzip stopped outright once its tree was whole and one item stood under its name: at the
// next start the file system refuses the other its name. The unzip is taken back whole, and the start
// says which item could not take its name and why.
TEST_F(DeviceRenameRefusedTest, AStoppedUnzipWhoseMoveIntoPlaceTheNextStartIsRefusedIsTakenBackAndSaysWhy) {
    int n = 0;
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(errnoName(refusal.code));
        const std::string mid = "Stopped" + std::to_string(++n);
        fs::create_directories(documents() / mid);
        writeFile(documents() / mid / "kept.txt", "the folder's own");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, mid, "Arc.zip");
        record.tag = ReplaceJournal::freshTag();
        record.unzippedFrom = "Arc.zip";
        record.spreads = true;
        const fs::path scratch = documents() / mid / record.arrivingName();
        fs::create_directory(scratch);
        record.arrivingDevice = platform::foundation::DeviceItemState::of(scratch);
        for (const char* top : {"a.txt", "c.txt"}) {
            writeFile(scratch / top, top);
            record.unzipWritten.push_back({top, *platform::foundation::DeviceItemState::of(scratch / top)});
        }
        record.step = ReplaceRecord::Step::Complete;
        fs::rename(scratch / "a.txt", documents() / mid / "a.txt");
        ASSERT_TRUE(ReplaceJournal::record(record).ok());

        std::vector<std::string> told;
        {
            FailingDeviceCalls refused(DeviceCall::Rename, refusal.code,
                                       [&](const fs::path& path) { return path == documents() / mid / "c.txt"; });
            told = settleAtNextStart();
        }

        EXPECT_EQ(told, std::vector<std::string>{"Unzipping \"Arc.zip\" was stopped after it was complete, but \"c.txt\" could "
                                                 "not take its name: " + std::string(refusal.cause) +
                                                 "; what had arrived has been taken away."});
        EXPECT_EQ(namesIn({Storage::Device, mid}), std::vector<std::string>{"kept.txt"});
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "a record was left";
    }
}

// An unzip into a folder of its own, grown whole under its scratch name, whose rename to its name the
// file system refuses: the person reads why in the device's words; the folder stays under its scratch
// name, hidden, with its record, and the next start, the refusal gone, gives it its name and says so.
TEST_F(DeviceRenameRefusedTest, AnUnzippedFolderThatCannotTakeItsNameKeepsItsRecordAndTheNextStartNamesIt) {
    const fs::path archive = looseFilesArchive(env.root());
    int n = 0;
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(errnoName(refusal.code));
        // A fatal failure ends its own case only.
        [&] {
            const std::string parent = "Top" + std::to_string(++n);
            fs::create_directories(documents() / parent);
            auto reader = std::make_shared<platform::zip::ZipArchiveReader>();
            ASSERT_TRUE(reader->open(archive).ok());
            std::optional<platform::foundation::Status> ended;
            {
                FailingDeviceCalls refused(DeviceCall::Rename, refusal.code,
                                           [&](const fs::path& path) { return path == documents() / parent / "Arc"; });
                unzip_arrival::run(reader, parent, "Arc", "Arc.zip", std::make_shared<std::atomic<bool>>(false),
                                   [&](const platform::foundation::Status& result, const std::string&) { ended = result; });
                env.advanceBy(300);
                env.runUntilIdle();
            }
            ASSERT_TRUE(ended);
            ASSERT_FALSE(ended->ok()) << "a refused unzip was called done";
            EXPECT_NE(ended->error().message.find("can't be written: " + std::string(refusal.cause)), std::string::npos)
                << ended->error().message;
            EXPECT_EQ(ended->error().message.find(".arriving-"), std::string::npos) << ended->error().message;
            const auto pending = ReplaceJournal::pending();
            ASSERT_EQ(pending.size(), 1u) << "the unzipped folder under its scratch name has no record";
            EXPECT_EQ(namesIn({Storage::Device, parent}), std::vector<std::string>{pending.front().arrivingName()});

            const std::vector<std::string> told = settleAtNextStart();

            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].find(".arriving-"), std::string::npos) << told[0];
            EXPECT_EQ(namesIn({Storage::Device, parent}), std::vector<std::string>{"Arc"});
            EXPECT_EQ(fileAt({Storage::Device, parent}, "Arc/c.txt"), "c");
            EXPECT_TRUE(ReplaceJournal::pending().empty());
        }();
    }
}

// On a file system that can't refuse a rename that would replace (NFS, some FUSE file systems answer
// EINVAL), the device's renames still go, and still never over what has the name: a folder replaced
// whose old folder is kept, set aside, put in place and named "one (old)"; a folder and a file renamed
// by the person, to a free name and to a taken one; an unzip's items put in place.
TEST_F(DeviceRenameRefusedTest, WhereAFileSystemCannotRefuseARenameThatReplacesTheRenamesStillReplaceNothing) {
    FailingDeviceCalls noRefusingRenames(DeviceCall::Rename, EINVAL, [](const fs::path&) { return true; });

    const Place from = makeFolderIn(root(Storage::Dropbox), "src");
    const Place to = makeFolderIn(root(Storage::Device), "dst");
    putTreeIn(to, "one", oldTree);
    TransferHandOver handOver;
    handOver.source = Storage::Dropbox;
    handOver.sourceFolder = from.ref;
    handOver.items.push_back(putTreeIn(from, "one", freshTree));
    env.advanceBy(1);
    open(handOver);
    browseTo(Storage::Device, {"dst"});
    env.advanceBy(1);
    putFileIn(*folderAt(to, "one"), "theirs.txt", "saved by another device");
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    ASSERT_TRUE(ui().pressAlertButton("YES"));
    runToItsEnd();
    const std::string told = dismissAlerts();
    EXPECT_NE(told.find("only what was saved in it after it was listed was kept as \"one (old)\"."), std::string::npos)
        << told;
    EXPECT_EQ(namesIn(to), (std::vector<std::string>{"one", "one (old)"}));
    EXPECT_TRUE(holdsTree(to, "one", freshTree));
    EXPECT_EQ(fileAt(to, "one (old)/theirs.txt"), "saved by another device");
    expectNothingOfTheReplaceLeft(to);

    putFileIn(to, "a.txt", "a file");
    putFileIn(to, "b.txt", "another file");
    struct Rename {
        const char* item;
        const char* extension;
        const char* typed;
        bool taken;
    };
    const Rename renames[] = {
        {"one (old)", "Folder", "one", true},
        {"one (old)", "Folder", "kept", false},
        {"a.txt", "txt", "b", true},
        {"a.txt", "txt", "one", false},  // "one.txt" is free
    };
    for (const Rename& rename : renames) {
        SCOPED_TRACE(std::string(rename.item) + " to " + rename.typed);
        const auto renaming = RenamingContent::create();
        renaming->renameFileAtPathWithExtension(listedNow({Storage::Device, to.ref}, rename.item), rename.extension);
        env.runUntilIdle();
        ASSERT_TRUE(ui().typeIntoAlertField(rename.typed));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
        env.runUntilIdle();
        const auto alert = ui().visibleAlert();
        if (rename.taken) {
            ASSERT_TRUE(alert) << "the taken name was not refused";
            EXPECT_EQ(alert->message, "File/Folder already exist,Please choose different name.");
        } else {
            EXPECT_FALSE(alert) << alert->message;
        }
        dismissAlerts();
    }
    EXPECT_EQ(namesIn(to), (std::vector<std::string>{"b.txt", "kept", "one", "one.txt"}));
    EXPECT_EQ(fileAt(to, "one.txt"), "a file");
    EXPECT_EQ(fileAt(to, "b.txt"), "another file");
    EXPECT_EQ(fileAt(to, "kept/theirs.txt"), "saved by another device");
    EXPECT_TRUE(holdsTree(to, "one", freshTree));

    fs::create_directories(documents() / "Mid");
    auto reader = std::make_shared<platform::zip::ZipArchiveReader>();
    ASSERT_TRUE(reader->open(looseFilesArchive(env.root())).ok());
    std::optional<platform::foundation::Status> ended;
    unzip_arrival::spread(reader, "Mid", "Arc.zip", {}, std::make_shared<std::atomic<bool>>(false), [&](const platform::foundation::Status& result, const std::string&) { ended = result; });
    env.runUntilIdle();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->ok()) << ended->error().message;
    EXPECT_EQ(namesIn({Storage::Device, "Mid"}), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(fileAt({Storage::Device, "Mid"}, "c.txt"), "c");
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

}  // namespace
}  // namespace velt::testing
