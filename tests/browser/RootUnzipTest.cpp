#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <minizip/zip.h>

#include "RootBrowserFixture.h"
#include "support/FilesBelow.h"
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

// One of the person's links in the unzip's way is never written through: it is named as a link, in one
// wording, whether it stands for the folder the tree goes into, or inside the folder that stands where
// the archive has a folder (leading within it or outside it) or a file (leading outside it).
TEST_F(RootUnzipTest, ALinkInTheWayIsToldAsALink) {
    const fs::path outside = documents().parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(documents() / "real");
    fs::create_directory_symlink(documents() / "real", documents() / "a");
    fs::create_directory_symlink(documents() / "real", documents() / "inner");
    fs::create_directory_symlink(outside, documents() / "outer");
    writeFile(outside / "theirs.txt", "outside the storage");
    fs::create_symlink(outside / "theirs.txt", documents() / "away.txt");
    craftArchive(documents() / "far.zip", {{"away.txt", "x"}, {"free.txt", "f"}});
    craftArchive(documents() / "a.zip", {{"x.txt", "x"}});
    craftArchive(documents() / "photos.zip", {{"inner/x.txt", "x"}, {"free.txt", "f"}});
    craftArchive(documents() / "pics.zip", {{"outer/x.txt", "x"}, {"free.txt", "f"}});
    show();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.zip", "a.zip was not unzipped: its content goes into a folder named \"a\", and a link of that name is in the way "
                  "here. Rename or move that link, then unzip again."},
        {"photos.zip", "photos.zip could not be unzipped.\n\"inner\" is a link here, and the archive has a folder of that name. "
                       "Nothing of the archive was put in place. Rename or move it, then unzip again."},
        {"pics.zip", "pics.zip could not be unzipped.\n\"outer\" is a link here, and the archive has a folder of that name. "
                     "Nothing of the archive was put in place. Rename or move it, then unzip again."},
        {"far.zip", "far.zip could not be unzipped.\n\"away.txt\" is a link here, and the archive has a file of that name. "
                    "Nothing of the archive was put in place. Rename or move it, then unzip again."},
    };
    for (const auto& [archive, message] : cases) {
        askToUnzip(archive);
        env.advanceBy(0.5);
        env.runUntilIdle();
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << archive;
        EXPECT_EQ(alert->message, message);
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_TRUE(fs::is_empty(documents() / "real")) << "written through a link";
    EXPECT_EQ(filesBelow(outside), (std::map<std::string, std::string>{{"theirs.txt", "outside the storage"}})) << "written through a link";
    EXPECT_TRUE(fs::is_symlink(documents() / "away.txt"));
    EXPECT_FALSE(fs::exists(documents() / "free.txt")) << "part of a refused unzip was put in place";
}

// The free space of the disk Documents is on, as its file system reports it, in the unzip's words.
std::uint64_t freeBytesOf(const fs::path& folder) {
    struct statvfs disk {};
    EXPECT_EQ(::statvfs(folder.c_str(), &disk), 0);
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}
std::string inMegabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// An archive of A bytes that expands to F unzips on a disk with F < free < A + F: the archive is read
// where it stands, and the room asked for is what the unzip adds. One that needs more than the disk has
// is refused with the free space the file system reports. Needs a disk that small: ctest runs it on one
// of its own (RootUnzipTest.OnASmallDisk).
TEST_F(RootUnzipTest, TheRoomAskedForIsWhatTheUnzipAddsAndTheFreeSpaceToldIsTheDisks) {
    fs::create_directories(documents());
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(documents().c_str(), &disk), 0);
    if (static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize > (std::uint64_t{256} << 20)) {
        ASSERT_EQ(std::getenv("VELT_SMALL_DISK"), nullptr) << "the disk made for this test is not small";
        GTEST_SKIP() << "needs a small disk: ctest runs it on one (RootUnzipTest.OnASmallDisk)";
    }
    // Bytes no compression makes smaller, so that the archive is as large as what it expands to.
    std::string expanded(freeBytesOf(documents()) * 2 / 5, '\0');
    std::mt19937_64 random(84);
    for (char& byte : expanded) byte = static_cast<char>(random());
    craftArchive(documents() / "photos.zip", {{"big.bin", expanded}});
    const std::uint64_t archive = fs::file_size(documents() / "photos.zip");
    const std::uint64_t free = freeBytesOf(documents());
    ASSERT_LT(expanded.size(), free);
    ASSERT_LT(free, archive + expanded.size());
    show();
    askToUnzip("photos.zip");
    env.advanceBy(0.5);
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    EXPECT_FALSE(notice) << notice->message;
    EXPECT_TRUE(readFile(documents() / "big.bin") == expanded) << "big.bin was not unzipped whole";

    craftArchive(documents() / "zeros.zip", {{"zeros.bin", std::string(freeBytesOf(documents()) + (1 << 20), '\0')}});
    screen->relist();
    env.runUntilIdle();
    const std::string before = inMegabytes(freeBytesOf(documents()));
    askToUnzip("zeros.zip");
    env.advanceBy(0.5);
    env.runUntilIdle();
    const std::string after = inMegabytes(freeBytesOf(documents()));
    const auto refusal = ui().visibleAlert();
    ASSERT_TRUE(refusal);
    const std::string told = refusal->message.substr(refusal->message.rfind("only ") + 5);
    EXPECT_TRUE(told == before + " free." || told == after + " free.") << refusal->message << "\nthe disk reports " << before;
    EXPECT_FALSE(fs::exists(documents() / "zeros.bin"));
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
