/*
 * Checks the folders in which an operation keeps its temporary files: who owns them, when they go
 * and what the sweeps may remove. An operation gets its own folder under one of two shared roots
 * in Documents, and letting go of the object removes that folder. The roots go later, by the sweep
 * at launch or the one at a list's appearance, and these must spare a running operation's files
 * and any item of the person's that bears a root's name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "state/AppDelegate.h"
#include "state/ScratchFolder.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class ScratchFolderTest : public ::testing::Test {
protected:
    fs::path temp() { return env.home().documents() / "TempFilesFolder"; }
    // Makes the parent folders first, so a test can name a file at any depth.
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    velt::testing::TestEnvironment env;
};

TEST_F(ScratchFolderTest, RecognisesOnlyTheTwoScratchNames) {
    EXPECT_TRUE(isScratchFolderName("TempFilesFolder"));
    EXPECT_TRUE(isScratchFolderName("TempFolder"));
    // The name has to match whole and in its letter case.
    for (const char* name : {"tempfolder", "TempFolder2", "Temp", "", "Documents"}) EXPECT_FALSE(isScratchFolderName(name)) << name;
}

TEST_F(ScratchFolderTest, EachOperationGetsItsOwnFolderRemovedWhenItEnds) {
    auto first = ScratchFolder::create().value();
    auto second = ScratchFolder::create(ScratchFolder::Kind::TempFolder).value();
    EXPECT_NE(first->path(), second->path());
    // The operation's folder is a child of the shared root for its kind, so two operations can run
    // side by side.
    EXPECT_EQ(first->path().parent_path(), temp());
    EXPECT_EQ(second->path().parent_path(), env.home().documents() / "TempFolder");
    touch(first->child("relay.bin").value());
    // Copied out beforehand, because the object that knows the path is gone after the reset.
    const fs::path kept = first->path();
    first.reset();
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::is_directory(second->path()));
}

TEST_F(ScratchFolderTest, RefusesNamesThatLeaveTheFolder) {
    auto scratch = ScratchFolder::create().value();
    // The empty name is refused as well; joined to the path it would stand for the folder itself
    // and not for a file in it.
    for (const char* name : {"../x", "..", "a/b", ""}) EXPECT_FALSE(scratch->child(name).ok()) << name;
}

TEST_F(ScratchFolderTest, ListScreenSweepSparesTheFilesOfARunningRelay) {
    auto relay = ScratchFolder::create().value();
    touch(relay->child("part.bin").value());
    // Belongs to no running operation, yet it stays too while the relay holds a folder under the
    // same root.
    touch(temp() / "old preview.pdf");

    AppDelegate::deleteExtraDirctory();
    EXPECT_TRUE(fs::exists(relay->path() / "part.bin"));
    EXPECT_TRUE(fs::exists(temp() / "old preview.pdf"));

    relay.reset();
    AppDelegate::deleteExtraDirctory();
    EXPECT_FALSE(fs::exists(temp()));
    // A second sweep finds no root at all and must pass quietly.
    AppDelegate::deleteExtraDirctory();
    EXPECT_FALSE(fs::exists(temp()));
}

// An item of the person's named like a scratch folder, at the top of Documents or a level below, made
// there before the program's own folder ever was, or renamed over the program's emptied one just before
// the sweep: no sweep, at launch or at a list's appearance, removes it, nor is it taken for the
// program's, whose scratch then lies out of the person's sight. The control: the program's own goes.
TEST_F(ScratchFolderTest, AnItemOfThePersonsNamedLikeAScratchFolderIsNeverSwept) {
    enum class How { MadeBefore, RenamedOverJustBefore, None };
    const fs::path docs = env.home().documents();
    // Gives each case its own bytes, so a file left from an earlier case can't pass for this
    // one's.
    int serial = 0;
    for (const char* name : {"TempFilesFolder", "TempFolder"}) {
        const auto kind = std::string(name) == "TempFolder" ? ScratchFolder::Kind::TempFolder : ScratchFolder::Kind::TempFilesFolder;
        for (const char* level : {"", "Level"}) {
            for (const bool isFolder : {true, false}) {
                // Two names, two levels and two sweeps, with three ways for a folder and two for a
                // file, make 2 x 2 x 2 x 5 = 40 cases.
                for (const How how : {How::MadeBefore, How::RenamedOverJustBefore, How::None}) {
                    for (const bool atLaunch : {true, false}) {
                        if (how == How::RenamedOverJustBefore && !isFolder) continue;  // a file is never renamed over a folder
                        const std::string trace = std::string(name) + (*level ? " at a level" : " at the top") +
                                                  (isFolder ? ", a folder" : ", a file") +
                                                  (how == How::MadeBefore ? ", made before" : how == How::RenamedOverJustBefore ? ", renamed over just before" : ", none (control)") +
                                                  (atLaunch ? ", swept at launch" : ", swept at a list's appearance");
                        SCOPED_TRACE(trace);
                        // Starts the case from nothing: Documents goes first, then the sweep runs
                        // before the person's item is laid down.
                        fs::remove_all(docs);
                        ScratchFolder::sweepUnowned();
                        // An empty level adds nothing to the path, so the item then lies at the
                        // top of Documents.
                        const fs::path item = docs / level / name;
                        const std::string bytes = "the person's own " + std::to_string(++serial);
                        // The touch makes the parents and a one-byte file; the stream after it
                        // replaces that byte with this case's text.
                        const auto place = [&](const fs::path& at) {
                            if (isFolder) touch(at / "mine.txt");
                            else touch(at);
                            std::ofstream(isFolder ? at / "mine.txt" : at) << bytes;
                        };
                        if (how == How::MadeBefore) place(item);
                        // The program's own scratch, made and finished with.
                        fs::path used = ScratchFolder::create(kind).value()->path().parent_path();
                        if (how == How::RenamedOverJustBefore) {
                            fs::create_directories(item.parent_path());
                            place(docs / "theirs");
                            // The program's root is at the top, so at a level there is nothing to
                            // rename over until an empty folder is made. A rename over a folder
                            // works only while that folder is empty.
                            if (*level) fs::create_directories(item);
                            fs::rename(docs / "theirs", item);
                        }
                        // The question is asked by name alone, so it has meaning just for the top
                        // of Documents.
                        if (how != How::None && !*level) {
                            EXPECT_FALSE(ScratchFolder::isOwnRoot(name)) << "the person's item was taken for the program's";
                        }
                        if (how == How::MadeBefore && !*level) EXPECT_NE(used, item) << "the program wrote into the person's item";
                        if (atLaunch) ScratchFolder::sweepUnowned();
                        else AppDelegate::deleteExtraDirctory();
                        if (how == How::None) {
                            // Looks at the top whatever the level, since the control lays down no
                            // item and the program's root lies there.
                            EXPECT_FALSE(fs::exists(docs / name)) << "the program's own scratch stayed";
                            continue;
                        }
                        std::ifstream in(isFolder ? item / "mine.txt" : item);
                        // A swept file can't be opened and reads as empty text, which differs from
                        // the bytes written.
                        const std::string now(std::istreambuf_iterator<char>(in), {});
                        EXPECT_EQ(now, bytes) << "the person's item was swept";
                    }
                }
            }
        }
    }
}

}  // namespace
