/*
 * Tests what a folder sync does when the item "K" changes kind between two runs, and when a folder
 * becomes a link during a run. The first run brings the pair into step, so that the next can tell
 * which side changed. The helpers then swap K on one side, and the tests compare names and bytes
 * on both sides after another run. A replaced item that was otherwise unchanged goes, while one
 * edited on the other side must survive as a conflicted copy. The link test acts while a run is
 * still waiting for its download.
 */
#include <gtest/gtest.h>

#include "services/DropboxFolderSyncFixture.h"

namespace {

using namespace sync_testing;

// A file replaced by a folder of the same name, or a folder by a file, on either side.
class DropboxFolderSyncReplacementTest : public DropboxFolderSyncTest {
protected:
    // True leaves K as a folder holding inside.txt, false as a plain file. The old item has to go
    // first, since a file cannot hold inside.txt and a folder cannot be written as a file.
    void replaceOnDevice(bool fileByFolder) {
        fs::remove_all(localRoot() / "K");
        if (fileByFolder) local("K/inside.txt", "new inside");
        else local("K", "new file");
    }
    void replaceOnDropbox(bool fileByFolder) {
        remoteDelete("/Trip/K");
        if (fileByFolder) remote("/Trip/K/inside.txt", "new inside");
        else remote("/Trip/K", "new file");
    }
    // Gives the first device name that begins like "K (conflicted copy " and is also in /Trip, or
    // an empty string. A copy that reached only one side therefore counts as none.
    std::string conflictedCopyOnBothSides(const std::string& stem) {
        for (const auto& name : localNames())
            if (name.starts_with(stem + " (conflicted copy ") && remoteNames("/Trip").contains(name)) return name;
        return {};
    }
};

TEST_F(DropboxFolderSyncReplacementTest, TheChangedSideWinsAndTheReplacedItemGoes) {
    struct Case {
        const char* what;
        bool startsAsFile;
        bool onDevice;
    };
    const std::vector<Case> cases = {
        {"a file replaced by a folder on the device", true, true},
        {"a file replaced by a folder on Dropbox", true, false},
        {"a folder replaced by a file on the device", false, true},
        {"a folder replaced by a file on Dropbox", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the name K, so none may start with the item or the record another left.
        startFreshPair();
        if (c.startsAsFile) local("K", "old file");
        else local("K/old.txt", "old inside");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        // startsAsFile doubles as the direction: what began as a file is replaced by a folder, and
        // the reverse.
        if (c.onDevice) replaceOnDevice(c.startsAsFile);
        else replaceOnDropbox(c.startsAsFile);
        // An ordinary new file shows that the replacement doesn't keep the run from its other
        // work.
        local("unrelated.txt", "unrelated");
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        if (c.startsAsFile) {
            EXPECT_EQ(localBytes("K/inside.txt"), "new inside");
            EXPECT_EQ(remoteBytes("/Trip/K/inside.txt"), "new inside");
        } else {
            EXPECT_EQ(localBytes("K"), "new file");
            EXPECT_EQ(remoteBytes("/Trip/K"), "new file");
        }
        EXPECT_EQ(remoteBytes("/Trip/unrelated.txt"), "unrelated");
        // The exact set also rules out a conflicted copy, as neither side's old item was edited.
        EXPECT_EQ(localNames(), (std::set<std::string>{"K", "unrelated.txt"})) << "the unchanged side's item went";
        EXPECT_EQ(remoteNames("/Trip"), localNames());

        // A further run must find the replacement settled, not bring the old kind back.
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(remoteNames("/Trip"), localNames());
    }
}

TEST_F(DropboxFolderSyncReplacementTest, WhatChangedOnTheOtherSideMeanwhileIsKeptAsAConflictedCopy) {
    // The device turns the file into a folder while Dropbox edits the file.
    local("K", "old file");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    replaceOnDevice(true);
    remoteEdit("/Trip/K", "edited on dropbox");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/K/inside.txt"), "new inside");
    const std::string copy = conflictedCopyOnBothSides("K");
    // Stops here because an empty name would turn the checks below towards the folders themselves.
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(localBytes(copy), "edited on dropbox");
    EXPECT_EQ(remoteBytes("/Trip/" + copy), "edited on dropbox");
}

TEST_F(DropboxFolderSyncReplacementTest, ADeviceFolderHoldingAnEditIsKeptWhenDropboxMadeItAFile) {
    local("K/old.txt", "old inside");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    // This edit is what sets the test apart from the plain folder-to-file case, where the device's
    // folder simply goes.
    local("K/old.txt", "edited on the device");
    replaceOnDropbox(false);
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("K"), "new file");
    // Here the copy is a whole folder, so the edited file is looked for inside it under its old
    // name.
    const std::string copy = conflictedCopyOnBothSides("K");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(localBytes(copy + "/old.txt"), "edited on the device");
    EXPECT_EQ(remoteBytes("/Trip/" + copy + "/old.txt"), "edited on the device");
}

// A folder of the pair swapped for a link to a folder outside it while a download into it is on its
// way: the file is never written through the link.
TEST_F(DropboxFolderSyncReplacementTest, AFolderSwappedForALinkWhileADownloadTravelsIsNotWrittenThrough) {
    local("Album/kept.txt", "kept");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    remote("/Trip/Album/new.jpg", "new");
    m_emulator->faults().delayNext("files/download", 1, 30);
    const auto engine = startSync();
    m_env.runUntilIdle();
    ASSERT_FALSE(engine->hasEnded()) << "the download is on its way";

    const fs::path outside = m_env.root() / "outside";
    fs::create_directories(outside);
    fs::rename(localRoot() / "Album", m_env.root() / "Album moved");
    // The link leads to an existing folder, so a download that followed it would really land
    // there.
    fs::create_directory_symlink(outside, localRoot() / "Album");
    // Well past the 30 the download is held for, so its answer arrives with the link already in
    // place.
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(fs::is_empty(outside)) << "written outside the synced folder";
    EXPECT_EQ(readFile(m_env.root() / "Album moved" / "kept.txt"), "kept");
}

}  // namespace
