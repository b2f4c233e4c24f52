#include <gtest/gtest.h>

#include <functional>

#include <minizip/zip.h>

#include "RootBrowserFixture.h"
#include "support/PermissionChecksOn.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class RootUnzipTest : public RootBrowserFixture {
protected:
    // Taps the archive's row and answers the question with OK; the unzip box is then up.
    void askToUnzip(const std::string& archive) {
        ASSERT_TRUE(ui().tapRow(rowTitle(archive)));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        const auto box = ui().visibleAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, "UnZipping files...");
        EXPECT_EQ(box->buttons, std::vector<std::string>{"Cancel"});
    }
    bool listed(const std::string& name) {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(RootUnzipTest, EntriesGoIntoDocumentsOrIntoAFolderNamedByAOneLetterArchive) {
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"photos.zip", documents()},
        {"a.zip", documents() / "a"},
        {"my.photos.zip", documents()},
    };
    fs::create_directories(documents());
    for (const auto& [archive, target] : cases) craftArchive(documents() / archive, {{"from " + archive, archive}});
    show();
    // Each unzip is a run: a banner still saying an earlier one is done goes as it starts.
    int runStarts = 0;
    auto started = env.center().observe("RunStarted", [&](const auto&) { ++runStarts; });
    for (const auto& [archive, target] : cases) {
        const int before = runStarts;
        askToUnzip(archive);
        EXPECT_EQ(runStarts, before + 1);
        env.advanceBy(0.4);
        EXPECT_FALSE(fs::exists(target / ("from " + archive))) << "the box is drawn before the work starts";
        env.advanceBy(0.1);
        EXPECT_EQ(readFile(target / ("from " + archive)), archive);
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_FALSE(screen->alertProgress());
        EXPECT_TRUE(fs::exists(documents() / archive)) << "the archive stays";
    }
    EXPECT_TRUE(listed("from photos.zip")) << "the listing is rebuilt";
    EXPECT_TRUE(listed("a"));
}

TEST_F(RootUnzipTest, CancelBeforeTheUnzipBeginsPreventsIt) {
    fs::create_directories(documents());
    craftArchive(documents() / "photos.zip", {{"inside.txt", "x"}});
    show();
    askToUnzip("photos.zip");
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.advanceBy(1.0);
    EXPECT_FALSE(fs::exists(documents() / "inside.txt"));
}

TEST_F(RootUnzipTest, ARefusedArchiveWritesNothingAndSaysWhyAndADamagedOneSaysSo) {
    fs::create_directories(documents());
    craftArchive(documents() / "evil.zip", {{"../escaped.txt", "gotcha"}, {"fine.txt", "fine"}});
    writeFile(documents() / "bad.zip", "this is no archive");
    // A one-letter archive unzips into a folder of its letter, where a file of that name stands.
    craftArchive(documents() / "b.zip", {{"in.txt", "x"}});
    writeFile(documents() / "b", "a file named b");
    // Names only something from outside puts on the device: the refusal names them as they can be read.
    const std::string oddNames[] = {"bell\x07.zip", "latin\xe9.zip", "back\\slash.zip"};
    for (const auto& odd : oddNames) craftArchive(documents() / odd, {{"odd.txt", "x"}});
    show();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"evil.zip", "evil.zip was not unzipped: refused entries: ../escaped.txt"},
        {"bad.zip", "bad.zip could not be unzipped: the archive is damaged or unreadable."},
        {"b.zip", "b.zip was not unzipped: its content goes into a folder named \"b\", and a file of that name is in "
                  "the way here."},
        {oddNames[0], "bell\\x07.zip was not unzipped: The name \"bell\\x07.zip\" cannot be used: it contains a control "
                      "character."},
        {oddNames[1], "latin\\xE9.zip was not unzipped: The name \"latin\\xE9.zip\" cannot be used: it is not valid UTF-8."},
        {oddNames[2], "back\\slash.zip was not unzipped: The name \"back\\slash.zip\" cannot be used: it contains a "
                      "\"\\\", which other systems read as a path separator."},
    };
    for (const auto& [archive, message] : cases) {
        askToUnzip(platform::foundation::displayableName(archive));
        env.advanceBy(0.5);
        EXPECT_FALSE(screen->alertProgress()) << archive;
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << archive;
        EXPECT_EQ(alert->title, "Message");
        EXPECT_TRUE(alert->message.starts_with(message)) << alert->message;
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_FALSE(fs::exists(documents().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(documents() / "fine.txt")) << "nothing of a refused archive is written";
    EXPECT_EQ(readFile(documents() / "b"), "a file named b") << "the file in the way was touched";
    EXPECT_FALSE(fs::exists(documents() / "odd.txt"));
}

// A folder the person may not write into: the unzip says so in the person's words, whether its tree
// goes into the folder shown or into a folder of the archive's name it would make there, and writes
// nothing.
TEST_F(RootUnzipTest, AnUnzipIntoAFolderThatCannotBeWrittenSaysWhyInOurWords) {
    fs::create_directories(documents());
    craftArchive(documents() / "photos.zip", {{"inside.txt", "x"}});
    craftArchive(documents() / "a.zip", {{"inside.txt", "x"}});
    show();
    PermissionChecksOn asAnyone;
    fs::permissions(documents(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    for (const std::string archive : {"photos.zip", "a.zip"}) {
        askToUnzip(archive);
        env.advanceBy(0.5);
        env.runUntilIdle();
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << archive;
        EXPECT_EQ(alert->message, archive + " could not be unzipped.\nPermission was refused.");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    fs::permissions(documents(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(fs::exists(documents() / "inside.txt"));
    EXPECT_FALSE(fs::exists(documents() / "a"));
}

// An archive whose every entry is left out (here each is marked enciphered) has nothing to unzip: the
// person reads that it was not unzipped and why, and no folder is made for it.
TEST_F(RootUnzipTest, AnArchiveWhoseEveryEntryIsLeftOutSaysItWasNotUnzipped) {
    fs::create_directories(documents());
    for (const fs::path& archive : {documents() / "locked.zip", documents() / "k.zip"}) {
        zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const char* name : {"one.txt", "two.txt"}) {
            zip_fileinfo info{};
            ASSERT_EQ(zipOpenNewFileInZip4(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1u),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, "x", 1), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    show();
    for (const std::string archive : {"locked.zip", "k.zip"}) {
        askToUnzip(archive);
        env.advanceBy(0.5);
        env.runUntilIdle();
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << archive;
        EXPECT_EQ(alert->message, archive + " was not unzipped: none of its entries can be unzipped; left out: one.txt: encrypted, "
                                            "which is not supported; two.txt: encrypted, which is not supported");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_FALSE(fs::exists(documents() / "k")) << "a folder was made for an archive with nothing to unzip";
    for (const char* name : {"one.txt", "two.txt"}) EXPECT_FALSE(fs::exists(documents() / name)) << name;
}

// The question covers the list: an archive that another program or a sync run changed or replaced
// before the answer is not the one the person chose, and its entries would overwrite files beside it.
// It is not unzipped, the person is told which, and the folder is listed again.
TEST_F(RootUnzipTest, AnArchiveChangedWhileTheQuestionWasUpIsNotUnzipped) {
    fs::create_directories(documents());
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> changes = {
        {"replaced", [](const fs::path& archive) {
             craftArchive(archive.parent_path() / "other.zip", {{"notes.txt", "from another archive"}});
             fs::rename(archive.parent_path() / "other.zip", archive);
         }},
        {"edited", [](const fs::path& archive) {
             craftArchive(archive, {{"notes.txt", "from the archive as edited later"}});
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        writeFile(documents() / "notes.txt", "the person's notes");
        craftArchive(documents() / "photos.zip", {{"notes.txt", "seen"}});
        show();
        ASSERT_TRUE(ui().tapRow(rowTitle("photos.zip")));
        change(documents() / "photos.zip");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(0.5);
        EXPECT_EQ(readFile(documents() / "notes.txt"), "the person's notes");
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << "nothing was said";
        EXPECT_EQ(alert->message, "\"photos.zip\" was changed after this folder was listed, so it was not unzipped.");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
}

}  // namespace
}  // namespace velt::testing
