#include "services/ZipContent.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/zip/ZipArchiveReader.h"
#include "support/FailingDeviceCalls.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

class ZipContentTest : public ::testing::Test {
protected:
    ZipContentTest() { platform::ui::Application::reset(); }
    ~ZipContentTest() override { platform::ui::Application::reset(); }

    fs::path documents() { return env.home().documents(); }
    void write(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((documents() / relative).parent_path());
        std::ofstream(documents() / relative, std::ios::binary) << bytes;
    }
    // The archive's entries as extracted into a fresh folder, relative paths sorted.
    std::vector<std::string> entriesOf(const fs::path& archive) {
        platform::zip::ZipArchiveReader reader;
        EXPECT_TRUE(reader.open(archive).ok()) << archive;
        const fs::path out = env.root() / "unzipped";
        fs::remove_all(out);
        EXPECT_TRUE(reader.extractTo(out).ok());
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), out).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::shared_ptr<platform::ui::AlertView>> alerts() {
        return platform::ui::Application::shared().presentationWindow()->visibleAlerts();
    }

    velt::testing::TestEnvironment env;
};

TEST_F(ZipContentTest, ZipsAFileBesideItselfAfterTheBoxIsDrawn) {
    write("Work/a.txt", "hello");
    auto worker = ZipContent::create();
    EXPECT_FALSE(worker->zipFileAtPathWithFileNameIsDiretory("Work", "a.txt", false));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Zipping files...");

    env.advanceBy(0.9);
    EXPECT_FALSE(fs::exists(documents() / "Work/a.txt.zip"));
    env.advanceBy(0.2);
    EXPECT_EQ(entriesOf(documents() / "Work/a.txt.zip"), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(ZipContent::alertProgress(), nullptr);
    EXPECT_TRUE(worker->zipFileAtPathWithFileNameIsDiretory("Work", "a.txt", false)) << "the previous zip's outcome";
}

TEST_F(ZipContentTest, ZipsEveryFileOfAFolderWithoutFolderEntries) {
    write("Work/Old/b.txt", "b");
    write("Work/Old/sub/c.txt", "c");
    write("Work/Old/.hidden", "h");
    write("Work/Old.zip", "an older archive");
    ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("Work", "Old", true);
    env.advanceBy(1.1);
    EXPECT_EQ(entriesOf(documents() / "Work/Old.zip"), (std::vector<std::string>{".hidden", "b.txt", "sub/c.txt"}));
}

TEST_F(ZipContentTest, CancelInTheFirstSecondWritesNothing) {
    write("a.txt", "hello");
    ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("", "a.txt", false);
    alerts()[0]->pressButtonAtIndex(0);
    env.advanceBy(5);
    EXPECT_FALSE(fs::exists(documents() / "a.txt.zip"));
}

// A Cancel that reaches the zip once the item under the archive's name was set aside, as the archive
// takes the name, comes too late to take it back: the archive stands, and the person is told so and
// where the other item was kept.
TEST_F(ZipContentTest, ACancelThatComesAsTheArchiveTakesItsNameStillNamesWhatWasKept) {
    write("Work/a.txt", "hello");
    write("Work/a.txt.zip", "another program's archive");
    ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("Work", "a.txt", false);
    int renamesToTheName = 0;
    velt::testing::FailingDeviceCalls cancelling(platform::foundation::DeviceCall::Rename, 0, [&](const fs::path& to) {
        // The first finds the name taken; the second comes once the item there is set aside.
        if (to.filename() == "a.txt.zip" && ++renamesToTheName == 2) alerts()[0]->pressButtonAtIndex(0);
        return false;
    });
    env.advanceBy(1.1);
    env.runUntilIdle();
    EXPECT_EQ(entriesOf(documents() / "Work/a.txt.zip"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(namesIn(documents() / "Work"), (std::vector<std::string>{"a.txt", "a.txt (old).zip", "a.txt.zip"}));
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->message(), "a.txt.zip was made before the Cancel reached it. The item that had its name was not the file "
                                   "the folder's listing showed, so it was kept beside it as \"a.txt (old).zip\".");
}

// A zip that fails says why, naming an item that could not be read as the person sees it (the zipped
// item and the path below it), never the program's paths; no archive is left.
TEST_F(ZipContentTest, AFailedZipSaysWhyAndNamesTheItemThatCouldNotBeRead) {
    write("Work/Z/inner/deep.txt", "deep");
    write("Work/Z/secret.txt", "secret");
    write("Work/a.txt", "a");
    const struct {
        std::string item;
        bool folder;
        std::string refused;
        std::string message;
    } cases[] = {
        {"Gone", true, "", "The zip could not be made.\nThe folder no longer exists."},
        {"Z", true, "/Z/inner", "The zip could not be made: \"Z/inner\" can't be read: permission was refused."},
        {"Z", true, "/Z/secret.txt", "The zip could not be made: \"Z/secret.txt\" can't be read: permission was refused."},
        {"Z", true, "/Work/Z", "The zip could not be made: \"Z\" can't be read: permission was refused."},
        {"a.txt", false, "/a.txt", "The zip could not be made: \"a.txt\" can't be read: permission was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item + " " + c.refused);
        std::optional<velt::testing::FailingDeviceCalls> unreadable;
        if (!c.refused.empty()) unreadable.emplace(platform::foundation::DeviceCall::ReadFile, EACCES, c.refused);
        ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("Work", c.item, c.folder);
        env.advanceBy(1.1);
        const auto shown = alerts();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back()->title(), "Message");
        EXPECT_EQ(shown.back()->message(), c.message);
        EXPECT_EQ(shown.back()->message().find(env.root().string()), std::string::npos);
        EXPECT_FALSE(fs::exists(documents() / "Work" / (c.item + ".zip")));
        platform::ui::Application::reset();
    }
}

// A folder holding pipes and sockets is zipped without them, as they have no content to zip, and the
// person is told which were left out and what they are: a few by name, the rest counted.
TEST_F(ZipContentTest, WhatAZipLeavesOutIsNamedWithWhatItIs) {
    write("Work/Few/a.txt", "a");
    write("Work/Many/b.txt", "b");
    ASSERT_EQ(::mkfifo((documents() / "Work/Few/queue").c_str(), 0644), 0);
    for (const char* name : {"p1", "p2", "p3", "p4"}) ASSERT_EQ(::mkfifo((documents() / "Work/Many" / name).c_str(), 0644), 0);
    // A socket's path must fit its address; one in a deep scratch folder is left out of the test.
    const fs::path socketPath = documents() / "Work/Few/listener";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool socketMade = socketPath.string().size() < sizeof address.sun_path &&
                            (std::strcpy(address.sun_path, socketPath.c_str()), ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    const struct {
        std::string folder;
        std::string message;
        std::vector<std::string> zipped;
    } cases[] = {
        {"Few", socketMade ? "Few.zip was made except for what has no content to zip: \"Few/listener\" (a socket) and \"Few/queue\" (a pipe)."
                           : "Few.zip was made except for what has no content to zip: \"Few/queue\" (a pipe).",
         {"a.txt"}},
        {"Many", "Many.zip was made except for what has no content to zip: \"Many/p1\" (a pipe), \"Many/p2\" (a pipe), "
                 "\"Many/p3\" (a pipe) and 1 more.",
         {"b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("Work", c.folder, true);
        env.advanceBy(1.1);
        env.runUntilIdle();
        const auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u) << "nothing was said of what was left out";
        EXPECT_EQ(shown.back()->title(), "Message");
        EXPECT_EQ(shown.back()->message(), c.message);
        EXPECT_EQ(entriesOf(documents() / "Work" / (c.folder + ".zip")), c.zipped);
        platform::ui::Application::reset();
    }
    ::close(listener);
}

// A pipe chosen alone has no content to zip: the zip says so at once, never waiting for something to
// write into it, and leaves no archive, as for the pipes a folder holds.
TEST_F(ZipContentTest, APipeZippedAloneIsLeftOutAtOnceAndSaidWhy) {
    fs::create_directories(documents() / "Work");
    ASSERT_EQ(::mkfifo((documents() / "Work/queue").c_str(), 0644), 0);
    ZipContent::create()->zipFileAtPathWithFileNameIsDiretory("Work", "queue", false);
    env.advanceBy(1.1);
    env.runUntilIdle();
    const auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back()->message(), "The zip could not be made: \"queue\" is a pipe, which has no content to zip.");
    EXPECT_EQ(namesIn(documents() / "Work"), std::vector<std::string>{"queue"});
}

// A zip whose archive can't be written says why, as the device gave it (a full device, a read-only
// one, a folder of the archive's name in the way); nothing of the archive is left, under its name or
// the name it grows under.
TEST_F(ZipContentTest, AnArchiveThatCantBeWrittenSaysWhyAndLeavesNothing) {
    write("Work/Z/inner/deep.txt", std::string(3 << 20, 'z'));
    write("Work/Z/b.txt", "b");
    write("Work/a.txt", "a");
    write("Work/In the way/a.txt.zip/keep.txt", "keep");
    write("Work/In the way/a.txt", "a");
    const struct {
        std::string folder;
        std::string item;
        bool isFolder;
        int code;
        std::string message;
    } cases[] = {
        {"Work", "Z", true, ENOSPC, "The zip could not be made.\nThe device is full."},
        {"Work", "a.txt", false, ENOSPC, "The zip could not be made.\nThe device is full."},
        {"Work", "Z", true, EROFS, "The zip could not be made.\nThe device's storage can only be read, not written."},
        {"Work/In the way", "a.txt", false, 0, "The zip could not be made.\nA folder of that name is in the way."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item + " " + std::to_string(c.code));
        const auto before = namesIn(documents() / c.folder);
        std::optional<velt::testing::FailingDeviceCalls> device;
        if (c.code != 0) device.emplace(platform::foundation::DeviceCall::WriteFile, c.code, c.folder + "/.velt-zip-");
        ZipContent::create()->zipFileAtPathWithFileNameIsDiretory(c.folder, c.item, c.isFolder);
        env.advanceBy(1.1);
        env.runUntilIdle();
        const auto shown = alerts();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back()->title(), "Message");
        EXPECT_EQ(shown.back()->message(), c.message);
        EXPECT_EQ(namesIn(documents() / c.folder), before) << "something of the archive was left";
        platform::ui::Application::reset();
    }
}

}  // namespace
