#include <cstdlib>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ZipTestFolder.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

using ::testing::HasSubstr;

// Archives other projects made, as Debian's packages install them (the test command's install step
// puts them there); none of them is kept in this repository.
const std::filesystem::path kGoArchives = "/usr/share/go-1.19/src/archive/zip/testdata";
const std::filesystem::path kPythonArchives = "/usr/lib/python3.11/test";

enum class Expect {
    // The same files and folders, bytes and modification times as Info-ZIP's unzip makes.
    SameAsUnzip,
    // The same, but for entries left out (named in the message): unzip's tree without its links.
    SameWithoutLinks,
    // Nothing extracted, and the message says why.
    Refused,
    // Fails with the message; unzip fails on it too.
    FailsAsUnzipDoes,
};

struct PeerCase {
    const char* name;
    std::filesystem::path archive;
    Expect expect = Expect::SameAsUnzip;
    // Part of the message of a refusal, a failure or of what was left out.
    const char* message = "";
    // Where this project reads the archive better than unzip: names unzip gives in a code page other
    // than UTF-8, and the times of files (UTC seconds) where unzip passes over a time field.
    std::map<std::string, std::string> renamed = {};
    std::optional<std::time_t> fileTime = std::nullopt;
    // unzip's exit status: 1 for a warning (bytes before the archive), 2 for a fault it worked round.
    int unzipExit = 1;
};

void PrintTo(const PeerCase& peer, std::ostream* out) { *out << peer.archive; }

class PeerArchivesTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<PeerCase> {
protected:
    // Every file and folder below `folder`: contents, and for files their modification time.
    static std::map<std::string, std::string> described(const std::filesystem::path& folder)
    {
        auto found = tree(folder);
        for (auto& [name, content] : found) {
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name))) {
                content += " @" + std::to_string(modified(folder / name));
            }
        }
        return found;
    }
};

TEST_P(PeerArchivesTest, ExtractsAsInfoZipDoesOrRefusesWithAReason)
{
    const PeerCase& peer = GetParam();
    ASSERT_TRUE(std::filesystem::exists(peer.archive)) << peer.archive << " is missing: the test command's install step installs its package";
    ASSERT_EQ(std::system("command -v unzip >/dev/null"), 0) << "Info-ZIP's unzip is missing: the install step installs it";
    const auto ours = root() / "ours";
    const auto theirs = root() / "theirs";
    std::filesystem::create_directories(ours);
    std::filesystem::create_directories(theirs);

    ZipArchiveReader reader;
    foundation::Status status = reader.open(peer.archive);
    if (status) {
        status = reader.checkEntries(ours);
    }
    if (status) {
        status = reader.extractTo(ours);
    }

    if (peer.expect == Expect::Refused) {
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().message, HasSubstr(peer.message));
        EXPECT_EQ(tree(ours), (std::map<std::string, std::string>{}));
        return;
    }
    const int unzipped = std::system(("unzip -qq -o " + quoted(peer.archive) + " -d " + quoted(theirs) + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(unzipped));
    if (peer.expect == Expect::FailsAsUnzipDoes) {
        EXPECT_GE(WEXITSTATUS(unzipped), 2);
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().message, HasSubstr(peer.message));
        return;
    }
    ASSERT_LE(WEXITSTATUS(unzipped), peer.unzipExit) << "unzip refused " << peer.archive;
    std::map<std::string, std::string> expected;
    for (auto [name, content] : described(theirs)) {
        if (peer.fileTime && !content.starts_with("-> ") && content.find(" @") != std::string::npos) {
            content = content.substr(0, content.rfind(" @")) + " @" + std::to_string(*peer.fileTime);
        }
        expected[peer.renamed.contains(name) ? peer.renamed.at(name) : name] = content;
    }
    if (peer.expect == Expect::SameWithoutLinks) {
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().message, HasSubstr(peer.message));
        std::erase_if(expected, [](const auto& item) { return item.second.starts_with("-> "); });
    } else {
        ASSERT_TRUE(status.ok()) << status.error().message;
    }
    EXPECT_EQ(described(ours), expected);
}

std::vector<PeerCase> goCases()
{
    std::vector<PeerCase> cases;
    for (const char* name : {"crc32-not-streamed", "dd", "go-with-datadesc-sig", "readme", "subdir", "test", "test-prefix",
             "test-trailing-junk", "time-22738", "time-7zip", "time-go", "time-infozip", "time-osx", "time-win7", "time-winrar",
             "time-winzip", "unix", "utf8-7zip", "utf8-infozip", "utf8-osx", "utf8-winrar", "utf8-winzip", "winxp", "zip64"}) {
        cases.push_back({name, kGoArchives / (std::string(name) + ".zip")});
    }
    // Its directory's recorded size runs past the end record; it is read where it starts.
    cases.push_back({"test-baddirsz", kGoArchives / "test-baddirsz.zip", Expect::SameAsUnzip, "", {}, std::nullopt, 2});
    // unzip takes its DOS time (14:33:32 local) and passes over its extended timestamp: 18:33:32 UTC.
    cases.push_back({"zip64-2", kGoArchives / "zip64-2.zip", Expect::SameAsUnzip, "", {}, std::time_t{1344623612}});
    // "a/b" is a file and a folder at once.
    cases.push_back({"dupdir", kGoArchives / "dupdir.zip", Expect::FailsAsUnzipDoes, "a/b"});
    cases.push_back({"symlink", kGoArchives / "symlink.zip", Expect::SameWithoutLinks, "a symbolic link, which is not made"});
    cases.push_back({"readme-notzip", kGoArchives / "readme.notzip", Expect::Refused, "not a readable zip archive"});
    return cases;
}

std::vector<PeerCase> pythonCases()
{
    return {
        {"zipdir", kPythonArchives / "zipdir.zip"},
        // unzip writes the code page's "æ" and "å" in Latin-1, which is no UTF-8 name.
        {"zip_cp437_header", kPythonArchives / "zip_cp437_header.zip", Expect::SameAsUnzip, "",
            {{"filename_with_\xe6o\xe5.txt", "filename_with_æoå.txt"}}},
        {"exe_with_zip", kPythonArchives / "ziptestdata" / "exe_with_zip"},
        {"exe_with_z64", kPythonArchives / "ziptestdata" / "exe_with_z64"},
        {"importlib_zipdata01", kPythonArchives / "test_importlib" / "zipdata01" / "ziptestdata.zip"},
        {"importlib_zipdata02", kPythonArchives / "test_importlib" / "zipdata02" / "ziptestdata.zip"},
        {"importlib_top_level_portion1", kPythonArchives / "test_importlib" / "namespace_pkgs" / "top_level_portion1.zip"},
        {"importlib_missing_directory", kPythonArchives / "test_importlib" / "namespace_pkgs" / "missing_directory.zip"},
        {"importlib_nested_portion1", kPythonArchives / "test_importlib" / "namespace_pkgs" / "nested_portion1.zip"},
    };
}

std::string caseName(const ::testing::TestParamInfo<PeerCase>& info)
{
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Go, PeerArchivesTest, ::testing::ValuesIn(goCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Python, PeerArchivesTest, ::testing::ValuesIn(pythonCases()), caseName);

}  // namespace
}  // namespace platform::zip
