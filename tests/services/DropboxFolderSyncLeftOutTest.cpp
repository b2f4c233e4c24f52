#include "services/DropboxFolderSync.h"

#include <gtest/gtest.h>

#include "services/DropboxFolderSyncFixture.h"

namespace {

using namespace sync_testing;

class DropboxFolderSyncLeftOutTest : public DropboxFolderSyncTest {
protected:
    static constexpr const char* kReportHead =
        "Sync Error: These items were left as they are because they cannot be synced:\n";

    // Whether an upload, delete or move the runs sent since the last clear named `path`.
    bool changeSentFor(const std::string& path) const {
        for (const auto& request : m_sent->requests) {
            const bool changes = request.url.ends_with("files/upload") || request.url.ends_with("files/delete_v2") ||
                                 request.url.ends_with("files/move_v2");
            const auto arg = request.headers.find("Dropbox-API-Arg");
            const std::string said = request.body + (arg == request.headers.end() ? "" : arg->second);
            if (changes && said.find(path) != std::string::npos) return true;
        }
        return false;
    }
};

// An entry the listing leaves out (a record this device refuses) is still there on Dropbox. Taken for
// absent, it would read as deleted there: its device copy deleted, or sent up over it when edited here.
TEST_F(DropboxFolderSyncLeftOutTest, ASyncedItemTheListingLeavesOutKeepsBothSidesAndItsRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> synced;  // files below the synced folder
        std::string leftOut, fields;      // the Dropbox item whose listing entry is refused, and how
        std::string reported;
        std::string editedHere;           // one of `synced`, or none
    };
    const std::vector<Case> cases = {
        {"a file unchanged here", {"a.txt"}, "/Trip/a.txt", R"({"size": -1})",
         "\"/Trip/a.txt\": on Dropbox, listed as \"a.txt\" with a size no file has", ""},
        {"a file edited here", {"a.txt"}, "/Trip/a.txt", R"({"size": 1.5})",
         "\"/Trip/a.txt\": on Dropbox, listed as \"a.txt\" with a size no file has", "a.txt"},
        {"a folder with all it holds", {"Photos/p.jpg", "Photos/Deep/d.jpg"}, "/Trip/Photos",
         R"({"name": "Photos\u0000"})", "\"/Trip/Photos\": on Dropbox, listed as an entry whose name holds a NUL",
         "Photos/Deep/d.jpg"},
        // Without its display path the entry has no place but its lower-cased one: it is named by that.
        {"a file listed without its path", {"a.txt"}, "/Trip/a.txt", R"({"path_display": null})",
         "\"/trip/a.txt\": on Dropbox, listed as \"a.txt\" without a path", "a.txt"},
        {"a folder listed without its path", {"Photos/p.jpg"}, "/Trip/Photos", R"({"path_display": 7})",
         "\"/trip/photos\": on Dropbox, listed as \"Photos\" without a path", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        for (const auto& path : c.synced) local(path, "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
        const auto records = syncedFiles();

        m_service->listWithFields(c.leftOut, c.fields);
        m_env.advanceBy(30);
        if (!c.editedHere.empty()) local(c.editedHere, "edited here");
        local("other.txt", "new here");
        m_sent->requests.clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(alertMessage(), kReportHead + c.reported);
        EXPECT_EQ(remoteBytes("/Trip/other.txt"), "new here") << "the rest still syncs";
        for (const auto& path : c.synced) {
            EXPECT_EQ(localBytes(path), path == c.editedHere ? "edited here" : "synced") << path;
            EXPECT_EQ(remoteBytes("/Trip/" + path), "synced") << path;
        }
        EXPECT_FALSE(changeSentFor(c.leftOut));
        auto after = syncedFiles();
        after.erase("/trip/other.txt");
        EXPECT_EQ(after, records) << "what was recorded of it is kept as it was";

        // Listed again, the item goes on from its record: the edit made meanwhile travels, nothing else.
        m_service->listWithFields(c.leftOut, "{}");
        const int alertsBefore = visibleAlertCount();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(visibleAlertCount(), alertsBefore);
        for (const auto& path : c.synced) EXPECT_EQ(remoteBytes("/Trip/" + path), localBytes(path)) << path;
        EXPECT_EQ(localNames(), remoteNames("/Trip"));
    }
}

// An entry that says nowhere where it lies may be any item of the synced folder: read as absent, that
// item would be deleted here, or sent up again over what is on Dropbox. Nothing is decided beside it.
TEST_F(DropboxFolderSyncLeftOutTest, AnEntryListedWithoutAnyPathStopsTheRunWithBothSidesAsTheyWere) {
    struct Case {
        const char* what;
        std::string leftOut, fields;
    };
    const std::vector<Case> cases = {
        {"a file with its name only", "/Trip/a.txt", R"({"path_display": null, "path_lower": null})"},
        {"a folder with its name only", "/Trip/Photos", R"({"path_display": null, "path_lower": null})"},
        {"a file with nothing to name it", "/Trip/a.txt", R"({"path_display": null, "path_lower": null, "name": null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local("a.txt", "synced");
        local("Photos/p.jpg", "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
        const auto records = syncedFiles();

        m_service->listWithFields(c.leftOut, c.fields);
        m_env.advanceBy(30);
        local("a.txt", "edited here");
        m_sent->requests.clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_FALSE(m_counter->lastSucceeded);
        EXPECT_EQ(alertMessage(), "Sync Error: Couldn't get file list from Dropbox");
        EXPECT_EQ(localBytes("a.txt"), "edited here");
        EXPECT_EQ(localBytes("Photos/p.jpg"), "synced");
        EXPECT_EQ(remoteBytes("/Trip/a.txt"), "synced");
        EXPECT_EQ(remoteBytes("/Trip/Photos/p.jpg"), "synced");
        EXPECT_FALSE(changeSentFor("/Trip"));
        EXPECT_EQ(syncedFiles(), records);
        m_service->listWithFields(c.leftOut, "{}");
    }
}

// The folder deleted here goes on Dropbox only with what the run saw in it: an entry the listing left
// out, whether there all along or arriving as the folder is about to go, keeps it there.
TEST_F(DropboxFolderSyncLeftOutTest, AFolderDeletedHereStaysOnDropboxWhileItHoldsAnEntryLeftOut) {
    for (const bool arrivesLate : {false, true}) {
        SCOPED_TRACE(arrivesLate ? "arriving as the folder is about to go" : "there all along");
        startFreshPair();
        local("Album/old.jpg", "old");
        if (!arrivesLate) local("Album/odd.bin", "odd");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_service->listWithFields("/Trip/Album/odd.bin", R"({"size": -1})");
        fs::remove_all(localRoot() / "Album");
        if (arrivesLate) {
            // Once, before the move aside: the put-back's move must find the name free.
            m_sent->beforeSend = [this, arrived = false](const platform::net::HttpRequest& request) mutable {
                if (!arrived && request.url.ends_with("files/move_v2") &&
                    request.body.find("\"/Trip/Album\"") != std::string::npos && !remoteHas("/Trip/Album/odd.bin")) {
                    arrived = true;
                    putFile("/Trip/Album/odd.bin", "odd");
                }
            };
        }
        ASSERT_EQ(runSync(), 1);
        m_sent->beforeSend = nullptr;
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(alertMessage(),
                  std::string(kReportHead) + "\"/Trip/Album/odd.bin\": on Dropbox, listed as \"odd.bin\" with a size no file has");
        EXPECT_FALSE(remoteHas("/Trip/Album/old.jpg")) << "the deletion of what was seen still travels";
        EXPECT_EQ(remoteBytes("/Trip/Album/odd.bin"), "odd");
        EXPECT_FALSE(localHas("Album"));
    }
}

// A link or a special file where a synced item was is never synced itself; read as missing, the item
// would be deleted on Dropbox.
TEST_F(DropboxFolderSyncLeftOutTest, ADeviceItemThatIsNeitherFileNorFolderLeavesWhatWasSyncedAtItsName) {
    struct Case {
        const char* what;
        std::string synced;  // a file below the synced folder, or none
        std::string replaced;  // the device item made a link to a copy of it kept elsewhere
        std::string reported;
    };
    const std::vector<Case> cases = {
        {"a file", "a.txt", "a.txt", std::string(kReportHead) + "\"a.txt\": it is neither a file nor a folder"},
        {"a folder", "Photos/p.jpg", "Photos", std::string(kReportHead) + "\"Photos\": it is neither a file nor a folder"},
        {"a link to nothing synced", "", "link", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        if (!c.synced.empty()) local(c.synced, "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
        const auto records = syncedFiles();

        const fs::path elsewhere = m_env.root() / ("elsewhere " + c.replaced);
        fs::remove_all(elsewhere);
        if (localHas(c.replaced)) fs::rename(localRoot() / c.replaced, elsewhere);
        fs::create_symlink(elsewhere, localRoot() / c.replaced);
        const int alertsBefore = visibleAlertCount();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(visibleAlertCount(), alertsBefore + (c.reported.empty() ? 0 : 1));
        if (!c.reported.empty()) {
            EXPECT_EQ(alertMessage(), c.reported);
        }
        if (!c.synced.empty()) {
            EXPECT_EQ(remoteBytes("/Trip/" + c.synced), "synced");
        }
        EXPECT_TRUE(fs::is_symlink(localRoot() / c.replaced));
        EXPECT_EQ(syncedFiles(), records);
        EXPECT_EQ(remoteNames("/Trip").size(), c.synced.empty() ? 0u : 1u) << "and the link is not sent up";
    }
}

}  // namespace
