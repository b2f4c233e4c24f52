#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequests.h"
#include "cloud-emulator/CloudEmulator.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"
#include "transfer/InterruptedReplaces.h"

namespace velt::testing {
namespace {

using platform::foundation::Result;
using platform::foundation::Status;

// A cloud folder the person listed and chose to delete: it goes only if nothing in it was made or
// saved after the listing, as the service's own times tell (Dropbox, Google Drive) or its folder
// version, which moves with what the folder holds (SkyDrive); otherwise it stays, whole, under its
// name, and the person reads why. A stop while a Dropbox folder stands aside is put right
// at the next start.
class CloudFolderDeleteTest : public StorageWorld {
protected:
    void SetUp() override { linkAll(); }

    // A folder holding a.txt and Sub/b.txt, made a second before it is listed.
    struct Tree {
        ListedItem folder;
        FolderAddress sub;
    };
    Tree listedTree(Storage storage, const std::string& name) {
        FolderAddress listedSub;
        if (storage == Storage::Dropbox) {
            makeDropboxFolder("/" + name);
            putDropboxFile("/" + name + "/a.txt", "listed a");
            putDropboxFile("/" + name + "/Sub/b.txt", "listed b");
            listedSub = {storage, name + "/Sub"};
            // The service times a file put in by hand when it first sees it.
            namesIn({storage, name});
            namesIn(listedSub);
        } else if (storage == Storage::SkyDrive) {
            const std::string folder = graph->addFolder(graph->rootId(), name).value();
            EXPECT_TRUE(graph->addFile(folder, "a.txt", "listed a").ok());
            const std::string sub = graph->addFolder(folder, "Sub").value();
            EXPECT_TRUE(graph->addFile(sub, "b.txt", "listed b").ok());
            listedSub = {storage, sub};
        } else {
            const auto folder = makeFolder(name);
            putFile("a.txt", "listed a", folder.identifier);
            const auto sub = makeFolder("Sub", folder.identifier);
            putFile("b.txt", "listed b", sub.identifier);
            listedSub = {storage, sub.identifier};
        }
        env.advanceBy(1);
        return {listedNow(rootOf(storage), name), listedSub};
    }
    // A new folder in `folder` holding a file, as another device makes them.
    void addSubfolderWithFile(const ListedItem& folder) {
        if (folder.address.storage == Storage::Dropbox) return putDropboxFile("/" + folder.name() + "/Later/deep.txt", "arrived");
        if (folder.address.storage == Storage::SkyDrive) {
            EXPECT_TRUE(graph->addFile(graph->addFolder(folder.address.itemId, "Later").value(), "deep.txt", "arrived").ok());
            return;
        }
        putFile("deep.txt", "arrived", makeFolder("Later", folder.id).identifier);
    }
    std::vector<std::string> namesIn(const FolderAddress& folder) {
        std::vector<std::string> names;
        StorageRequests::create()->list(folder, [&](Result<std::vector<StorageRequests::Entry>> listed) {
            ASSERT_TRUE(listed.ok()) << listed.error().message;
            for (const auto& entry : listed.value()) names.push_back(entry.name);
        });
        env.runUntilIdle();
        return names;
    }
    static bool has(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    OtherDevice other{env};
};

TEST_F(CloudFolderDeleteTest, AFolderGoesOnlyWhenNothingInItWasMadeOrSavedAfterTheListing) {
    enum class Saved { Nothing, FileAdded, SubfolderWithFileAdded, FileInSubfolderSavedOver };
    struct Case {
        const char* what;
        Saved saved;
        // What the folder holds after a refusal, beside a.txt.
        const char* arrived;
    };
    const std::vector<Case> kCases = {
        {"unchanged", Saved::Nothing, ""},
        {"a file added", Saved::FileAdded, OtherDevice::kInside},
        {"a subfolder with a file added", Saved::SubfolderWithFileAdded, "Later"},
        {"a file inside a subfolder saved over", Saved::FileInSubfolderSavedOver, "Sub"},
    };
    int serial = 0;
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        for (const Case& c : kCases) {
            // Dropbox and Google Drive time items to the second: what is saved within the second the
            // listing was answered in may have come after it, and counts as newer. SkyDrive's version
            // knows no seconds.
            for (const bool inTheListingsSecond : {false, true}) {
                if (inTheListingsSecond && (c.saved == Saved::Nothing || storage == Storage::SkyDrive)) continue;
                SCOPED_TRACE(std::string(storageTitle(storage)) + ": " + c.what +
                             (inTheListingsSecond ? " in the listing's own second" : " a second after the listing"));
                const std::string name = "Trip" + std::to_string(++serial);
                const Tree tree = listedTree(storage, name);
                ASSERT_NE(tree.folder.listedAt, platform::foundation::WallTime{}) << "the listing's time was not kept";
                if (!inTheListingsSecond) env.advanceBy(1);
                switch (c.saved) {
                    case Saved::Nothing: break;
                    case Saved::FileAdded: other.make(tree.folder, Change::FileAddedInside); break;
                    case Saved::SubfolderWithFileAdded: addSubfolderWithFile(tree.folder); break;
                    case Saved::FileInSubfolderSavedOver: other.make(listedNow(tree.sub, "b.txt"), Change::Edited); break;
                }

                std::optional<Status> answer;
                StorageRequests::create()->remove(tree.folder, [&](Status status) { answer = status; });
                env.runUntilIdle();
                ASSERT_TRUE(answer);
                EXPECT_TRUE(ReplaceJournal::pending().empty());
                const auto top = namesIn(rootOf(storage));
                for (const auto& shown : top) EXPECT_EQ(shown.find(".replacing-"), std::string::npos) << shown << " was left aside";
                if (c.saved == Saved::Nothing) {
                    EXPECT_TRUE(answer->ok()) << answer->error().message;
                    EXPECT_FALSE(has(top, name));
                    continue;
                }
                if (answer->ok()) {
                    ADD_FAILURE() << "deleted with what was saved in it";
                    continue;
                }
                EXPECT_TRUE(StorageRequests::isChangedSinceListed(answer->error()));
                EXPECT_EQ(answer->error().message, changedSinceListedText(name, "deleted"));
                EXPECT_TRUE(has(top, name)) << "not left under its name";
                const auto inside = namesIn(OtherDevice::folderOf(tree.folder));
                EXPECT_TRUE(has(inside, "a.txt"));
                EXPECT_TRUE(has(inside, c.arrived)) << "what arrived is gone";
            }
        }
    }
}

// A stop while the Dropbox folder stands aside under its scratch name: the next start puts it back
// under its name, whole, and says that nothing was deleted.
TEST_F(CloudFolderDeleteTest, AStopWhileADropboxFolderStandsAsideIsPutBackAtTheNextStart) {
    const Tree tree = listedTree(Storage::Dropbox, "Trip");
    // The read of what it holds aside never answers: the run stands there, as one killed then would.
    emulator->faults().delayNext("files/list_folder", 1, 1e6);
    auto requests = StorageRequests::create();
    std::optional<Status> answer;
    requests->remove(tree.folder, [&](Status status) { answer = status; });
    env.runUntilIdle();
    requests->cancel();
    emulator->faults().clear();
    EXPECT_FALSE(answer);
    ASSERT_EQ(ReplaceJournal::pending().size(), 1u);
    const ReplaceRecord aside = ReplaceJournal::pending().front();
    EXPECT_EQ(namesIn(rootOf(Storage::Dropbox)), (std::vector<std::string>{aside.asideName()}));

    std::vector<std::string> told;
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.runUntilIdle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Deleting \"Trip\" on Dropbox was stopped; nothing was deleted, and \"Trip\" has been put back as it was.");
    EXPECT_EQ(namesIn(rootOf(Storage::Dropbox)), (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(namesIn(tree.sub), (std::vector<std::string>{"b.txt"}));
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

}  // namespace
}  // namespace velt::testing
