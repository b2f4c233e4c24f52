/*
 * Feeds a signed-in client damaged or endless answers and checks what its delegate is told. Each
 * test queues a replacement answer in the emulator's fault injector, starts one operation and runs
 * the environment until idle, so the recorder already holds the outcome when it is checked. A
 * listing fails as a whole when its outer shape or its paging is unusable, but only loses single
 * entries when those are broken.
 */
#include "LiveClientFixture.h"

#include <fstream>

#include "cloud-emulator/FaultInjector.h"
#include "cloud-emulator/RecordingService.h"
#include "platform/foundation/Log.h"
#include "platform/net/ListingGuards.h"

namespace live_testing {
namespace {

using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using nlohmann::json;

class LiveBrokenAnswersTest : public LiveClientTest {
protected:
    // The base fixture is complete before signedInClient() runs here, and m_pages is built before
    // the body mounts it.
    LiveBrokenAnswersTest() : m_client(signedInClient()) { m_emulator->mount("/pages", m_pages); }

    // Waits for the end of the operation, so callers can read succeeded or failed at once.
    std::shared_ptr<OperationRecorder> list() {
        auto delegate = std::make_shared<OperationRecorder>();
        m_client->getWithPath("me/skydrive/files", delegate, "list");
        m_env.runUntilIdle();
        return delegate;
    }

    std::shared_ptr<LiveConnectClient> m_client;
    // Further pages of a listing: the page after N names N + 1, for ever.
    std::shared_ptr<velt::testing::RecordingService> m_pages =
        std::make_shared<velt::testing::RecordingService>([](const EmulatorRequest& request) {
            // The path must end in a number, or std::stoi throws. A request for /pages/1 takes "1"
            // and links to /pages/2.
            const int page = std::stoi(request.path.substr(request.path.rfind('/') + 1));
            return EmulatorResponse::json(
                200, json{{"value", json::array()}, {"@odata.nextLink", kBase + "/pages/" + std::to_string(page + 1)}}.dump());
        });
};

TEST_F(LiveBrokenAnswersTest, AListingThatWouldNeverEndFailsWithAReason) {
    struct Case {
        const char* what;
        std::string nextLink;
        std::string reason;
    };
    // The first link leads back to a /children address, so the replacement is served again and
    // repeats its own link. The second leaves /children after one answer and continues in m_pages,
    // where no link ever repeats, so only a page limit can end it.
    const Case cases[] = {
        {"the same next page again", kBase + "/graph/v1.0/me/drive/root/children?again", "the same next page twice"},
        {"a new next page for ever", kBase + "/pages/1", "more than any folder holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_emulator->faults().replaceAnswerNext("/children", 10, 200,
                                               json{{"value", json::array()}, {"@odata.nextLink", c.nextLink}}.dump());
        const auto delegate = list();
        ASSERT_TRUE(delegate->failed);
        EXPECT_NE(delegate->failed->localizedDescription().find(c.reason), std::string::npos)
            << delegate->failed->localizedDescription();
        // The first page comes from /children and is not counted in m_pages. In the repeating case
        // m_pages is never asked, so this bound matters for the second case.
        EXPECT_LE(m_pages->requests().size(), platform::net::limitsOf(platform::net::ListingOf::Folder).pages);
        // Replacements left over from this case would otherwise answer the next one with the old
        // link.
        m_emulator->faults().clear();
    }
}

TEST_F(LiveBrokenAnswersTest, BrokenEntriesAreSkippedAndLoggedAndSizesAreNeverNegative) {
    // Twelve entries: three are not objects, seven lack a usable id, name or size, and two are
    // good. The size of "huge" is INT64_MAX plus one, while ok.txt has exactly INT64_MAX and must
    // pass. The shared entry carries its negative size inside remoteItem.
    m_emulator->faults().replaceAnswerNext("/children", 1, 200, R"({"value": [
        5, "text", null,
        {"name": "no id", "size": 1, "file": {}},
        {"id": "A!1", "size": 1, "file": {}},
        {"id": "A!2", "name": "", "file": {}},
        {"id": "A!3", "name": "nul\u0000", "file": {}},
        {"id": "A!4", "name": "huge", "size": 9223372036854775808, "file": {}},
        {"id": "A!5", "name": "minus", "size": -1, "file": {}},
        {"id": "A!6", "name": "shared", "remoteItem": {"id": "B!1", "size": -5, "parentReference": {"driveId": "b"}}},
        {"id": "A!7", "name": "ok.txt", "size": 9223372036854775807, "file": {}},
        {"id": "A!8", "name": "Sub", "size": 0, "folder": {"childCount": 0}}]})");
    // Must exist before the listing runs, or the skip messages are missed.
    platform::foundation::LogCapture log;
    const auto delegate = list();
    ASSERT_TRUE(delegate->succeeded) << delegate->failed->localizedDescription();
    const std::vector<LiveListedItem>& data = delegate->succeeded->items;
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].name, "ok.txt");
    EXPECT_EQ(data[0].size, INT64_MAX);
    EXPECT_EQ(data[1].name, "Sub");
    std::size_t skipped = 0;
    // Adds one for a line containing the word, however often it occurs there, so ten means one
    // line for each broken entry.
    for (const auto& line : log.lines()) skipped += line.find("skipped") != std::string::npos;
    EXPECT_EQ(skipped, 10u);
}

TEST_F(LiveBrokenAnswersTest, AnswersThatCannotBeReadFailTheListing) {
    // An array in place of the outer object, an object in place of the entry array, and a number
    // as next link. The last has a valid empty value, so a bad link alone is enough to fail the
    // listing.
    for (const char* body : {R"([])", R"({"value": {}})", R"({"value": [], "@odata.nextLink": 5})"}) {
        SCOPED_TRACE(body);
        m_emulator->faults().replaceAnswerNext("/children", 1, 200, body);
        const auto delegate = list();
        ASSERT_TRUE(delegate->failed);
        EXPECT_EQ(delegate->failed->localizedDescription(), "The listing was not readable.");
    }
}

// A content answer shorter than the item's size, announced as complete, is refused: the target keeps
// what it held.
TEST_F(LiveBrokenAnswersTest, AShortDownloadIsRefusedAndTheTargetKeepsWhatItHeld) {
    const std::string file = m_graph->addFile(root(), "f.bin", std::string(1000, 'f')).value();
    // The braces below close the stream, so the old text is on disk before the download starts.
    const auto target = m_env.root() / "f.bin";
    { std::ofstream(target) << "held before"; }
    m_emulator->faults().replaceAnswerNext("/content", 1, 200, std::string(500, 'h'));
    auto delegate = std::make_shared<OperationRecorder>();
    m_client->downloadFromPathToFile(file + "/content", target, delegate, "download");
    m_env.runUntilIdle();
    ASSERT_TRUE(delegate->failed);
    EXPECT_EQ(delegate->failed->error.message, "The downloaded file is damaged: it is not of the size stored on OneDrive.");
    std::ifstream in(target);
    // The empty braces give the end-of-stream iterator, so the whole file is compared and a single
    // added or lost byte shows.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "held before");
}

}  // namespace
}  // namespace live_testing
