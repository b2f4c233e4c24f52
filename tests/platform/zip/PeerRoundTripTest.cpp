#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SourceDir.h"
#include "ZipTestFolder.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipFolder.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;


// Each line: the file (name, size, modification time) or the empty folder ("name/").
using Listing = std::map<std::string, std::string>;

class PeerRoundTripTest : public velt::testing::ZipTestFolder {
private:
    fs::path m_memoryFolder;

protected:
    void TearDown() override
    {
        if (!m_memoryFolder.empty()) {
            fs::remove_all(m_memoryFolder);
        }
        ZipTestFolder::TearDown();
    }

    // Go's archive/zip listing an archive (peers/list_zip.go), run by the Go toolchain.
    static std::string goReader() { return velt::testing::goRun() + quoted(fs::path(VELT_SOURCE_DIR) / "tests/platform/zip/peers/list_zip.go") + " "; }

    // Where the trees are made: by default beside the test's other files. Tens of thousands of files
    // cost minutes of disk writes on a busy machine, and next to nothing in memory.
    fs::path place() const { return m_memoryFolder.empty() ? root() : m_memoryFolder; }
    void placeInMemory()
    {
        if (fs::is_directory("/dev/shm")) {
            m_memoryFolder = fs::path("/dev/shm") / root().filename();
            fs::create_directories(m_memoryFolder);
        }
    }
    fs::path source() const { return place() / "source"; }

    // Every file by its bytes' checksum, size and time, every empty folder: what a round trip keeps.
    // Each name is cut from its path's text and each item read once: through the path class's own
    // calls, a tree of 70,000 files took as long to list as to zip.
    static Listing listing(const fs::path& folder)
    {
        Listing found;
        const std::size_t top = folder.native().size() + 1;
        for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator(); ++walk) {
            const std::string& path = walk->path().native();
            std::string name = path.substr(top);
            struct stat info {};
            EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
            if (S_ISDIR(info.st_mode)) {
                if (fs::is_empty(walk->path())) {
                    found[name + "/"] = "";
                }
                continue;
            }
            const std::uint32_t crc = info.st_size == 0 ? static_cast<std::uint32_t>(crc32(0, nullptr, 0)) : fileCrc(walk->path());
            found[std::move(name)] = std::to_string(info.st_size) + " bytes, crc " + std::to_string(crc) + ", @" + std::to_string(info.st_mtime);
        }
        return found;
    }

    // The archive is zipped with the project's zip, accepted by Info-ZIP, 7-Zip and Python's zipfile,
    // and unzipped by the project's unzip and by Info-ZIP's into the same tree as the source's.
    // (Info-ZIP's own unzip is skipped where `byInfoZipToo` is false: one tree less to write.)
    void roundTrip(bool byInfoZipToo = true)
    {
        const auto archive = place() / "round.zip";
        const auto ours = place() / "ours";
        const auto theirs = place() / "theirs";
        ASSERT_TRUE(zipFolderNamed(source(), archive).ok());

        EXPECT_EQ(std::system(("unzip -tqq " + quoted(archive) + " >/dev/null").c_str()), 0) << "Info-ZIP finds a fault";
        EXPECT_EQ(std::system(("7z t " + quoted(archive) + " >/dev/null").c_str()), 0) << "7-Zip finds a fault (p7zip-full)";
        EXPECT_EQ(std::system(("/usr/bin/python3 -m zipfile -t " + quoted(archive) + " >/dev/null").c_str()), 0)
            << "Python's zipfile finds a fault";
        EXPECT_EQ(std::system(("bsdtar -tf " + quoted(archive) + " >/dev/null").c_str()), 0) << "bsdtar finds a fault (libarchive-tools)";
        EXPECT_EQ(std::system((goReader() + quoted(archive) + " >/dev/null").c_str()), 0) << "Go's archive/zip finds a fault (golang-go)";

        ZipArchiveReader reader;
        ASSERT_TRUE(reader.open(archive).ok());
        const auto status = reader.extractTo(ours);
        ASSERT_TRUE(status.ok()) << status.error().message;
        const Listing expected = listing(source());
        EXPECT_EQ(listing(ours), expected);
        if (!byInfoZipToo) {
            return;
        }
        ASSERT_EQ(std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(theirs) + " >/dev/null").c_str()), 0);
        EXPECT_EQ(listing(theirs), expected);
    }
};

// What Go's archive/zip reads in `archive`, in the form `described` gives.
Listing describedByGo(const std::string& listing)
{
    Listing found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() != 6) {
            ADD_FAILURE() << "Go's listing line: " << line;
            continue;
        }
        std::string name = fields[0];
        std::string content;
        if (fields[1] == "link") {
            content = "link -> " + fields[5];
        } else if (fields[1] == "folder") {
            content = "folder";
            name.pop_back();
        } else {
            content = "file of " + fields[4] + " bytes, crc " + fields[5];
        }
        found[name] = content + ", " + std::string(4 - std::min<std::size_t>(4, fields[2].size()), '0') + fields[2] + " @" + fields[3];
    }
    return found;
}

// Names that other systems read otherwise, empty folders and an empty file; times to the second.
TEST_F(PeerRoundTripTest, AwkwardNamesEmptyFoldersAndAnEmptyFileComeBackAsTheyWereAndPeersAcceptTheArchive)
{
    std::time_t stamp = 1500000001;
    for (const auto& [name, content] : std::map<std::string, std::string>{{"back\\slash.txt", "not a folder"},
             {"ünïcødé ¢£¥ ½.txt", "code page 437's letters"}, {"日本語/名前.txt", "unicode"}, {"zero.bin", ""},
             {"plain/text.txt", std::string(100000, 't')}}) {
        writeFile(source() / name, content);
        setModified(source() / name, stamp);
        stamp += 7;
    }
    fs::create_directories(source() / "empty folder");
    fs::create_directories(source() / "nested" / "empty");

    roundTrip();
}

// What a person on another Unix system unzips must be what was zipped: a name in Latin-1 (no UTF-8, so
// not flagged as such), a script only its owner may run, a file dated after 2038, folders with their
// own times, and links to a file, to a folder and to nothing, stored as links. Info-ZIP's unzip, 7-Zip,
// bsdtar and Go's reader see every item as it was (the first two leave links the time they were made
// at); this project's unzip gives the same tree but for the links, which it names and never makes. A
// file dated before 1970 comes out dated 1980, the earliest the DOS time holds, alike everywhere (the
// readers part ways on earlier times in the timestamp field). Python's zipfile finds no fault.
TEST_F(PeerRoundTripTest, LinksModesDatesAndFolderTimesReachEveryPeerAsTheyWere)
{
    const std::string latin1 = "caf\xe9 cr\xe8me.txt";
    writeFile(source() / latin1, "named in Latin-1");
    writeFile(source() / "run.sh", "#!/bin/sh\necho ran\n");
    ASSERT_EQ(::chmod((source() / "run.sh").c_str(), 0700), 0);
    writeFile(source() / "future.txt", "2040");
    writeFile(source() / "past.txt", "1960");
    writeFile(source() / "docs" / "readme.txt", "read me");
    fs::create_directories(source() / "docs" / "empty");
    fs::create_symlink("docs/readme.txt", source() / "to-file");
    fs::create_symlink("docs", source() / "to-folder");
    fs::create_symlink("nowhere/at all", source() / "dangling");
    const std::map<std::string, std::time_t> times = {{latin1, 1500000001}, {"run.sh", 1500000003},
        {"future.txt", 2222164801}, {"past.txt", -302356799}, {"docs/readme.txt", 1500000005},
        {"docs/empty", 1400000007}, {"docs", 1300000009}, {"to-file", 1500000011}, {"to-folder", 1500000013},
        {"dangling", 1500000015}};
    for (const auto& [name, time] : times) {
        setModified(source() / name, time);
    }
    Listing expected = described(source());
    std::tm firstDosDay{};
    firstDosDay.tm_year = 80;
    firstDosDay.tm_mday = 1;
    firstDosDay.tm_isdst = -1;
    const std::time_t earliest = std::mktime(&firstDosDay);
    auto redated = [](std::string& item, std::int64_t time) { item.replace(item.rfind('@'), std::string::npos, "@" + std::to_string(time)); };
    redated(expected["past.txt"], earliest);
    const auto archive = place() / "tree.zip";
    ASSERT_TRUE(zipFolderNamed(source(), archive).ok());

    EXPECT_EQ(std::system(("unzip -tqq " + quoted(archive) + " >/dev/null").c_str()), 0) << "Info-ZIP finds a fault";
    EXPECT_EQ(std::system(("7z t " + quoted(archive) + " >/dev/null").c_str()), 0) << "7-Zip finds a fault";
    EXPECT_EQ(std::system(("/usr/bin/python3 -m zipfile -t " + quoted(archive) + " >/dev/null").c_str()), 0)
        << "Python's zipfile finds a fault";

    const auto byInfoZip = place() / "info-zip";
    ASSERT_EQ(std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(byInfoZip) + " >/dev/null").c_str()), 0);
    Listing expectedByInfoZip = expected;
    for (const char* link : {"to-file", "to-folder", "dangling"}) {
        redated(expectedByInfoZip[link], modified(byInfoZip / link));
    }
    EXPECT_EQ(described(byInfoZip), expectedByInfoZip) << "Info-ZIP's unzip";

    const auto by7Zip = place() / "7-zip";
    fs::create_directories(by7Zip);
    ASSERT_EQ(std::system(("cd " + quoted(by7Zip) + " && 7z x " + quoted(archive) + " >/dev/null").c_str()), 0);
    Listing expectedBy7Zip = expected;
    for (const char* link : {"to-file", "to-folder", "dangling"}) {
        redated(expectedBy7Zip[link], modified(by7Zip / link));
    }
    EXPECT_EQ(described(by7Zip), expectedBy7Zip) << "7-Zip";

    const auto byBsdtar = place() / "bsdtar";
    fs::create_directories(byBsdtar);
    ASSERT_EQ(std::system(("bsdtar -xpf " + quoted(archive) + " -C " + quoted(byBsdtar) + " >/dev/null").c_str()), 0);
    EXPECT_EQ(described(byBsdtar), expected) << "bsdtar";

    const auto [goListing, goRead] = output(goReader() + quoted(archive));
    EXPECT_TRUE(goRead) << "Go's archive/zip finds a fault";
    Listing expectedByGo = expected;
    // Go reads a DOS time as UTC.
    redated(expectedByGo["past.txt"], 315532800);
    EXPECT_EQ(describedByGo(goListing), expectedByGo) << "Go's archive/zip";

    const auto ours = place() / "ours";
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    const auto status = reader.extractTo(ours);
    ASSERT_FALSE(status.ok());
    for (const char* link : {"to-file", "to-folder", "dangling"}) {
        EXPECT_THAT(status.error().message, HasSubstr(std::string(link) + ": a symbolic link, which is not made"));
    }
    Listing expectedByUs = expected;
    std::erase_if(expectedByUs, [](const auto& item) { return item.second.starts_with("link"); });
    EXPECT_EQ(described(ours), expectedByUs) << "this project's unzip";
}

// More entries than the end record's 16-bit count holds: every one comes back, and peers count them all.
TEST_F(PeerRoundTripTest, MoreEntriesThanSixteenBitsCountComeBackAndPeersAcceptTheArchive)
{
    constexpr int kFiles = 70000;
    constexpr int kPerFolder = 1000;
    placeInMemory();
    std::time_t stamp = 1500000001;
    for (int folder = 0; folder * kPerFolder < kFiles; ++folder) {
        fs::create_directories(source() / std::to_string(folder));
    }
    foundation::UniqueFd folder;
    for (int i = 0; i < kFiles; ++i) {
        // Empty, so that memory holds only their names; each made in its folder and dated through its
        // own descriptor, with no path to resolve again.
        if (i % kPerFolder == 0) {
            folder = foundation::UniqueFd(::open((source() / std::to_string(i / kPerFolder)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(folder.valid());
        }
        const std::string name = std::to_string(i) + ".txt";
        foundation::UniqueFd made(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(made.valid()) << name;
        const struct timespec times[2] = {{stamp + i % 1000, 0}, {stamp + i % 1000, 0}};
        ASSERT_EQ(::futimens(made.get(), times), 0) << name;
    }
    writeFile(source() / "last.txt", "the last entry");

    roundTrip(false);
}

// Slow (gigabytes): run with --gtest_also_run_disabled_tests. A sparse file past 4 GiB; noise 64 KiB short
// of 4 GiB, which deflating makes larger than 4 GiB (its local header must then carry both sizes in its
// zip64 field); and a script only its owner may run, written after the 4 GiB mark, whose Unix mode
// readers honour only if its entry still names the Unix host. Go's reader must see every entry's
// name, bytes, mode and time as they were.
TEST_F(PeerRoundTripTest, DISABLED_FilesNearAndPastFourGigabytesComeBackAndPeersAcceptTheArchive)
{
    constexpr off_t kSparse = off_t{5} << 30;
    constexpr std::uint64_t kNoise = (std::uint64_t{4} << 30) - (64 << 10);
    fs::create_directories(source());
    {
        foundation::UniqueFd sparse(::open((source() / "sparse.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::pwrite(sparse.get(), "end", 3, kSparse - 3), 3);
        foundation::UniqueFd noise(::open((source() / "noise.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::mt19937_64 random(5);
        std::vector<std::uint64_t> chunk((64 << 10) / sizeof(std::uint64_t));
        for (std::uint64_t written = 0; written < kNoise; written += chunk.size() * sizeof(std::uint64_t)) {
            for (auto& word : chunk) word = random();
            ASSERT_EQ(::write(noise.get(), chunk.data(), chunk.size() * sizeof(std::uint64_t)),
                static_cast<ssize_t>(chunk.size() * sizeof(std::uint64_t)));
        }
    }
    writeFile(source() / "z-run.sh", "#!/bin/sh\necho ran\n");
    ASSERT_EQ(::chmod((source() / "z-run.sh").c_str(), 0700), 0);
    setModified(source() / "sparse.bin", 1600000001);
    setModified(source() / "noise.bin", 1600000003);
    setModified(source() / "z-run.sh", 1600000005);

    roundTrip(false);

    const auto archive = place() / "round.zip";
    std::printf("archive: %ju bytes\n%s", static_cast<std::uintmax_t>(fs::file_size(archive)),
        output("zipinfo -l " + quoted(archive)).first.c_str());
    const auto [goListing, goRead] = output(goReader() + quoted(archive));
    EXPECT_TRUE(goRead) << "Go's archive/zip finds a fault";
    EXPECT_EQ(describedByGo(goListing), described(source())) << "Go's archive/zip";
    const auto [zipinfo, listed] = output("zipinfo " + quoted(archive) + " z-run.sh");
    EXPECT_TRUE(listed);
    EXPECT_THAT(zipinfo, HasSubstr("-rwx------")) << "Info-ZIP's listing";
}

}  // namespace
}  // namespace platform::zip
