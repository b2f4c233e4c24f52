/*
 * Exercises FileManager on real files, folders, links and pipes: listing, describing, dating,
 * creating and moving them. The tests build a small tree under the documents folder, make one call
 * and compare the result with the tree or with the errno carried in the error. Several depend on
 * the order of their steps, because a later write would renew a date or an earlier row leaves a
 * folder behind. Where the machine cannot provide a condition, such as a second file system, the
 * test skips itself.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "support/PermissionChecksOn.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every test gets a TestEnvironment of its own, so names such as "a.txt" can be used again from
// test to test.
class FileManagerTest : public ::testing::Test {
protected:
    fs::path docs() { return m_env.home().documents(); }
    // Makes the parent folders first and replaces a file already there, so calling it twice
    // restores the contents. A failed ASSERT here ends only this helper; the calling test is
    // marked failed but runs on.
    void file(const fs::path& path, const std::string& contents = "x") {
        ASSERT_TRUE(FileManager::createDirectory(path.parent_path(), true).ok());
        ASSERT_TRUE(AtomicFile::write(path, contents).ok());
    }

    velt::testing::TestEnvironment m_env;
};

TEST_F(FileManagerTest, ListsShallowSortedAndDeepWithEachFolderBeforeItsContents) {
    for (const char* path : {"b/x.txt", "a.txt", ".hidden", "a/z/deep.txt", "a/y.txt", "a/.dot"})
        file(docs() / path);
    // The link leads to a folder with contents, yet the deep listing below has "link" alone and
    // nothing under it: the walk does not follow links, which also keeps it out of loops.
    fs::create_directory_symlink(docs() / "a", docs() / "link");

    EXPECT_EQ(FileManager::contentsOfDirectory(docs()).value(),
              (std::vector<std::string>{".hidden", "a", "a.txt", "b", "link"}));
    // Sorting is done folder by folder, not over whole paths. As plain strings "a.txt" would come
    // before "a/y.txt", because '.' sorts before '/', but here everything under "a" precedes
    // "a.txt".
    EXPECT_EQ(FileManager::subpathsOfDirectory(docs()).value(),
              (std::vector<std::string>{".hidden", "a", "a/.dot", "a/y.txt", "a/z", "a/z/deep.txt", "a.txt",
                                        "b", "b/x.txt", "link"}));
    EXPECT_EQ(FileManager::contentsOfDirectory(docs() / "missing").error().code, ENOENT);
}

// What a listing shows of each entry: a link counts as a folder when it leads to one, and only a
// regular file carries a size and a date.
TEST_F(FileManagerTest, EntriesAreSortedAndDescribedAsAListingShowsThem) {
    file(docs() / "b.txt", "12345");
    file(docs() / "a" / "inner.txt");
    fs::create_directory_symlink(docs() / "a", docs() / "to-folder");
    fs::create_symlink(docs() / "b.txt", docs() / "to-file");
    fs::create_symlink(docs() / "missing", docs() / "dangling");
    // The quarter second makes the comparison at the end fail if the date is cut to whole seconds.
    const WallTime date = WallTime(std::chrono::seconds(1767225600) + 250ms);
    ASSERT_TRUE(FileManager::setModificationDate(docs() / "b.txt", date).ok());

    // Opening a pipe for reading would wait for a writer, so an entry has to be described without
    // being opened.
    ASSERT_EQ(::mkfifo((docs() / "pipe").c_str(), 0600), 0);

    auto entries = FileManager::entriesOfDirectory(docs());
    ASSERT_TRUE(entries.ok());
    // The rows stand in the sorted order of the listing and are matched to it by index.
    const struct {
        const char* name;
        FileType type;
        bool isFolder;
        bool describedAtOnce;
        std::uint64_t size;
    } expected[] = {{"a", FileType::Folder, true, true, 0},
                    {"b.txt", FileType::Regular, false, false, 5},
                    {"dangling", FileType::SymbolicLink, false, true, 0},
                    {"pipe", FileType::Other, false, false, 0},
                    {"to-file", FileType::SymbolicLink, false, true, 0},
                    {"to-folder", FileType::SymbolicLink, true, true, 0}};
    ASSERT_EQ(entries.value().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Taken by reference because describeEntry fills the entry in place. Entries already
        // described go through it too and must keep their type and size.
        DirectoryEntry& entry = entries.value()[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.type, expected[i].type);
        EXPECT_EQ(entry.isFolder, expected[i].isFolder);
        EXPECT_EQ(entry.described, expected[i].describedAtOnce) << "a file or pipe is stat'ed only when its row is read";
        FileManager::describeEntry(docs(), entry);
        EXPECT_TRUE(entry.described);
        EXPECT_EQ(entry.type, expected[i].type);
        EXPECT_EQ(entry.size, expected[i].size);
        EXPECT_FALSE(entry.vanished);
    }
    EXPECT_NE(entries.value()[3].modificationDate, WallTime()) << "a pipe shows its date";
    EXPECT_EQ(entries.value()[1].modificationDate, date);
    EXPECT_EQ(FileManager::entriesOfDirectory(docs() / "missing").error().code, ENOENT);
}

// A file system that records no entry types (DT_UNKNOWN) gets each entry looked up at once, as a link
// is; a regular file gone before its row is read shows nothing beside its name.
TEST_F(FileManagerTest, EntriesOfUnknownTypeAreLookedUpAndVanishedFilesLoseTheirSize) {
    file(docs() / "b.txt", "12345");
    file(docs() / "a" / "inner.txt");
    fs::create_directory_symlink(docs() / "a", docs() / "to-folder");
    // Entries are looked up by name relative to this open folder. The listed type is passed by
    // hand, so the unknown case is tested whatever the file system under the test reports.
    const int folder = ::open(docs().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const DirectoryEntry plain = FileManager::entryOfListedType(folder, "b.txt", DT_UNKNOWN);
    const DirectoryEntry inner = FileManager::entryOfListedType(folder, "a", DT_UNKNOWN);
    const DirectoryEntry link = FileManager::entryOfListedType(folder, "to-folder", DT_UNKNOWN);
    // Given DT_REG the type is taken as listed and nothing is looked up yet, which leaves room for
    // the file to disappear before it is described.
    DirectoryEntry gone = FileManager::entryOfListedType(folder, "b.txt", DT_REG);
    ::close(folder);
    EXPECT_TRUE(plain.described && plain.type == FileType::Regular && plain.size == 5 && !plain.isFolder);
    EXPECT_TRUE(inner.described && inner.type == FileType::Folder && inner.isFolder);
    EXPECT_TRUE(link.described && link.type == FileType::SymbolicLink && link.isFolder);
    EXPECT_FALSE(gone.described);
    fs::remove(docs() / "b.txt");
    FileManager::describeEntry(docs(), gone);
    // Described means that the lookup was made, not that the file exists: the type falls from
    // Regular to Other, and vanished tells the two apart.
    EXPECT_TRUE(gone.described);
    EXPECT_EQ(gone.type, FileType::Other);
    EXPECT_EQ(gone.size, 0u);
    EXPECT_TRUE(gone.vanished);
}

TEST_F(FileManagerTest, AttributesDescribeTheItemItselfNotALinkTarget) {
    file(docs() / "big.bin");
    // Extends the file to its size without writing the data. The size is past 32 bits: cut to that
    // width, 5,000,000,000 would read as 705,032,704.
    ASSERT_EQ(::truncate((docs() / "big.bin").c_str(), 5'000'000'000), 0);
    fs::create_symlink(docs() / "big.bin", docs() / "link");

    const struct {
        const char* name;
        FileType type;
    } cases[] = {{"big.bin", FileType::Regular}, {"link", FileType::SymbolicLink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<FileAttributes> attributes = FileManager::attributesOfItem(docs() / c.name);
        ASSERT_TRUE(attributes.ok());
        EXPECT_EQ(attributes.value().type, c.type);
    }
    EXPECT_EQ(FileManager::attributesOfItem(docs() / "big.bin").value().size, 5'000'000'000u);
    EXPECT_EQ(FileManager::attributesOfItem(docs()).value().type, FileType::Folder);
    EXPECT_EQ(FileManager::attributesOfItem(docs() / "missing").error().code, ENOENT);
}

// A folder's entries with their attributes are, one by one, what attributesOfItem tells of each.
TEST_F(FileManagerTest, ContentsWithAttributesAgreeWithEachItemsOwnAttributes) {
    file(docs() / "b.txt", "four");
    file(docs() / "a" / "inside.txt");
    fs::create_directory_symlink(docs() / "a", docs() / "link to a");
    fs::create_symlink(docs() / "missing", docs() / "dangling");
    // Set after "inside.txt" is made, since adding a name to the folder would renew its date. The
    // nanoseconds show whether both ways of reading keep the same precision.
    ASSERT_TRUE(FileManager::setModificationDate(docs() / "a", WallTime(1'797'242'400'123'456'789ns)).ok());

    const auto listed = FileManager::contentsOfDirectoryWithAttributes(docs());
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& [name, attributes] : listed.value()) {
        SCOPED_TRACE(name);
        names.push_back(name);
        const FileAttributes own = FileManager::attributesOfItem(docs() / name).value();
        EXPECT_EQ(attributes.type, own.type);
        EXPECT_EQ(attributes.size, own.size);
        EXPECT_EQ(attributes.modificationDate, own.modificationDate);
        EXPECT_EQ(attributes.permissions, own.permissions);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "dangling", "link to a"}));
    // Index 1 is "b.txt" in the order just checked, and "four" is four bytes.
    EXPECT_EQ(listed.value()[1].second.size, 4u);
    EXPECT_EQ(FileManager::contentsOfDirectoryWithAttributes(docs() / "missing").error().code, ENOENT);
}

// A folder that can be listed but not searched (no "x" bit) names its entries but lets nobody look them
// up. A walk that left them out would report the folder as empty, and whoever trusts it (a sync, a copy)
// would take its items for deleted or copy nothing and call it done: the walk fails instead.
TEST_F(FileManagerTest, AnEntryThatCannotBeLookedUpFailsTheWalkInsteadOfBeingLeftOut) {
    const fs::path locked = docs() / "Locked";
    file(locked / "a.txt");
    file(locked / "sub" / "b.txt");
    // Takes the search bit from everyone and leaves the read bit; the files inside had to be made
    // before this.
    ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
    {
        // Lasts for this block only, so the mode is put back after it has ended.
        velt::testing::PermissionChecksOn checked;
        struct stat info {};
        // Checks the premise first: if the lookup still worked, the errors expected below would
        // prove nothing.
        ASSERT_EQ(::lstat((locked / "a.txt").c_str(), &info), -1) << "the folder must refuse a lookup";
        ASSERT_EQ(errno, EACCES);
        EXPECT_EQ(FileManager::contentsOfDirectory(locked).value(), (std::vector<std::string>{"a.txt", "sub"}))
            << "its names can be read";

        EXPECT_EQ(FileManager::contentsOfDirectoryWithAttributes(locked).error().code, EACCES);
        // This walk starts one level up, so a failure in a nested folder must fail the whole walk
        // and not just drop that branch.
        EXPECT_EQ(FileManager::subpathsOfDirectory(docs()).error().code, EACCES);
    }
    // With the search bit back the same folder lists both entries, so the refusal came from the
    // mode alone.
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    EXPECT_EQ(FileManager::contentsOfDirectoryWithAttributes(locked).value().size(), 2u);
}

TEST_F(FileManagerTest, ModificationDateKeepsFractionsOfASecond) {
    file(docs() / "a.txt");
    // Compared for equality below, so every digit down to the nanosecond has to survive being
    // written and read.
    const WallTime date = WallTime(1714558830s) + 123456789ns;
    ASSERT_TRUE(FileManager::setModificationDate(docs() / "a.txt", date).ok());
    EXPECT_EQ(FileManager::attributesOfItem(docs() / "a.txt").value().modificationDate, date);
    EXPECT_FALSE(FileManager::setModificationDate(docs() / "missing", date).ok());
}

TEST_F(FileManagerTest, CreatesFoldersWithOrWithoutIntermediates) {
    file(docs() / "plain");
    // The rows run in order on one tree. The first makes "TempFilesFolder", so the second fails on
    // it, while the third accepts the existing folder because intermediates are allowed. "x/y/z"
    // fails until its parents may be made. A file is never accepted as a folder, neither as the
    // last name nor on the way to it.
    const struct {
        const char* path;
        bool intermediates;
        bool succeeds;
    } cases[] = {
        {"TempFilesFolder", false, true},
        {"TempFilesFolder", false, false},
        {"TempFilesFolder", true, true},
        {"x/y/z", false, false},
        {"x/y/z", true, true},
        {"plain", true, false},
        {"plain/sub", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.intermediates ? " with" : " without"));
        EXPECT_EQ(FileManager::createDirectory(docs() / c.path, c.intermediates).ok(), c.succeeds);
    }
    EXPECT_TRUE(FileManager::directoryExists(docs() / "x/y/z"));
}

TEST_F(FileManagerTest, MoveRefusesAnExistingDestinationAndChangesNothing) {
    // The source is a folder, and a plain rename(2) would answer differently for a file and for a
    // folder with contents in its way. The caller must get EEXIST for both.
    for (const char* destination : {"dest.txt", "destFolder"}) {
        SCOPED_TRACE(std::string("onto ") + destination);
        file(docs() / "source/a.txt", "source");
        file(docs() / "dest.txt", "dest");
        file(docs() / "destFolder/inner.txt", "inner");
        Status status = FileManager::moveItem(docs() / "source", docs() / destination);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, EEXIST);
        EXPECT_EQ(AtomicFile::read(docs() / "source/a.txt").value(), "source");
        EXPECT_EQ(AtomicFile::read(docs() / "dest.txt").value(), "dest");
        EXPECT_EQ(FileManager::subpathsOfDirectory(docs() / "destFolder").value(), std::vector<std::string>{"inner.txt"});
    }
}

// Across file systems a move is a copy and a removal of the source: only the program's own temporary
// file moves so (a download received in its temporary folder); anything else stays where it is.
TEST_F(FileManagerTest, AcrossDisksOnlyTheProgramsTemporaryFileMoves) {
    // mkdtemp writes the real name over the six X's, so it needs a buffer it can change, and the
    // string then holds the path.
    std::string made = "/dev/shm/velt-other-disk-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) GTEST_SKIP() << "no second file system at /dev/shm";
    // Removes the folder on every way out, including a skip or a failed ASSERT, which return
    // early. The error code overload keeps remove_all from throwing file system errors out of a
    // destructor.
    const struct Gone {
        fs::path path;
        ~Gone() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } other{made};
    struct stat here {}, there {};
    ASSERT_EQ(::stat(docs().c_str(), &here), 0);
    ASSERT_EQ(::stat(other.path.c_str(), &there), 0);
    // On one device the move would be an ordinary rename and the EXDEV path would never be
    // reached.
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system";

    file(other.path / "theirs.txt", "theirs");
    // A refused move must leave no trace: the source keeps its bytes and no copy appears at the
    // destination.
    const Status refused = FileManager::moveItem(other.path / "theirs.txt", docs() / "theirs.txt");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EXDEV);
    EXPECT_EQ(AtomicFile::read(other.path / "theirs.txt").value(), "theirs");
    EXPECT_FALSE(FileManager::fileExists(docs() / "theirs.txt"));

    // What differs is where the source lies: under the home's temporary folder the move is carried
    // out, and the source is gone afterwards.
    const fs::path received = m_env.home().tmp() / "received";
    file(received, "received");
    ASSERT_TRUE(FileManager::moveItem(received, other.path / "received.txt").ok());
    EXPECT_EQ(AtomicFile::read(other.path / "received.txt").value(), "received");
    EXPECT_FALSE(FileManager::fileExists(received));
}

TEST_F(FileManagerTest, MovesWholeFoldersAndRenamesFiles) {
    file(docs() / "folder/sub/a.txt", "a");
    ASSERT_TRUE(FileManager::moveItem(docs() / "folder", docs() / "renamed").ok());
    // Starts from the path the first move produced. Moving the only file out leaves "sub" behind
    // empty, so it still appears in the listing.
    ASSERT_TRUE(FileManager::moveItem(docs() / "renamed/sub/a.txt", docs() / "renamed/b.txt").ok());

    EXPECT_FALSE(FileManager::fileExists(docs() / "folder"));
    EXPECT_EQ(FileManager::subpathsOfDirectory(docs() / "renamed").value(),
              (std::vector<std::string>{"b.txt", "sub"}));
    EXPECT_EQ(FileManager::moveItem(docs() / "missing", docs() / "other").error().code, ENOENT);
}

}  // namespace
