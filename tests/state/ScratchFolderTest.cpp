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
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    velt::testing::TestEnvironment env;
};

TEST_F(ScratchFolderTest, RecognisesOnlyTheTwoScratchNames) {
    EXPECT_TRUE(isScratchFolderName("TempFilesFolder"));
    EXPECT_TRUE(isScratchFolderName("TempFolder"));
    for (const char* name : {"tempfolder", "TempFolder2", "Temp", "", "Documents"}) EXPECT_FALSE(isScratchFolderName(name)) << name;
}

TEST_F(ScratchFolderTest, EachOperationGetsItsOwnFolderRemovedWhenItEnds) {
    auto first = ScratchFolder::create().value();
    auto second = ScratchFolder::create(ScratchFolder::Kind::TempFolder).value();
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), temp());
    EXPECT_EQ(second->path().parent_path(), env.home().documents() / "TempFolder");
    touch(first->child("relay.bin").value());
    const fs::path kept = first->path();
    first.reset();
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::is_directory(second->path()));
}

TEST_F(ScratchFolderTest, RefusesNamesThatLeaveTheFolder) {
    auto scratch = ScratchFolder::create().value();
    for (const char* name : {"../x", "..", "a/b", ""}) EXPECT_FALSE(scratch->child(name).ok()) << name;
}

TEST_F(ScratchFolderTest, ListScreenSweepSparesTheFilesOfARunningRelay) {
    touch(temp() / "old preview.pdf");
    auto relay = ScratchFolder::create().value();
    touch(relay->child("part.bin").value());

    AppDelegate::deleteExtraDirctory();
    EXPECT_TRUE(fs::exists(relay->path() / "part.bin"));
    EXPECT_TRUE(fs::exists(temp() / "old preview.pdf"));

    relay.reset();
    AppDelegate::deleteExtraDirctory();
    EXPECT_FALSE(fs::exists(temp()));
    AppDelegate::deleteExtraDirctory();
    EXPECT_FALSE(fs::exists(temp()));
}

}  // namespace
