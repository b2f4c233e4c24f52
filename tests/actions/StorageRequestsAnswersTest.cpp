/*
 * Checks that one StorageRequests object can carry two listings at once without mixing up or
 * repeating their answers. For each of the three clouds the fixture makes two folders, each
 * holding one differently named file, and a delay on the first listing turns the order of the
 * answers round. The callbacks write into separate slots and share one counter, so a swapped, lost
 * or doubled answer shows up in the final checks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"

namespace velt::testing {
namespace {

class StorageRequestsAnswersTest : public StorageWorld {
protected:
    // A new folder of the storage's root holding one file `name`, as a place to list.
    FolderAddress folderHolding(Storage cloud, const std::string& folder, const std::string& name) {
        auto requests = StorageRequests::create();
        std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
        requests->createFolder(rootOf(cloud), folder, [&](auto result) { made = result; });
        env.runUntilIdle();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(made && made->ok());
        ListedItem listed = listedNow(rootOf(cloud), folder);
        const FolderAddress place = StorageRequests::placeOf(listed);
        const auto file = env.home().root() / ("upload-" + name);
        std::ofstream(file, std::ios::binary) << name;
        std::optional<platform::foundation::Result<StorageRequests::Entry>> stored;
        requests->store(file, place, name, nullptr, [&](auto result) { stored = result; });
        env.runUntilIdle();
        EXPECT_TRUE(stored && stored->ok());
        return place;
    }
};

// Two listings in flight on one set of requests, the first answered last: each caller hears its own
// folder's entries, once.
TEST_F(StorageRequestsAnswersTest, TwoRequestsInFlightEachHearTheirOwnAnswer) {
    linkAll();
    for (const Storage cloud : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(cloud)));
        const std::string tag = std::to_string(static_cast<int>(cloud));
        const FolderAddress first = folderHolding(cloud, "first" + tag, "in-first.txt");
        const FolderAddress second = folderHolding(cloud, "second" + tag, "in-second.txt");
        auto requests = StorageRequests::create();
        std::vector<std::vector<std::string>> heard(2);
        int answers = 0;
        auto listInto = [&](std::size_t slot) {
            // The slot is copied because listInto's parameter is gone by the time the answer
            // comes; the counter and the lists outlive the loop runs and are taken by reference.
            return [&, slot](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
                ++answers;
                ASSERT_TRUE(listed.ok()) << listed.error().message;
                for (const auto& entry : listed.value()) heard[slot].push_back(entry.name);
            };
        };
        // Set only after both folders exist: folderHolding lists the root through listedNow, and
        // that listing would use up the single delay. The later advance of 10 outlasts the delay
        // of 5.
        emulator->faults().delayNext(listingRequest(cloud), 1, 5);
        requests->list(first, listInto(0));
        requests->list(second, listInto(1));
        env.runUntilIdle();
        env.advanceBy(10);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_EQ(answers, 2);
        EXPECT_EQ(heard[0], std::vector<std::string>{"in-first.txt"});
        EXPECT_EQ(heard[1], std::vector<std::string>{"in-second.txt"});
    }
}

}  // namespace
}  // namespace velt::testing
