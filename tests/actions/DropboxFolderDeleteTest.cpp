#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"
#include "cloud-emulator/CloudEmulator.h"
#include "state/ReplaceJournal.h"
#include "transfer/InterruptedReplaces.h"

namespace velt::testing {
namespace {

using platform::foundation::Result;
using platform::foundation::Status;

// A Dropbox folder the person listed and chose to delete: it goes only if nothing in it was saved after
// the listing, as the service's own times tell; otherwise it stays, whole, under its name, and the
// person reads why. A stop while it stands aside is put right at the next start.
class DropboxFolderDeleteTest : public StorageWorld {
protected:
    void SetUp() override { linkAll(); }

    // `name` holding a.txt and Sub/b.txt, stored a second before it is listed.
    ListedItem listedFolder(const std::string& name) {
        makeDropboxFolder("/" + name);
        putDropboxFile("/" + name + "/a.txt", "listed a");
        putDropboxFile("/" + name + "/Sub/b.txt", "listed b");
        env.advanceBy(1);
        return listedNow(rootOf(Storage::Dropbox), name);
    }
    std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names;
        StorageRequests::create()->list(FolderAddress{Storage::Dropbox, folder}, [&](Result<std::vector<StorageRequests::Entry>> listed) {
            ASSERT_TRUE(listed.ok()) << listed.error().message;
            for (const auto& entry : listed.value()) names.push_back(entry.name);
        });
        env.runUntilIdle();
        return names;
    }
    std::optional<Status> remove(const std::shared_ptr<StorageRequests>& requests, const ListedItem& item) {
        std::optional<Status> answer;
        requests->remove(item, [&](Status status) { answer = status; });
        env.runUntilIdle();
        return answer;
    }
};

TEST_F(DropboxFolderDeleteTest, AFolderGoesOnlyWhenNothingInItWasSavedAfterTheListing) {
    struct Case {
        const char* what;
        // Saved by another device after the listing (none: the folder as listed).
        std::optional<std::string> saved;
        // In the listing's own second rather than a second later.
        bool sameSecond = false;
    };
    const std::vector<Case> kCases = {
        {"unchanged", std::nullopt},
        {"a file added", "new.txt"},
        {"a file added in the listing's own second", "new.txt", true},
        {"a subfolder with a file added", "Later/deep.txt"},
        {"a file inside a subfolder saved over", "Sub/b.txt"},
    };
    int serial = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Trip" + std::to_string(++serial);
        const ListedItem listed = listedFolder(name);
        ASSERT_TRUE(listed.listedAt) << "the listing's time was not kept";
        if (c.saved) {
            if (!c.sameSecond) env.advanceBy(1);
            putDropboxFile("/" + name + "/" + *c.saved, "arrived after the listing");
        }
        const auto answer = remove(StorageRequests::create(), listed);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        const auto top = namesIn("");
        for (const auto& shown : top) EXPECT_EQ(shown.find(".replacing-"), std::string::npos) << shown << " was left aside";
        const bool kept = std::find(top.begin(), top.end(), name) != top.end();
        if (!c.saved) {
            EXPECT_TRUE(answer->ok()) << answer->error().message;
            EXPECT_FALSE(kept);
            continue;
        }
        ASSERT_FALSE(answer->ok());
        EXPECT_TRUE(StorageRequests::isChangedSinceListed(answer->error()));
        EXPECT_EQ(answer->error().message, changedSinceListedText(name, "deleted"));
        EXPECT_TRUE(kept) << "not put back under its name";
        const auto inside = namesIn(name);
        const std::string savedTop = c.saved->substr(0, c.saved->find('/'));
        EXPECT_NE(std::find(inside.begin(), inside.end(), "a.txt"), inside.end());
        EXPECT_NE(std::find(inside.begin(), inside.end(), savedTop), inside.end()) << "what arrived is gone";
    }
}

// A stop while the folder stands aside under its scratch name: the next start puts it back under its
// name, whole, and says that nothing was deleted.
TEST_F(DropboxFolderDeleteTest, AStopWhileTheFolderStandsAsideIsPutBackAtTheNextStart) {
    const ListedItem listed = listedFolder("Trip");
    // The read of what it holds aside never answers: the run stands there, as one killed then would.
    emulator->faults().delayNext("files/list_folder", 1, 1e6);
    auto requests = StorageRequests::create();
    std::optional<Status> answer;
    requests->remove(listed, [&](Status status) { answer = status; });
    env.runUntilIdle();
    requests->cancel();
    emulator->faults().clear();
    EXPECT_FALSE(answer);
    ASSERT_EQ(ReplaceJournal::pending().size(), 1u);
    const ReplaceRecord aside = ReplaceJournal::pending().front();
    EXPECT_EQ(namesIn(""), (std::vector<std::string>{aside.asideName()}));

    std::vector<std::string> told;
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.runUntilIdle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Deleting \"Trip\" on Dropbox was stopped; nothing was deleted, and \"Trip\" has been put back as it was.");
    EXPECT_EQ(namesIn(""), (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(namesIn("Trip"), (std::vector<std::string>{"a.txt", "Sub"}));
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

}  // namespace
}  // namespace velt::testing
