#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "ZipTestFolder.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipFolder.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;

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
    static Listing listing(const fs::path& folder)
    {
        Listing found;
        for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator(); ++walk) {
            const std::string name = walk->path().lexically_relative(folder).generic_string();
            if (walk->is_directory()) {
                if (fs::is_empty(walk->path())) {
                    found[name + "/"] = "";
                }
                continue;
            }
            found[name] = std::to_string(walk->file_size()) + " bytes, crc " + std::to_string(fileCrc(walk->path())) + ", @"
                + std::to_string(modified(walk->path()));
        }
        return found;
    }

    static std::uint32_t fileCrc(const fs::path& path)
    {
        foundation::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // Kept between files: made afresh for each of 70,000 files it cost more than the zip itself.
        static std::vector<unsigned char> buffer(1 << 20);
        uLong crc = crc32(0, nullptr, 0);
        ssize_t got = 0;
        while ((got = ::read(file.get(), buffer.data(), buffer.size())) > 0) {
            // A hole reads as zeros; checksumming them still costs the time, but no disk.
            crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        }
        return static_cast<std::uint32_t>(crc);
    }

    // The archive is zipped with the project's zip, accepted by Info-ZIP, 7-Zip and Python's zipfile,
    // and unzipped by the project's unzip and by Info-ZIP's into the same tree as the source's.
    // (Info-ZIP's own unzip is skipped where `byInfoZipToo` is false: one tree less to write.)
    void roundTrip(bool byInfoZipToo = true)
    {
        const auto archive = place() / "round.zip";
        const auto ours = place() / "ours";
        const auto theirs = place() / "theirs";
        ASSERT_TRUE(zipFolder(source(), archive).ok());

        EXPECT_EQ(std::system(("unzip -tqq " + quoted(archive) + " >/dev/null").c_str()), 0) << "Info-ZIP finds a fault";
        EXPECT_EQ(std::system(("7z t " + quoted(archive) + " >/dev/null").c_str()), 0) << "7-Zip finds a fault (p7zip-full)";
        EXPECT_EQ(std::system(("/usr/bin/python3 -m zipfile -t " + quoted(archive) + " >/dev/null").c_str()), 0)
            << "Python's zipfile finds a fault";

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
    for (int i = 0; i < kFiles; ++i) {
        // Empty, so that memory holds only their names.
        const auto file = source() / std::to_string(i / kPerFolder) / (std::to_string(i) + ".txt");
        foundation::UniqueFd made(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(made.valid()) << file;
        setModified(file, stamp + i % 1000);
    }
    writeFile(source() / "last.txt", "the last entry");

    roundTrip(false);
}

// Slow (gigabytes): run with --gtest_also_run_disabled_tests. A sparse file past 4 GiB, and one of
// noise just under 4 GiB whose deflated form passes 4 GiB.
TEST_F(PeerRoundTripTest, DISABLED_FilesNearAndPastFourGigabytesComeBackAndPeersAcceptTheArchive)
{
    constexpr off_t kSparse = off_t{5} << 30;
    constexpr std::uint64_t kNoise = (std::uint64_t{4} << 30) - (1 << 20);
    fs::create_directories(source());
    {
        foundation::UniqueFd sparse(::open((source() / "sparse.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::pwrite(sparse.get(), "end", 3, kSparse - 3), 3);
        foundation::UniqueFd noise(::open((source() / "noise.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::mt19937_64 random(5);
        std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
        for (std::uint64_t written = 0; written < kNoise; written += chunk.size() * sizeof(std::uint64_t)) {
            for (auto& word : chunk) word = random();
            ASSERT_EQ(::write(noise.get(), chunk.data(), chunk.size() * sizeof(std::uint64_t)),
                static_cast<ssize_t>(chunk.size() * sizeof(std::uint64_t)));
        }
    }
    setModified(source() / "sparse.bin", 1600000001);
    setModified(source() / "noise.bin", 1600000003);

    roundTrip();
}

}  // namespace
}  // namespace platform::zip
