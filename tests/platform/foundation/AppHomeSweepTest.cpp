#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/WholeFile.h"
#include "support/ScratchMarksHold.h"
#include "support/TestEnvironment.h"
#include "support/OtherProgram.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::ScratchMark;
using platform::foundation::UniqueFd;

class AppHomeSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!velt::testing::scratchMarksHoldIn(docs)) GTEST_SKIP() << "no extended attributes in " << docs;
    }

    // The file as a write in progress leaves it when its run is stopped outright: created, marked as
    // that scratch file, partly written.
    void leaveUnfinished(const std::string& name) { leaveUnfinishedAt(docs / name); }
    void leaveUnfinishedAt(const fs::path& file) {
        fs::create_directories(file.parent_path());
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_GE(fd.get(), 0) << file;
        ScratchMark::set(fd.get(), file);
        ASSERT_EQ(::write(fd.get(), "half", 4), 4);
    }
    // A file the program never wrote, with `mark` as the program's mark on it when not empty.
    void leaveOthers(const std::string& name, const std::string& mark = {}) {
        const velt::testing::OtherProgram laidIn;
        fs::create_directories((docs / name).parent_path());
        std::ofstream(docs / name) << "kept: " << name;
        if (mark.empty()) return;
        UniqueFd fd(::open((docs / name).c_str(), O_WRONLY | O_CLOEXEC));
        ScratchMark::set(fd.get(), mark);
    }
    void expectKept(const std::string& name) {
        const auto bytes = platform::foundation::readWholeFileText(docs / name);
        ASSERT_TRUE(bytes.ok()) << name << " is gone";
        EXPECT_EQ(bytes.value(), "kept: " + name);
    }

    velt::testing::TestEnvironment env;
    const platform::foundation::AppHome& home = env.home();
    const fs::path docs = home.documents();
};

// A run stopped outright leaves the hidden files of its writes in progress beside their targets, at any
// depth; the next start removes those.
TEST_F(AppHomeSweepTest, TheNextStartRemovesTheProgramsUnfinishedWrites) {
    const char* unfinished[] = {".velt-zip-a1B2c3", "Trip/.velt-partial-4242-7", "Trip/Deep/.photo.jpg.partial-Xy12Zq",
                                ".notes.txt.tmp-000aaa", "Trip/.partial-Qw3rTy", "Trip/.scan.pdf.copy-Zz9yY8"};
    for (const char* name : unfinished) leaveUnfinished(name);
    // The name must be one of a write in progress too, whatever mark the file carries.
    const char* notScratchNames[] = {"Trip/.velt-zip-short", "Trip/.velt-partial-x-1", "Trip/Deep/a.partial-Xy12Zq.txt", "report.pdf"};
    for (const char* name : notScratchNames) leaveOthers(name, name);
    leaveOthers(".hidden");

    home.sweepUnfinishedFiles();

    for (const char* name : unfinished) EXPECT_FALSE(fs::exists(docs / name)) << name;
    for (const char* name : notScratchNames) expectKept(name);
    expectKept(".hidden");
}

// Every folder the program saves files into by a scratch file and a rename is swept alike: a journal
// record, the settings, the keychain, the sync status, a mail, the page's address.
TEST_F(AppHomeSweepTest, TheNextStartSweepsEveryFolderTheProgramWritesInto) {
    const fs::path unfinished[] = {
        home.library() / "Replaces" / ".TAG.json.tmp-Ab12Cd",
        home.library() / "MovedSources" / ".TAG.json.tmp-Ef34Gh",
        home.preferences() / ".VeltFiles.plist.tmp-Ij56Kl",
        home.keychain() / ".Dropbox.tmp-Mn78Op",
        home.library() / ".DropboxSyncStatus.json.tmp-Qr90St",
        home.outbox() / "Drafts" / ".partial-Uv12Wx",
        home.root() / ".velt-files.address.tmp-Yz34Ab",
    };
    for (const auto& file : unfinished) leaveUnfinishedAt(file);
    const fs::path person = home.library() / "Application Support" / "cloud-emulator" / ".other.json.tmp-Cd56Ef";
    fs::create_directories(person.parent_path());
    std::ofstream(person) << "kept";

    home.sweepUnfinishedFiles();

    for (const auto& file : unfinished) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(person)) << "a file the program did not mark stays where others may write";
}

// A stop between the creation of a save's hidden file and its mark leaves it unmarked. In the folders
// only the program writes into (the journals, the settings, the keychain) its name is enough, and it
// goes at the next start; anywhere else it stays, as a person's file of that name would; and in those
// folders a file of another name, and the records themselves, stay.
TEST_F(AppHomeSweepTest, AnUnmarkedSaveLeftInAFolderOnlyTheProgramWritesIntoGoesByItsName) {
    const fs::path created[] = {
        home.replaceJournal() / ".0a1b2c3d.json.tmp-Ab12Cd",
        home.movedSourceJournal() / ".4e5f6a7b.json.tmp-Ef34Gh",
        home.preferences() / ".VeltFiles.plist.tmp-Ij56Kl",
        home.keychain() / ".Dropbox.tmp-Mn78Op",
    };
    const fs::path kept[] = {
        home.replaceJournal() / "0a1b2c3d.json",
        home.replaceJournal() / ".notes",
        home.replaceJournal() / "Deeper" / ".0a1b2c3d.json.tmp-Qr90St",
        home.library() / ".DropboxSyncStatus.json.tmp-Uv12Wx",
        docs / ".notes.txt.tmp-Yz34Ab",
    };
    for (const auto& file : created) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "";
    }
    for (const auto& file : kept) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "kept";
    }

    home.sweepUnfinishedFiles();

    for (const auto& file : created) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// A name alone proves nothing: another program, another device through a sync, or a build of this
// program from before the mark may have made a file of any of these names, and the start cannot tell
// an older build's leftover from a person's file, so it keeps them all.
TEST_F(AppHomeSweepTest, FilesNamedLikeUnfinishedWritesButNotMarkedAsSuchSurviveTheStart) {
    struct Case {
        const char* name;
        const char* mark;
        const char* why;
    };
    const Case cases[] = {
        {".velt-zip-a1B2c3", "", "no mark"},
        {"Trip/.velt-partial-4242-7", "", "no mark, in a folder"},
        {"Trip/Deep/.photo.jpg.partial-Xy12Zq", "", "no mark, deeper"},
        {".notes.txt.tmp-000aaa", "", "no mark"},
        {".partial-Qw3rTy", "", "no mark"},
        {".scan.pdf.copy-Zz9yY8", "", "no mark"},
        {".draft.txt.tmp-b2C3d4", ".draft.txt.tmp-Other1", "marked as another scratch file, then renamed"},
        {".velt-zip-c3D4e5", ".velt-zip-c3D4e5 and more", "a mark that only starts with the name"},
        {".velt-zip-d4E5f6", ".velt-zip-d4E5f", "a mark that is the name cut short"},
    };
    for (const Case& c : cases) leaveOthers(c.name, c.mark);

    home.sweepUnfinishedFiles();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectKept(c.name);
    }
}

// What the program itself finished under such a name is a person's file like any other.
TEST_F(AppHomeSweepTest, FilesTheProgramFinishedUnderNamesOfUnfinishedWritesSurviveTheStart) {
    ASSERT_TRUE(platform::foundation::AtomicFile::write(docs / ".notes.txt.tmp-a1b2c3", "kept: .notes.txt.tmp-a1b2c3").ok());

    home.sweepUnfinishedFiles();

    expectKept(".notes.txt.tmp-a1b2c3");
}

}  // namespace
