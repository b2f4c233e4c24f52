#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HandMadeArchive.h"
#include "SourceDir.h"
#include "ZipTestFolder.h"
#include "platform/zip/ZipArchiveReader.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct MadeCase {
    const char* name;
    // Zips the current folder, which holds the tree, into the archive named ARCHIVE.
    std::string command;
    // Part of the message that refuses the archive; none where it is read as Info-ZIP reads it.
    const char* refusal = "";
};

void PrintTo(const MadeCase& made, std::ostream* out) { *out << made.command; }

std::string peersFolder() { return std::string(VELT_SOURCE_DIR) + "/tests/platform/zip/peers"; }

// Archives the other archivers make of one tree, made in the test: read by this project's unzip they
// give what Info-ZIP's unzip gives (names, bytes, modes, files' and folders' times), but for the links,
// which it names as not made; or they are refused with a reason.
class PeerMadeArchivesTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<MadeCase> {
protected:
    // A script only its owner may run, a file dated after 2038, a name beyond ASCII, folders with times
    // (one empty), a link, and noise enough to need more than one part of a 64 KiB split.
    void makeTree(const fs::path& source)
    {
        writeFile(source / "run.sh", "#!/bin/sh\necho ran\n");
        ASSERT_EQ(::chmod((source / "run.sh").c_str(), 0700), 0);
        writeFile(source / "future.txt", "2040");
        writeFile(source / "docs" / "ünï cødé.txt", "named in UTF-8");
        std::string noise(150000, '\0');
        std::mt19937 random(3);
        for (char& c : noise) c = static_cast<char>(random());
        writeFile(source / "docs" / "noise.bin", noise);
        fs::create_directories(source / "empty");
        fs::create_symlink("docs/noise.bin", source / "to-noise");
        for (const auto& [name, time] : std::map<std::string, std::time_t>{{"run.sh", 1500000001}, {"future.txt", 2222164801},
                 {"docs/ünï cødé.txt", 1500000003}, {"docs/noise.bin", 1500000005}, {"docs", 1300000007}, {"empty", 1300000009},
                 {"to-noise", 1500000011}}) {
            setModified(source / name, time);
        }
    }
};

TEST_P(PeerMadeArchivesTest, ReadsAsInfoZipDoesOrRefusesWithAReason)
{
    const MadeCase& made = GetParam();
    const auto source = root() / "source";
    makeTree(source);
    const auto archive = root() / "peer.zip";
    std::string command = made.command;
    command.replace(command.find("ARCHIVE"), 7, quoted(archive));
    ASSERT_EQ(std::system(("cd " + quoted(source) + " && " + command + " >/dev/null").c_str()), 0) << command;

    const auto ours = root() / "ours";
    fs::create_directories(ours);
    ZipArchiveReader reader;
    foundation::Status status = reader.open(archive);
    if (status) {
        status = reader.extractTo(ours);
    }
    if (*made.refusal != '\0') {
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().message, HasSubstr(made.refusal));
        EXPECT_EQ(tree(ours), (std::map<std::string, std::string>{}));
        // The first of the parts, too, is told for what it is.
        if (auto firstPart = fs::path(archive).replace_extension(".z01"); fs::exists(firstPart)) {
            const auto opened = reader.open(firstPart);
            ASSERT_FALSE(opened.ok());
            EXPECT_THAT(opened.error().message, HasSubstr(made.refusal));
        }
        return;
    }
    const auto theirs = root() / "theirs";
    const int unzipped = std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(theirs) + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(unzipped) && WEXITSTATUS(unzipped) == 0) << "Info-ZIP's unzip fails on it";
    auto expected = described(theirs);
    const auto links = std::erase_if(expected, [](const auto& item) { return item.second.starts_with("link"); });
    if (links > 0) {
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().message, HasSubstr("to-noise: a symbolic link, which is not made"));
    } else {
        ASSERT_TRUE(status.ok()) << status.error().message;
    }
    EXPECT_EQ(described(ours), expected);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerMadeArchivesTest,
    ::testing::Values(
        MadeCase{"InfoZipStoringLinks", "zip -qry ARCHIVE ."},
        MadeCase{"InfoZipZip64", "zip -qr -fz ARCHIVE ."},
        MadeCase{"InfoZipSplit", "zip -qr -s 64k ARCHIVE .", "one part of a split archive"},
        MadeCase{"SevenZip", "7z a -tzip ARCHIVE ."},
        MadeCase{"Bsdtar", "bsdtar --format zip -cf ARCHIVE ."},
        MadeCase{"Go", velt::testing::goRun() + "'" + peersFolder() + "/make_zip.go' ARCHIVE ."},
        MadeCase{"Python", "/usr/bin/python3 -m zipfile -c ARCHIVE ."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
    const char* name;
    // Run in a folder holding a.txt and b.txt; makes the archive named ARCHIVE.
    std::string command;
    // Entries this project's unzip leaves out, and the words that name each.
    std::vector<std::string> leftOut;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.command; }

class PeerShapesTest : public velt::testing::ZipTestFolder, public ::testing::WithParamInterface<ShapeCase> {};

// Archives of shapes other tools make: an entry read from a pipe (its mode says pipe), an encrypted
// entry beside a plain one, an entry compressed by a method not decoded here. This project's unzip gives
// what Info-ZIP, 7-Zip, bsdtar and Python's zipfile give (with the password where they need one), but for
// the entries it leaves out, each named with its reason; Go's reader reads the archive it can decode.
TEST_P(PeerShapesTest, ReadAsThePeersReadThemButForWhatIsLeftOutByName)
{
    const ShapeCase& shape = GetParam();
    const auto source = root() / "source";
    writeFile(source / "a.txt", std::string(5000, 'a'));
    writeFile(source / "b.txt", std::string(7000, 'b'));
    const auto archive = root() / "shape.zip";
    std::string command = shape.command;
    for (std::size_t at; (at = command.find("ARCHIVE")) != std::string::npos;) command.replace(at, 7, quoted(archive));
    ASSERT_EQ(std::system(("cd " + quoted(source) + " && " + command + " >/dev/null 2>&1").c_str()), 0) << command;

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    const auto status = reader.extractTo(root() / "ours");
    if (shape.leftOut.empty()) {
        ASSERT_TRUE(status.ok()) << status.error().message;
    } else {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, static_cast<int>(ZipErrorCode::FailedEntries));
        for (const std::string& words : shape.leftOut) EXPECT_THAT(status.error().message, HasSubstr(words));
    }
    const auto ours = tree(root() / "ours");
    const std::pair<const char*, std::string> peers[] = {
        {"Info-ZIP", "unzip -qq -P secret ARCHIVE -d OUT"},
        {"7-Zip", "7z x -psecret -oOUT ARCHIVE"},
        {"bsdtar", "mkdir -p OUT && bsdtar --passphrase secret -xpf ARCHIVE -C OUT"},
        {"Python", "/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.setpassword(b\"secret\"); "
                   "z.extractall(sys.argv[2])' ARCHIVE OUT"},
    };
    for (const auto& [peer, extract] : peers) {
        const auto out = root() / peer;
        std::string run = extract;
        run.replace(run.find("ARCHIVE"), 7, quoted(archive));
        run.replace(run.find("OUT"), 3, quoted(out));
        if (run.find("OUT") != std::string::npos) run.replace(run.find("OUT"), 3, quoted(out));
        EXPECT_EQ(std::system((run + " >/dev/null 2>&1").c_str()), 0) << peer;
        auto theirs = tree(out);
        for (const std::string& words : shape.leftOut) theirs.erase(words.substr(0, words.find(':')));
        EXPECT_EQ(ours, theirs) << peer;
    }
    // Go's reader decodes neither encryption nor bzip2: it fails on the very entries left out here.
    const auto [goListing, goRead] = output(velt::testing::goRun() + "'" + peersFolder() + "/list_zip.go' " + quoted(archive));
    EXPECT_EQ(goRead, shape.leftOut.empty()) << "Go's archive/zip";
    if (goRead) {
        for (const auto& [name, content] : ours) EXPECT_THAT(goListing, HasSubstr(name + "\t")) << "Go";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PeerShapesTest,
    ::testing::Values(
        ShapeCase{"FromAPipe", "cat a.txt b.txt | zip -q ARCHIVE -"},
        ShapeCase{"EncryptedBesidePlain", "zip -q -P secret ARCHIVE b.txt && zip -q ARCHIVE a.txt",
            {"b.txt: encrypted, which is not supported"}},
        ShapeCase{"Bzip2BesideDeflate", "7z a -tzip -mm=BZip2 ARCHIVE b.txt && 7z a -tzip -mm=Deflate ARCHIVE a.txt",
            {"b.txt: compressed with bzip2, which is not supported"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string utf8FromLatin1(const std::string& latin1)
{
    std::string utf8;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xc0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return utf8;
}

// Names from Japanese Windows systems (MS-DOS host, Shift-JIS, no UTF-8 flag) whose letters end in the
// byte of "\\": where the name already separates its folders with "/", the "\\" stays inside the name, as
// Info-ZIP's unzip keeps it; a name without "/" is split at it, as there. Info-ZIP writes the names in
// Latin-1 where this project writes UTF-8: the same letters of code page 437.
TEST_F(PeerMadeArchivesTest, ShiftJisNamesSplitWhereInfoZipSplitsThem)
{
    using velt::testing::HandMadeArchive;
    HandMadeArchive::Entry nested{"\x83t\x83H\x83\x8b\x83_/\x95\x5c.txt", "in a folder"};
    nested.host = 0;
    HandMadeArchive::Entry top{"\x95\x5c\x8e\xa6.txt", "at the top"};
    top.host = 0;
    const auto archive = root() / "sjis.zip";
    writeFile(archive, HandMadeArchive::build({nested, top}));

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    const auto status = reader.extractTo(root() / "ours");
    ASSERT_TRUE(status.ok()) << status.error().message;
    // Exit 1: a warning that the archive appears to separate with backslashes.
    const int unzipped = std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(root() / "theirs") + " >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(unzipped) && WEXITSTATUS(unzipped) <= 1);
    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : tree(root() / "theirs")) {
        expected[utf8FromLatin1(name)] = content;
    }
    EXPECT_EQ(tree(root() / "ours"), expected);
    EXPECT_EQ(readFile(root() / "ours" / "âtâHâïâ_" / "ò\\.txt"), "in a folder");
}

// An entry whose attributes say folder but whose name has no closing "/" and which carries bytes is a
// file, as Info-ZIP's unzip makes it: made a folder, its bytes would be lost without a word.
TEST_F(PeerMadeArchivesTest, AnEntryWithFolderAttributesThatCarriesBytesIsTheFileInfoZipMakes)
{
    using velt::testing::HandMadeArchive;
    HandMadeArchive::Entry entry{"looks like a folder", "but holds bytes"};
    entry.unixMode = 040755;
    const auto archive = root() / "attributes.zip";
    writeFile(archive, HandMadeArchive::build({entry}));

    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    const auto status = reader.extractTo(root() / "ours");
    ASSERT_TRUE(status.ok()) << status.error().message;
    ASSERT_EQ(std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(root() / "theirs") + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(described(root() / "ours"), described(root() / "theirs"));
    EXPECT_EQ(readFile(root() / "ours" / "looks like a folder"), "but holds bytes");
}

}  // namespace
}  // namespace platform::zip
