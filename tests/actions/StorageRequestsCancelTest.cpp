#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/AppHome.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// A cancel stops the request itself, not only its answer: a file being sent never arrives, a file
// being fetched never appears, and the caller hears nothing. The cancel comes from the first progress
// report.
class StorageRequestsCancelTest : public StorageWorld {
protected:
    fs::path scratch(const std::string& name) {
        const fs::path folder = platform::foundation::AppHome::current().documents() / "TempFilesFolder" / "cancel";
        fs::create_directories(folder);
        return folder / name;
    }

    // Runs the loop until the request has been heard from, and a while after it.
    void settle(const bool& answered) {
        env.runUntilIdle();
        for (int second = 0; second < 60 && !answered; ++second) env.advanceBy(1.0);
    }
};

TEST_F(StorageRequestsCancelTest, ACancelledTransferStopsWhereItIs) {
    linkAll();
    const std::string bytes = sampleBytes(3 * 1024 * 1024);
    for (const Storage cloud : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(static_cast<int>(cloud));
        useNames("sent-" + std::to_string(static_cast<int>(cloud)) + ".bin", "Inbox");
        const FileAddress source = placeSource(cloud, bytes);

        const fs::path relay = scratch("relay");
        std::ofstream(relay, std::ios::binary) << bytes;
        bool storeAnswered = false;
        int storeProgress = 0;
        auto storing = StorageRequests::create();
        storing->store(
            relay, inbox(cloud), "sent.bin",
            [&storing, &storeProgress](double) {
                if (++storeProgress == 1) storing->cancel();
            },
            [&storeAnswered](platform::foundation::Result<StorageRequests::Entry>) { storeAnswered = true; });
        settle(storeAnswered);
        EXPECT_FALSE(storeAnswered);
        EXPECT_EQ(storeProgress, 1) << "progress after the cancel";
        useNames("sent.bin", "Inbox");
        EXPECT_FALSE(inboxFile(cloud).has_value()) << "the cancelled upload arrived";

        const fs::path into = scratch("fetched");
        bool fetchAnswered = false;
        std::vector<double> fetchProgress;
        auto fetching = StorageRequests::create();
        fetching->fetch(
            source, into,
            [&fetching, &fetchProgress](double fraction) {
                fetchProgress.push_back(fraction);
                fetching->cancel();
            },
            [&fetchAnswered](platform::foundation::Status) { fetchAnswered = true; });
        settle(fetchAnswered);
        EXPECT_FALSE(fetchAnswered);
        ASSERT_EQ(fetchProgress.size(), 1u) << "a fetch reports its progress, and nothing after the cancel";
        EXPECT_GT(fetchProgress[0], 0.0);
        EXPECT_LT(fetchProgress[0], 1.0);
        EXPECT_FALSE(fs::exists(into));
        fs::remove_all(into.parent_path());
    }
}

// A caller keeps its requests and the answer it waits for keeps the caller, as a copy run does. The
// program's end, with a request of each cloud still on its way, lets go of every such caller and
// answers none of them.
TEST_F(StorageRequestsCancelTest, TheProgramsEndLetsGoOfWhatWaitsOnARequest) {
    linkAll();
    bool answered = false;
    std::vector<std::weak_ptr<StorageRequests>> waiting;
    for (const Storage cloud : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        emulator->faults().delayNext(listingRequest(cloud), 1, 600);
        auto requests = StorageRequests::create();
        requests->list(rootOf(cloud), [requests, &answered](auto) { answered = true; });
        waiting.push_back(requests);
    }
    env.advanceBy(1);
    for (const auto& caller : waiting) ASSERT_FALSE(caller.expired()) << "a pending request lets go of its caller";

    restartProgram();
    for (std::size_t i = 0; i < waiting.size(); ++i) EXPECT_TRUE(waiting[i].expired()) << "cloud " << i << " kept its caller";
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace velt::testing
