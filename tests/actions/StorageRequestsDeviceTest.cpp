#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>
#include <optional>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "services/CountFolderToSync.h"
#include "state/DeviceListingTime.h"
#include "support/PermissionChecksOn.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class StorageRequestsDeviceTest : public StorageWorld {
protected:
    fs::path writeRelay(const std::string& name, const std::string& bytes) {
        const fs::path folder = platform::foundation::AppHome::current().documents() / "TempFilesFolder" / "relays";
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    std::optional<platform::foundation::Result<std::string>> store(const fs::path& from) {
        std::optional<platform::foundation::Result<std::string>> answer;
        auto requests = StorageRequests::create();
        requests->store(from, inbox(Storage::Device), fileName(), nullptr,
                        [&answer](platform::foundation::Result<StorageRequests::Entry> stored) {
                            if (stored.ok()) answer = stored.value().name;
                            else answer = stored.error();
                        });
        EXPECT_FALSE(answer) << "answered inside the call";
        env.runUntilIdle();
        return answer;
    }
};

// The device takes the caller's file over under the name, and a second file of that name is refused
// rather than put in its place; the refused file stays with its caller.
TEST_F(StorageRequestsDeviceTest, AStoreTakesTheFileOverAndNeverReplacesOne) {
    linkAll();
    placeSource(Storage::Device, "source");
    const fs::path first = writeRelay("1", "first");
    const auto stored = store(first);
    ASSERT_TRUE(stored && stored->ok());
    EXPECT_EQ(stored->value(), fileName());
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>("first"));
    EXPECT_FALSE(fs::exists(first));

    const fs::path second = writeRelay("2", "second");
    const auto refused = store(second);
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().message, "File already exist.");
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>("first"));
    EXPECT_TRUE(fs::exists(second));
    fs::remove_all(second.parent_path());
}

// The folder a copy was writing into is deleted meanwhile: a new folder or a file for it is refused
// with that reason, never as a name already taken, and the deleted folder is not made again.
TEST_F(StorageRequestsDeviceTest, WritesIntoAFolderDeletedMeanwhileAreRefusedAsSuch) {
    linkAll();
    placeSource(Storage::Device, "source");
    const fs::path inboxOnDisk = platform::foundation::AppHome::current().documents() / inbox(Storage::Device).folder;
    ASSERT_TRUE(fs::is_directory(inboxOnDisk));
    fs::remove_all(inboxOnDisk);

    std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
    auto requests = StorageRequests::create();
    requests->createFolder(inbox(Storage::Device), "Photos",
                           [&made](platform::foundation::Result<StorageRequests::Entry> answer) { made = answer; });
    env.runUntilIdle();
    ASSERT_TRUE(made);
    ASSERT_FALSE(made->ok());
    EXPECT_EQ(made->error().message, "The folder it was to go into is no longer there.");

    const fs::path relay = writeRelay("1", "first");
    const auto stored = store(relay);
    ASSERT_TRUE(stored);
    ASSERT_FALSE(stored->ok());
    EXPECT_FALSE(StorageRequests::isNameTaken(stored->error())) << stored->error().message;
    EXPECT_FALSE(fs::exists(inboxOnDisk));
    EXPECT_TRUE(fs::exists(relay)) << "the refused file stays with its caller";
    fs::remove_all(relay.parent_path());
}

// A replace renames the caller's file over the file listed in one step: no other name ever appears
// in the folder, and where the file was saved over or a folder now has the name, nothing is replaced
// and the caller keeps its file.
TEST_F(StorageRequestsDeviceTest, AReplaceRenamesTheNewFileOverTheListedOneOnly) {
    linkAll();
    placeSource(Storage::Device, "source");
    ASSERT_TRUE(store(writeRelay("1", "the old one")));
    const fs::path folder = platform::foundation::AppHome::current().documents() / inbox(Storage::Device).folder;
    // The old file as the listing showed it.
    const auto listed = [&] {
        return StorageRequests::Entry{fileName(), false, {}, {}, {}, platform::foundation::DeviceItemState::of(folder / fileName())};
    };
    const auto replace = [&](const fs::path& from, const StorageRequests::Entry& old) {
        std::optional<platform::foundation::Result<std::string>> answer;
        auto requests = StorageRequests::create();
        requests->replace(from, inbox(Storage::Device), old, nullptr,
                          [&answer](platform::foundation::Result<std::string> stored) { answer = std::move(stored); });
        env.runUntilIdle();
        return answer;
    };
    const fs::path fresh = writeRelay("2", "the new one");
    const auto replaced = replace(fresh, listed());
    ASSERT_TRUE(replaced && replaced->ok());
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>("the new one"));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Saved over by someone else since it was listed: their file stays, and the caller keeps its own.
    const StorageRequests::Entry newOne = listed();
    std::ofstream(folder / fileName(), std::ios::trunc) << "saved over after the listing";
    const fs::path notOverTheEdit = writeRelay("4", "not over the edit");
    const auto refusedEdit = replace(notOverTheEdit, newOne);
    ASSERT_TRUE(refusedEdit);
    ASSERT_FALSE(refusedEdit->ok());
    EXPECT_TRUE(StorageRequests::isChangedSinceListed(refusedEdit->error()));
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>("saved over after the listing"));
    EXPECT_TRUE(fs::exists(notOverTheEdit));

    fs::remove(folder / fileName());
    fs::create_directory(folder / fileName());
    const fs::path kept = writeRelay("3", "not over a folder");
    const auto refused = replace(kept, newOne);
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->ok());
    EXPECT_TRUE(StorageRequests::isChangedSinceListed(refused->error()));
    EXPECT_TRUE(fs::is_directory(folder / fileName()));
    EXPECT_TRUE(fs::exists(kept));
    fs::remove_all(kept.parent_path());
}

// The last guard of every device delete (file actions, a move off the device, a replace): a folder that
// holds a synced folder is never removed from under its pair, whatever screen asked.
TEST_F(StorageRequestsDeviceTest, AFolderHoldingASyncedFolderIsNotRemoved) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    fs::create_directories(documents / "A" / "B");
    std::ofstream(documents / "A" / "B" / "b.txt") << "b";
    CountFolderToSync::setValueAtPathWithDropBoxPath((documents / "A" / "B").string(), "/B/");
    const FileAddress address{Storage::Device, "", "A", {}, {}};
    ListedItem listed(address, true, deviceListingTime());
    listed.device = platform::foundation::DeviceItemState::of(documents / "A");
    std::optional<platform::foundation::Status> answer;
    auto requests = StorageRequests::create();
    requests->remove(listed, [&answer](platform::foundation::Status status) { answer = status; });
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().message, "\"A\" holds a folder synced with Dropbox. Turn its sync off first.");
    EXPECT_TRUE(fs::exists(documents / "A" / "B" / "b.txt"));
}

// A folder that can be listed but not searched names its entries but tells nothing of them, not even
// whether a link among them leads to a folder: a copy of it must learn that it cannot be read, never get
// entries it cannot act on, and a link in it must not bring the program down.
TEST_F(StorageRequestsDeviceTest, AFolderThatCannotBeSearchedListsAsUnreadable) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    fs::create_directories(documents / "Locked" / "inner");
    std::ofstream(documents / "Locked" / "a.txt") << "a";
    fs::create_directory_symlink(documents / "Locked" / "inner", documents / "Locked" / "to inner");
    ASSERT_EQ(::chmod((documents / "Locked").c_str(), 0644), 0);
    std::optional<platform::foundation::Result<std::vector<StorageRequests::Entry>>> answer;
    {
        PermissionChecksOn checked;
        struct stat info {};
        ASSERT_NE(::lstat((documents / "Locked" / "a.txt").c_str(), &info), 0)
            << "the folder must refuse a lookup";
        auto requests = StorageRequests::create();
        requests->list(FolderAddress{Storage::Device, "Locked"},
                       [&answer](auto listed) { answer = std::move(listed); });
        env.runUntilIdle();
    }
    ASSERT_EQ(::chmod((documents / "Locked").c_str(), 0755), 0);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    // The cause alone, in the person's words: the caller names the folder as the person knows it.
    EXPECT_EQ(answer->error().message, "Permission was refused.");
    EXPECT_EQ(answer->error().systemCode, EACCES);
}

// Links of the person's in a folder chosen from are read as names: one leading nowhere, back into
// itself or out of Documents is no folder to open or copy into, and does not make the whole folder
// unreadable; a link to a folder inside Documents is one.
TEST_F(StorageRequestsDeviceTest, LinksLeadingAstrayAreNoFoldersAndLeaveTheFolderReadable) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    fs::create_directories(documents / "Links" / "In");
    fs::create_directories(documents.parent_path() / "Outside");
    fs::create_directory_symlink("In", documents / "Links" / "to in");
    fs::create_directory_symlink(documents.parent_path() / "Outside", documents / "Links" / "to outside");
    fs::create_symlink("loop", documents / "Links" / "loop");
    fs::create_symlink("missing", documents / "Links" / "broken");
    std::optional<platform::foundation::Result<std::vector<StorageRequests::Entry>>> answer;
    auto requests = StorageRequests::create();
    requests->list(FolderAddress{Storage::Device, "Links"}, [&answer](auto listed) { answer = std::move(listed); });
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& entry : answer->value()) seen.emplace_back(entry.name, entry.isFolder);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"In", true}, {"broken", false}, {"loop", false}, {"to in", true}, {"to outside", false}}));
}

// A device folder, listed right after it was filled, then changed by another program before the
// person's delete: the delete removes what the listing showed and nothing that came or was written
// after it. What is newer stays where it was, with the folders holding it, and the answer names it; a
// mark set on a listed file (a record change alone, its folder untouched) is no new content.
TEST_F(StorageRequestsDeviceTest, AFolderDeleteRemovesNothingThatArrivedAfterTheListing) {
    enum class After { Nothing, FileSavedIn, FileSavedInSubfolder, SubfolderFileEdited, FileMovedIn, FolderMovedIn, ListedFileMarked };
    struct Case {
        const char* what;
        After after;
        // What stays below the folder, by path; empty when the folder is gone.
        std::vector<std::string> stays;
        // What the answer names as newer.
        const char* named;
    };
    const std::vector<Case> kCases = {
        {"nothing", After::Nothing, {}, ""},
        {"a file saved into it", After::FileSavedIn, {"new.txt"}, "new.txt"},
        {"a file saved into its subfolder", After::FileSavedInSubfolder, {"Sub", "Sub/new.txt"}, "Sub/new.txt"},
        {"a file in its subfolder saved over", After::SubfolderFileEdited, {"Sub", "Sub/b.txt"}, "Sub/b.txt"},
        {"a file moved in from elsewhere", After::FileMovedIn, {"moved.txt"}, "moved.txt"},
        {"a folder moved in from elsewhere", After::FolderMovedIn, {"Came", "Came/c.txt"}, "Came"},
        {"a listed file marked", After::ListedFileMarked, {}, ""},
    };
    const fs::path documents = platform::foundation::AppHome::current().documents();
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Trip" + std::to_string(++n);
        const fs::path trip = documents / name;
        fs::create_directories(trip / "Sub");
        std::ofstream(trip / "a.txt") << "listed a";
        std::ofstream(trip / "Sub" / "b.txt") << "listed b";
        // Made before the listing, moved in after it: their own times are older than the listing.
        fs::create_directories(documents / ("elsewhere" + std::to_string(n)) / "Came");
        std::ofstream(documents / ("elsewhere" + std::to_string(n)) / "moved.txt") << "from elsewhere";
        std::ofstream(documents / ("elsewhere" + std::to_string(n)) / "Came" / "c.txt") << "from elsewhere";
        const ListedItem listed = listedNow({Storage::Device, ""}, name);
        ASSERT_TRUE(listed.device) << "not listed";
        switch (c.after) {
            case After::Nothing: break;
            case After::FileSavedIn: std::ofstream(trip / "new.txt") << "arrived"; break;
            case After::FileSavedInSubfolder: std::ofstream(trip / "Sub" / "new.txt") << "arrived"; break;
            case After::SubfolderFileEdited: std::ofstream(trip / "Sub" / "b.txt", std::ios::app) << " edited"; break;
            case After::FileMovedIn: fs::rename(documents / ("elsewhere" + std::to_string(n)) / "moved.txt", trip / "moved.txt"); break;
            case After::FolderMovedIn: fs::rename(documents / ("elsewhere" + std::to_string(n)) / "Came", trip / "Came"); break;
            case After::ListedFileMarked: {
                const auto marked = platform::foundation::ExtendedAttributes::set(trip / "a.txt", "SubFolderFile", "1");
                if (!marked.ok() && platform::foundation::ExtendedAttributes::isUnsupported(marked.error()))
                    GTEST_SKIP() << "this file system keeps no marks";
                ASSERT_TRUE(marked.ok()) << marked.error().message;
                break;
            }
        }

        std::optional<platform::foundation::Status> answer;
        StorageRequests::create()->remove(listed, [&](platform::foundation::Status status) { answer = status; });
        env.runUntilIdle();
        ASSERT_TRUE(answer);
        std::vector<std::string> left;
        if (fs::exists(trip)) {
            for (const auto& entry : fs::recursive_directory_iterator(trip)) left.push_back(fs::relative(entry.path(), trip).string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.stays) << "what the listing showed is gone, and only that";
        if (c.stays.empty()) {
            EXPECT_TRUE(answer->ok()) << answer->error().message;
            EXPECT_FALSE(fs::exists(trip));
            continue;
        }
        if (answer->ok()) {
            ADD_FAILURE() << "said deleted";
            continue;
        }
        EXPECT_TRUE(StorageRequests::isChangedSinceListed(answer->error()));
        EXPECT_EQ(answer->error().message, "\"" + name + "\" was not wholly deleted: what was saved in it after it was listed stays there (\"" +
                                               name + "/" + c.named + "\").");
    }
}

}  // namespace
}  // namespace velt::testing
