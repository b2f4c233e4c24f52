/*
 * Changes items in a storage behind the program's back and waits until the change is done. A
 * listed item and a Change go into make, which breaks the change into removals, stores, moves and
 * new folders; find and contentOf look at what stands in the storage now. A request is started,
 * the environment's loop runs until idle, and the answer, caught in a local variable by the
 * callback, is then examined. The calls share one StorageRequests, made at first use, and uploads
 * pass through numbered files in a scratch folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "state/ListedItem.h"
#include "actions/StorageRequests.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperation.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "services/SharedDriveService.h"
#include "state/AppDelegate.h"
#include "support/OtherProgram.h"
#include "support/TestEnvironment.h"

namespace velt::testing {

// What another program or device does to an item between the listing the person saw and the request
// the person started: made through each storage's own API (requests bound to nothing), so that its
// identifiers and versions move as the service moves them. Header only: it needs the file requests,
// which only the suites of the screens link. A new version saved over a SkyDrive or Google Drive file
// goes through the service's own clients, as our requests never overwrite what they did not list.
enum class Change { Edited, ReplacedByOtherKind, MovedAway, Deleted, MadeAgain, FileAddedInside };

inline std::string_view changeName(Change change) {
    switch (change) {
        case Change::Edited: return "edited";
        case Change::ReplacedByOtherKind: return "replaced by the other kind";
        case Change::MovedAway: return "moved to another folder";
        case Change::Deleted: return "deleted";
        case Change::MadeAgain: return "deleted and made again under its name";
        case Change::FileAddedInside: return "a file added inside";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns of unhandled enumerators can point at a newly added change.
    return {};
}

class OtherDevice {
public:
    // Kept by reference: the environment has to outlive this object, since the loop and the home
    // folder are taken from it at each use.
    explicit OtherDevice(TestEnvironment& env) : m_env(env) {}

    // The folder "away" the move takes the item to, beside it.
    static constexpr const char* kAway = "away";
    // The file the replacing folder holds, and the file added inside a folder.
    static constexpr const char* kInside = "inside.txt";
    // Appended to what a device file holds, but the whole new content on the other storages: "abc"
    // ends as "abc" plus these bytes on the device, and as these bytes alone elsewhere.
    static constexpr const char* kEditedBytes = "edited by another device";

    // An ASSERT returns only from the function it stands in. A failure inside store or edit is
    // recorded and ends that helper, while the test that called make goes on unless it checks for
    // a fatal failure itself.
    void make(const ListedItem& item, Change change) {
        // Lives through the whole change, the loop runs in the helpers included, because the
        // requests may do their work there and not in the call that starts them.
        const OtherProgram otherDevice;
        const FolderAddress parent{item.address.storage, item.address.folder};
        switch (change) {
            case Change::Edited: return edit(item, parent);
            case Change::ReplacedByOtherKind: {
                // The removal has to be answered before the name is used again; otherwise the new
                // item could meet the old one still there.
                ASSERT_TRUE(wait([&](auto done) { requests()->remove(item, done); }).ok());
                if (item.isFolder) return store(parent, item.name(), "a file now");
                const auto folder = makeFolder(parent, item.name());
                return store(folder, kInside, "inside the folder that took the name");
            }
            case Change::MovedAway: {
                // Looked up first, so that a second item moved out of the same parent joins the
                // first in one "away" folder.
                const auto existing = find(parent, kAway);
                const auto away = existing ? folderOf(StorageRequests::listedItem(parent, *existing)) : makeFolder(parent, kAway);
                std::optional<platform::foundation::Result<std::string>> moved;
                requests()->relocate(item, away, true, [&](auto result) { moved = result; });
                m_env.runUntilIdle();
                ASSERT_TRUE(moved && moved->ok()) << (moved && !moved->ok() ? moved->error().message : "no answer");
                return;
            }
            case Change::Deleted:
                ASSERT_TRUE(wait([&](auto done) { requests()->remove(item, done); }).ok());
                return;
            case Change::MadeAgain:
                // On the device a file system hands the freed inode to the item made next.
                ASSERT_TRUE(wait([&](auto done) { requests()->remove(item, done); }).ok());
                // A folder comes back empty, whatever it held before; a file comes back with other
                // bytes.
                if (item.isFolder) {
                    makeFolder(parent, item.name());
                    return;
                }
                return store(parent, item.name(), "made again");
            // Meant for a folder: folderOf does not look at isFolder and would build an address
            // from a file as well.
            case Change::FileAddedInside: return store(folderOf(item), kInside, "arrived after the listing");
        }
    }

    // The folder a listed folder is, as a folder address of its storage.
    static FolderAddress folderOf(const ListedItem& item) {
        const Storage storage = item.address.storage;
        if (storage == Storage::SkyDrive || storage == Storage::GoogleDrive) return {storage, item.address.itemId};
        // Storages addressed by path: "b" inside "a" gives "a/b", and "b" at the top, where the
        // folder is empty, gives "b" with no leading slash. The two above go by the item's id
        // alone.
        return {storage, item.address.folder.empty() ? item.name() : item.address.folder + "/" + item.name()};
    }
    // `name` and its id in `folder` as listed now; nothing when it is not there.
    std::optional<StorageRequests::Entry> find(const FolderAddress& folder, const std::string& name) {
        std::optional<StorageRequests::Entry> found;
        requests()->list(folder, [&](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
            // A listing that failed leaves `found` empty, so the caller can't tell it from a name
            // that is not there.
            if (!listed.ok()) return;
            // The loop does not stop at a match: where two entries share a name, as Google Drive
            // allows, the last one listed is answered.
            for (const auto& entry : listed.value())
                if (entry.name == name) found = entry;
        });
        m_env.runUntilIdle();
        return found;
    }
    // The bytes of the file now under `name`, fetched by the id just listed. Nothing is answered
    // for a missing name, a folder or a failed fetch; an empty file gives an empty string, so the
    // two stay apart.
    std::optional<std::string> contentOf(const FolderAddress& folder, const std::string& name) {
        const auto entry = find(folder, name);
        if (!entry || entry->isFolder) return std::nullopt;
        FileAddress file{folder.storage, folder.folder, name, entry->id, entry->address};
        const std::filesystem::path into = scratch() / "fetched";
        // Every fetch uses this one path, so what an earlier one left is cleared and can't be read
        // as this one's bytes.
        std::filesystem::remove(into);
        if (!wait([&](auto done) { requests()->fetch(file, into, nullptr, done); }).ok()) return std::nullopt;
        std::ifstream in(into, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Into the trash, as a person's own delete on Google Drive puts it: what is inside goes with it.
    void trash(const ListedItem& item) {
        const OtherProgram otherDevice;
        ASSERT_TRUE(wait([&](auto done) { requests()->remove(item, done, StorageRequests::Removal::ToTrash); }).ok());
    }
    // `item` is not touched and still carries the old name afterwards; a later find has to ask for
    // `newName`.
    void rename(const ListedItem& item, const std::string& newName) {
        const OtherProgram otherDevice;
        std::optional<platform::foundation::Result<std::string>> renamed;
        requests()->rename(item, newName, [&](auto result) { renamed = result; });
        m_env.runUntilIdle();
        ASSERT_TRUE(renamed && renamed->ok()) << (renamed && !renamed->ok() ? renamed->error().message : "no answer");
    }

private:
    // Turns a request that answers through a callback into a plain call: `start` gets the callback
    // to pass on, the loop runs, and the Status comes back. The callback writes to a local, so the
    // answer has to arrive during this loop run; with none, an error saying "no answer" is
    // returned.
    template <typename Start>
    platform::foundation::Status wait(Start start) {
        std::optional<platform::foundation::Status> answer;
        start([&](platform::foundation::Status status) { answer = status; });
        m_env.runUntilIdle();
        return answer.value_or(platform::foundation::Error{"OtherDevice", 0, "no answer"});
    }
    std::shared_ptr<StorageRequests> requests() {
        if (!m_requests) m_requests = StorageRequests::create();
        return m_requests;
    }
    std::filesystem::path scratch() {
        const auto folder = m_env.home().root() / "other-device";
        std::filesystem::create_directories(folder);
        return folder;
    }
    std::filesystem::path bytesFile(const std::string& bytes) {
        // A new number for each upload ("upload-1", then "upload-2"), so a later one does not
        // rewrite the bytes of an earlier one.
        const auto file = scratch() / ("upload-" + std::to_string(++m_files));
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is handed to a request.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    void edit(const ListedItem& item, const FolderAddress& parent) {
        if (item.address.storage == Storage::Device) {
            // The same file, written in place: its size and time move on, its inode stays.
            const auto path = m_env.home().documents() / item.address.folder / item.name();
            std::ofstream(path, std::ios::binary | std::ios::app) << kEditedBytes;
            return;
        }
        // Listed afresh, not taken from `item`: an earlier change may have moved the id or version
        // on, and the edit has to work from the entry standing now.
        const auto current = find(parent, item.name());
        ASSERT_TRUE(current);
        std::optional<platform::foundation::Status> stored;
        const auto bytes = bytesFile(kEditedBytes);
        switch (item.address.storage) {
            // Already returned above; named here only so that the switch covers this storage too.
            case Storage::Device: break;
            case Storage::Dropbox:
                requests()->replace(bytes, parent, *current, nullptr,
                                    [&](platform::foundation::Result<std::string> result) { stored = statusOf(result); });
                break;
            case Storage::SkyDrive: {
                // A new version saved over it, whatever version stands there.
                struct Answer : platform::clouds::live::LiveOperationDelegate {
                    // A local struct can't use the variables of the function around it, so the
                    // outcome leaves through this pointer to edit's `stored`. It has to be set
                    // before the upload starts.
                    std::optional<platform::foundation::Status>* stored;
                    void liveOperationSucceeded(platform::clouds::live::LiveOperation&) override { *stored = platform::foundation::Status::success(); }
                    void liveOperationFailed(const platform::clouds::live::LiveError& error, platform::clouds::live::LiveOperation&) override {
                        *stored = error.error;
                    }
                };
                auto answer = std::make_shared<Answer>();
                answer->stored = &stored;
                // Addressed by folder and name, so `current` served only to make sure there is a
                // file to write over.
                AppDelegate::shared().liveClient()->uploadToPathFromFile(parent.folder, item.name(), bytes,
                                                                         platform::clouds::live::LiveOverwriteOption::Overwrite,
                                                                         answer, "OtherDeviceEdit");
                break;
            }
            case Storage::GoogleDrive: {
                namespace gdrive = platform::clouds::gdrive;
                // Updated by id: the file keeps its id and gets new content, where an upload by
                // name could put a second file of that name beside it.
                m_drive.service()->executeQuery(
                    gdrive::GDriveQuery::queryForFilesUpdateContentWithFileId(
                        current->id, gdrive::GDriveUploadParameters::uploadParametersWithFileURL(bytes, "application/octet-stream")),
                    [&](platform::foundation::Result<gdrive::GDriveQueryResult> result) { stored = statusOf(result); });
                break;
            }
        }
        // One loop run serves whichever request was started above; `stored` is still empty
        // afterwards if its callback did not run.
        m_env.runUntilIdle();
        ASSERT_TRUE(stored && stored->ok()) << (stored && !stored->ok() ? stored->error().message : "no answer");
    }
    template <typename Value>
    static platform::foundation::Status statusOf(const platform::foundation::Result<Value>& result) {
        return result.ok() ? platform::foundation::Status::success() : platform::foundation::Status(result.error());
    }
    // Returns a value, so it can't use ASSERT, which needs a void function. On a failure the test
    // is marked failed and the address is still built, with an empty id.
    FolderAddress makeFolder(const FolderAddress& parent, const std::string& name) {
        std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
        requests()->createFolder(parent, name, [&](auto result) { made = result; });
        m_env.runUntilIdle();
        EXPECT_TRUE(made && made->ok()) << (made && !made->ok() ? made->error().message : "no answer");
        // Passed through a ListedItem so that folderOf alone decides between id and path.
        return folderOf(ListedItem({parent.storage, parent.folder, name, made && made->ok() ? made->value().id : std::string(), {}},
                                   true, {}));
    }
    void store(const FolderAddress& folder, const std::string& name, const std::string& bytes) {
        std::optional<platform::foundation::Result<StorageRequests::Entry>> stored;
        requests()->store(bytesFile(bytes), folder, name, nullptr, [&](auto result) { stored = result; });
        m_env.runUntilIdle();
        ASSERT_TRUE(stored && stored->ok()) << (stored && !stored->ok() ? stored->error().message : "no answer");
    }

    TestEnvironment& m_env;
    std::shared_ptr<StorageRequests> m_requests;
    SharedDriveService m_drive;
    int m_files = 0;
};

}  // namespace velt::testing
