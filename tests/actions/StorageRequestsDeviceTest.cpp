#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/AppHome.h"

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
                        [&answer](platform::foundation::Result<std::string> stored) { answer = std::move(stored); });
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

}  // namespace
}  // namespace velt::testing
