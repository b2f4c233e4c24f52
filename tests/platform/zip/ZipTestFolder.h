#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>

#include <zlib.h>

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/WholeFile.h"
#include "platform/zip/ZipFolder.h"

namespace velt::testing {

// The shell command that runs a Go program of the standard library alone, fetching nothing; its build
// cache goes below the home, or below a temporary folder where there is no home.
inline std::string goRun() { return "HOME=\"${HOME:-/tmp}\" GOPROXY=off go run "; }

// A fresh temporary folder per test, with helpers to make files and to craft archives entry by
// entry, hostile names and attributes included.
class ZipTestFolder : public ::testing::Test {
public:
    struct CraftedEntry {
        std::string name;
        std::string content;
        std::uint32_t unixMode = 0100644;
        // Dated 1 January of this year, local time.
        int year = 2020;
        // The host of "version made by": 3 Unix, 0 MS-DOS.
        int host = 3;
    };

protected:
    void SetUp() override
    {
        std::random_device seed;
        m_root = std::filesystem::temp_directory_path() / ("velt-zip-test-" + std::to_string(seed()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    const std::filesystem::path& root() const { return m_root; }

    static void writeFile(const std::filesystem::path& path, const std::string& content)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string readFile(const std::filesystem::path& path)
    {
        auto text = platform::foundation::readWholeFileText(path);
        return text.ok() ? std::move(text.value()) : std::string();
    }

    static void setModified(const std::filesystem::path& path, std::time_t seconds)
    {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Zips `folder` into an archive named `archive`, a name nothing has yet.
    static platform::foundation::Status zipFolderNamed(const std::filesystem::path& folder, const std::filesystem::path& archive,
        const platform::zip::ZipProgress& progress = {}, unsigned threads = 0)
    {
        auto whole = platform::zip::zipFolder(folder, archive, progress, threads);
        return whole ? whole.value().takeFreeName() : platform::foundation::Status(whole.error());
    }

    // A path as one word of a shell command (the tests' paths hold no quote).
    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

    static std::time_t modified(const std::filesystem::path& path)
    {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mtime;
    }

    // Every path below `folder` (links not followed) with its content, "" for folders and
    // "-> target" for links.
    static std::map<std::string, std::string> tree(const std::filesystem::path& folder)
    {
        std::map<std::string, std::string> found;
        for (auto walk = std::filesystem::recursive_directory_iterator(folder); walk != std::filesystem::recursive_directory_iterator(); ++walk) {
            const std::string name = walk->path().lexically_relative(folder).generic_string();
            if (walk->is_symlink()) {
                found[name] = "-> " + std::filesystem::read_symlink(walk->path()).string();
            } else if (walk->is_directory()) {
                found[name] = "";
            } else {
                found[name] = readFile(walk->path());
            }
        }
        return found;
    }


    static std::uint32_t fileCrc(const std::filesystem::path& path)
    {
        platform::foundation::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

    // What a command prints on its standard output, and whether it ended well.
    static std::pair<std::string, bool> output(const std::string& command)
    {
        std::string printed;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return {"", false};
        }
        char buffer[4096];
        for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            printed.append(buffer, got);
        }
        return {printed, ::pclose(pipe) == 0};
    }

    // Every item below `folder`, links not followed: kind, permissions, time (UTC seconds) and content
    // (a file's size and checksum, a link's target).
    static std::map<std::string, std::string> described(const std::filesystem::path& folder)
    {
        std::map<std::string, std::string> found;
        for (auto walk = std::filesystem::recursive_directory_iterator(folder); walk != std::filesystem::recursive_directory_iterator(); ++walk) {
            struct stat info {};
            EXPECT_EQ(::lstat(walk->path().c_str(), &info), 0) << walk->path();
            std::string content;
            if (S_ISLNK(info.st_mode)) {
                content = "link -> " + std::filesystem::read_symlink(walk->path()).string();
            } else if (S_ISDIR(info.st_mode)) {
                content = "folder";
            } else {
                content = "file of " + std::to_string(info.st_size) + " bytes, crc " + std::to_string(fileCrc(walk->path()));
            }
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            found[walk->path().lexically_relative(folder).string()] = content + ", " + mode + " @" + std::to_string(info.st_mtime);
        }
        return found;
    }

    // An archive written with minizip directly: stored entries, Unix attributes as given.
    static void craftArchive(const std::filesystem::path& path, const std::vector<CraftedEntry>& entries)
    {
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const CraftedEntry& entry : entries) {
            zip_fileinfo info{};
            info.tmz_date.tm_year = static_cast<uInt>(entry.year);
            info.tmz_date.tm_mday = 1;
            info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
            ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                          -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, static_cast<uLong>((entry.host << 8) | 20), 0, 0),
                ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }

private:
    std::filesystem::path m_root;
};

}  // namespace velt::testing
