/*
 * Starts the emulated clouds in a test home and judges them mostly by what they leave on disk.
 * Three readers turn a Dropbox, Graph or Drive account into the same map from path to content
 * file, so one expected tree serves for all three, although Dropbox items are plain files and the
 * other two are read through their stores. Each reader takes a snapshot, so it has to run after
 * the start being judged. The tests of later starts plant changes or leftovers below the accounts
 * root first, then start again and compare.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/GraphStore.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PathSafety.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Bundle.h"
#include "platform/zip/ZipArchiveReader.h"
#include "support/TestEnvironment.h"
#include "web/EmulatedClouds.h"

namespace velt::web {
namespace {

namespace fs = std::filesystem;
using platform::foundation::AtomicFile;

// Every item of one seeded account, by its path below the account's root, with the file holding a
// file's bytes (empty for a folder).
using AccountItems = std::map<std::string, fs::path>;

// The folder tree itself is the account here, so walking it is enough. Paths are taken relative to
// "files" and with forward slashes, to match the keys the other two readers build.
AccountItems dropboxItems(const fs::path& serviceRoot) {
    AccountItems items;
    const fs::path files = serviceRoot / "files";
    for (const auto& entry : fs::recursive_directory_iterator(files)) {
        items[fs::relative(entry.path(), files).generic_string()] = entry.is_directory() ? fs::path() : entry.path();
    }
    return items;
}

// Walks down from the root with a list of folders still to open, each with the prefix for its
// children: "Velt Demo" is queued with "Velt Demo/", which makes its child "Velt Demo/Photos". The
// order of the walk does not matter, since the map sorts the paths.
AccountItems graphItems(const fs::path& serviceRoot) {
    cloud_emulator::GraphStore store(serviceRoot);
    AccountItems items;
    std::vector<std::pair<std::string, std::string>> pending{{store.rootId(), ""}};
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the entry, and the emplace_back below may move
        // the rest.
        const auto [id, prefix] = pending.back();
        pending.pop_back();
        for (const auto* child : store.children(id)) {
            const std::string path = prefix + child->name;
            items[path] = child->isFolder ? fs::path() : store.contentPath(*child);
            if (child->isFolder) pending.emplace_back(child->id, path + "/");
        }
    }
    return items;
}

// The store lists its items flat, each knowing its parents, so paths are built from the item
// upwards rather than from the root down.
AccountItems driveItems(const fs::path& serviceRoot) {
    cloud_emulator::DriveStore store(serviceRoot);
    EXPECT_TRUE(store.load().ok());
    const auto pathOf = [&store](const cloud_emulator::DriveItem& item) {
        std::string path = item.name;
        // Puts each parent's name in front until the next parent is the root: "Sunset.png",
        // "Photos/Sunset.png", "Velt Demo/Photos/Sunset.png". Only the first parent is followed,
        // and it has to be in the store, as the result of find is used unchecked.
        for (const auto* at = &item; !at->parents.empty() && at->parents.front() != store.rootId();) {
            at = store.find(at->parents.front());
            path = at->name + "/" + path;
        }
        return path;
    };
    AccountItems items;
    for (const auto* item : store.allItems()) items[pathOf(*item)] = item->isFolder() ? fs::path() : store.blobPath(item->id);
    return items;
}

// The paths come out in the map's sorted order, so callers can compare whole lists and rely on
// front().
std::vector<std::string> pathsOf(const AccountItems& items) {
    std::vector<std::string> paths;
    for (const auto& [path, file] : items) paths.push_back(path);
    return paths;
}

// A failed read marks the test as failed and goes on with an empty string; ASSERT_TRUE cannot be
// used in a function that returns a value.
std::string bytesOf(const fs::path& file) {
    auto bytes = AtomicFile::read(file);
    EXPECT_TRUE(bytes.ok()) << file;
    return bytes ? bytes.value() : std::string();
}

// Sorted because a directory iterator promises no order. A missing folder throws, so an empty
// result also shows that the folder exists.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class EmulatedCloudsTest : public ::testing::Test {
protected:
    fs::path accountsRoot() { return env.home().library() / "Application Support" / "cloud-emulator"; }

    testing::TestEnvironment env;
};

TEST_F(EmulatedCloudsTest, EachAccountGetsTheDemoTreeInsideTheHome) {
    // Taken before the start, so that anything new beside the home shows up as a difference.
    const auto besideHome = namesIn(env.root());
    EmulatedClouds clouds(env.home());
    ASSERT_TRUE(clouds.start().ok());
    clouds.stop();
    EXPECT_EQ(clouds.root(), accountsRoot());
    EXPECT_EQ(namesIn(env.root()), besideHome) << "nothing is written beside the home";
    for (const auto& entry : fs::recursive_directory_iterator(env.home().library())) {
        EXPECT_TRUE(platform::foundation::isPathInside(env.home().library(), entry.path())) << entry.path();
    }

    // Written in sorted order, as pathsOf gives it.
    const std::vector<std::string> demoTree{"Velt Demo",
                                            "Velt Demo/Demo Archive.zip",
                                            "Velt Demo/Photos",
                                            "Velt Demo/Photos/Sunset.png",
                                            "Velt Demo/Quick Start Manual.pdf",
                                            "Velt Demo/Welcome.txt"};
    const std::string manual = bytesOf(platform::ui::Bundle::resourcesFolder() / "Quick Start Manual.pdf");
    // The keys are also looked for in each Welcome.txt, so the Graph account is called "SkyDrive"
    // here although its folder is "graph".
    const std::map<std::string, AccountItems> accounts{{"Dropbox", dropboxItems(accountsRoot() / "dropbox")},
                                                       {"SkyDrive", graphItems(accountsRoot() / "graph")},
                                                       {"Google Drive", driveItems(accountsRoot() / "gdrive")}};
    for (const auto& [service, items] : accounts) {
        SCOPED_TRACE(service);
        // Stops the test on a mismatch, since the at() calls below would throw for a missing path.
        ASSERT_EQ(pathsOf(items), demoTree);
        EXPECT_EQ(bytesOf(items.at("Velt Demo/Quick Start Manual.pdf")), manual);
        EXPECT_NE(bytesOf(items.at("Velt Demo/Welcome.txt")).find("emulated " + service + " account"), std::string::npos);

        const std::string png = bytesOf(items.at("Velt Demo/Photos/Sunset.png"));
        const auto picture = platform::media::ImageCodec::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        EXPECT_FALSE(picture.value().isEmpty());

        // One folder for each service, so that files unpacked from one account cannot stand in for
        // those of the next. It lies beside the home, which is why that place was compared
        // earlier.
        const fs::path unpacked = env.root() / ("unpacked " + service);
        platform::zip::ZipArchiveReader archive;
        ASSERT_TRUE(archive.open(items.at("Velt Demo/Demo Archive.zip")).ok());
        ASSERT_TRUE(archive.extractTo(unpacked).ok());
        EXPECT_EQ(bytesOf(unpacked / "Welcome.txt"), bytesOf(items.at("Velt Demo/Welcome.txt")));
        EXPECT_EQ(bytesOf(unpacked / "Photos" / "Sunset.png"), png);
    }
}

TEST_F(EmulatedCloudsTest, ALaterStartKeepsThePersonsChangesAndAddsNoSecondDemo) {
    {
        // The block ends the first run's object before the account is changed and a second run
        // starts on the same folders.
        EmulatedClouds first(env.home());
        ASSERT_TRUE(first.start().ok());
    }
    const fs::path demo = accountsRoot() / "dropbox" / "files" / "Velt Demo";
    fs::remove(demo / "Welcome.txt");
    ASSERT_TRUE(AtomicFile::write(demo / "Mine.txt", std::string("my own notes")).ok());

    EmulatedClouds again(env.home());
    ASSERT_TRUE(again.start().ok());
    again.stop();
    EXPECT_FALSE(fs::exists(demo / "Welcome.txt"));
    EXPECT_EQ(bytesOf(demo / "Mine.txt"), "my own notes");
    EXPECT_EQ(pathsOf(graphItems(accountsRoot() / "graph")).front(), "Velt Demo");
    // Six is the number of entries in one demo tree, folders included; a second tree under another
    // name would make it twelve.
    EXPECT_EQ(pathsOf(graphItems(accountsRoot() / "graph")).size(), 6u) << "no second demo tree";
    EXPECT_EQ(pathsOf(driveItems(accountsRoot() / "gdrive")).size(), 6u) << "no second demo tree";
}

// A run stopped in the middle of uploads leaves their bodies and sessions; the next start keeps only
// the sessions the service itself would still honour (7 days from their start).
TEST_F(EmulatedCloudsTest, AStartSweepsWhatStoppedUploadsLeftAndExpiredSessions) {
    {
        EmulatedClouds first(env.home());
        ASSERT_TRUE(first.start().ok());
    }
    // Makes the folders on the way too, as a start need not have created them. A failed
    // ASSERT_TRUE leaves only this lambda, not the test.
    const auto write = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(AtomicFile::write(file, std::string(1000, 'u')).ok());
    };
    // Gives the moment that long ago in seconds since the epoch, the form a session's file name
    // carries after its dot.
    const auto secondsAgo = [](std::chrono::hours age) {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() - age).time_since_epoch()).count());
    };
    const fs::path sessions = accountsRoot() / "dropbox" / "state" / "sessions";
    write(accountsRoot() / ".spool" / "upload-7");
    write(accountsRoot() / "dropbox" / "state" / "tmp" / "Abc123");
    // 24 * 7 + 1 = 169 hours, one hour past the 7 days a session is honoured.
    write(sessions / ("Expired." + secondsAgo(std::chrono::hours(24 * 7 + 1))));
    const std::string live = "Live." + secondsAgo(std::chrono::hours(1));
    write(sessions / live);
    // With no start time in its name its age cannot be told, and it is expected to go as well.
    write(sessions / "NoStart");
    // SkyDrive's and Google Drive's sessions live in memory: what their uploads were receiving is all
    // a stop leaves, in each drive's content folder and in Google Drive's upload folder.
    const fs::path graphContent = accountsRoot() / "graph" / "content";
    // Listed before the scratch files are planted, so the comparison at the end shows both that
    // those went and that the seeded content stayed.
    const auto graphKept = namesIn(graphContent);
    ASSERT_FALSE(graphKept.empty()) << "the seeded files' bytes";
    write(graphContent / "scratch-session-Q1w2");
    write(graphContent / "scratch-9f8e");
    const fs::path driveUploads = accountsRoot() / "gdrive" / "uploads";
    write(driveUploads / "ADPycdX1");

    EmulatedClouds again(env.home());
    ASSERT_TRUE(again.start().ok());
    again.stop();
    EXPECT_TRUE(namesIn(accountsRoot() / ".spool").empty());
    EXPECT_TRUE(namesIn(accountsRoot() / "dropbox" / "state" / "tmp").empty());
    EXPECT_EQ(namesIn(sessions), (std::vector<std::string>{live}));
    EXPECT_EQ(namesIn(graphContent), graphKept) << "only the uploads' scratch goes";
    EXPECT_TRUE(namesIn(driveUploads).empty());
}

// Only the seeding folder exists beforehand, not the accounts root, so the start has to seed in
// full and must not take over the half-made tree.
TEST_F(EmulatedCloudsTest, AFirstStartCutShortIsSeededAfreshNextTime) {
    const fs::path leftOver = accountsRoot().parent_path() / "cloud-emulator.seeding";
    fs::create_directories(leftOver / "dropbox" / "files" / "Half");
    EmulatedClouds clouds(env.home());
    ASSERT_TRUE(clouds.start().ok());
    clouds.stop();
    EXPECT_FALSE(fs::exists(leftOver));
    // "Half" sorts before "Velt Demo", so it would come first here had it been carried over.
    EXPECT_EQ(pathsOf(dropboxItems(accountsRoot() / "dropbox")).front(), "Velt Demo");
    EXPECT_FALSE(fs::exists(accountsRoot() / "dropbox" / "files" / "Half"));
}

TEST_F(EmulatedCloudsTest, AFileWhereTheAccountsBelongIsAClearErrorAndStaysAsItWas) {
    // Only the parent is made, which leaves the root's own path free for the file.
    fs::create_directories(accountsRoot().parent_path());
    ASSERT_TRUE(AtomicFile::write(accountsRoot(), std::string("not a folder")).ok());
    EmulatedClouds clouds(env.home());
    const auto started = clouds.start();
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().message.find(accountsRoot().string() + " is not a folder"), std::string::npos)
        << started.error().message;
    EXPECT_EQ(bytesOf(accountsRoot()), "not a folder");
    EXPECT_EQ(clouds.baseUrl(), "");
}

TEST_F(EmulatedCloudsTest, TheSettingsPointEveryServiceAtTheServerWithKeysItTakes) {
    EmulatedClouds clouds(env.home());
    ASSERT_TRUE(clouds.start().ok());
    const std::string base = clouds.baseUrl();
    // Only the host is checked, as the port can differ from run to run.
    ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
    const auto settings = clouds.settings();
    for (const std::string& address :
         {settings.dropboxApiBase, settings.dropboxContentBase, settings.dropboxAuthorizeUrl, settings.dropboxTokenUrl,
          settings.graphApiBase, settings.liveAuthorizeUrl, settings.liveTokenUrl, settings.driveApiBase,
          settings.googleAuthorizeUrl, settings.googleTokenUrl}) {
        // rfind from position 0 tests for a prefix. The added slash keeps a longer port from
        // passing: a base ending in ":4000" does not match ":40001/".
        EXPECT_EQ(address.rfind(base + "/", 0), 0u) << address;
    }
    using platform::net::CloudService;
    for (const auto service : {CloudService::Dropbox, CloudService::Live, CloudService::GoogleDrive}) {
        EXPECT_FALSE(settings.missingSettingMessage(service));
    }
}

}  // namespace
}  // namespace velt::web
