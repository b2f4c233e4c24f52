/*
 * Feeds the Drive client answers that break the expected shape and checks that each ends in a
 * reasoned error or in a listing without the bad entries. The listing tests put ListingPages
 * between a new client and the emulator, so a page function written in the test decides what the
 * client reads, and the run loop must be drained before the result exists. The download test keeps
 * the usual transport and lets the emulator replace the content answer, so the real fetch path
 * decides what happens to the target file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "GDriveTestFixture.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ListingGuards.h"

namespace velt::testing {
namespace {

using namespace platform::clouds::gdrive;
using nlohmann::json;

// Answers every files.list itself with the page the test writes (given the page's number); other
// requests go on to the emulator.
class ListingPages : public platform::net::HttpTransport {
public:
    ListingPages(std::shared_ptr<platform::net::HttpTransport> inner, std::function<json(int page)> page)
        : m_inner(std::move(inner)), m_page(std::move(page)) {}

    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override {
        // A listing is known by the text nextPageToken in its URL, not by its path. A request that
        // does not name that field goes to the emulator, and the page function never sees it.
        if (request.url.find("nextPageToken") == std::string::npos) return m_inner->send(std::move(request), std::move(callbacks));
        platform::net::HttpResponse response;
        response.status = 200;
        // The old value is passed and then raised, so the first page is number 0 and the member
        // afterwards holds how many pages were served.
        response.body = m_page(pages++).dump();
        // The answer is posted rather than given inside send, so the client gets it on a later
        // turn of the loop. The response is captured by copy because the local is gone by then.
        platform::foundation::RunLoop::main().post(
            [completion = std::move(callbacks.completion), response] { completion(response); }, "files.list page");
        // There is no inner call to hand back, so a page already posted cannot be cancelled
        // through the returned pointer.
        return nullptr;
    }

    int pages = 0;

private:
    std::shared_ptr<platform::net::HttpTransport> m_inner;
    std::function<json(int page)> m_page;
};

class GDriveBrokenAnswersTest : public GDriveTest {
protected:
    // Runs one files.list against the given pages and returns its result. Each call makes its own
    // transport and client, so the page count starts at 0 and no state is carried from one case to
    // the next.
    platform::foundation::Result<GDriveQueryResult> list(std::function<json(int page)> page) {
        m_pages = std::make_shared<ListingPages>(transport, std::move(page));
        auto client = GDriveService::create(endpoints(), m_pages);
        client->setAuthorizer(readAuth());
        std::optional<platform::foundation::Result<GDriveQueryResult>> answer;
        // The callback writes to a local by reference, so the loop has to be run before this
        // method returns.
        client->executeQuery(GDriveQuery::queryForFilesList(), [&](auto result) { answer = std::move(result); });
        env.runUntilIdle();
        EXPECT_TRUE(answer.has_value());
        // A gtest ASSERT cannot be used in a function that returns a value, so a missing answer is
        // recorded by the EXPECT above and turned into an error here instead of reading an empty
        // optional.
        return answer ? std::move(*answer) : platform::foundation::Error{"test", 0, "no answer"};
    }

    // Kept after list() returns so that a test can read how many pages were asked for; the next
    // list() replaces it.
    std::shared_ptr<ListingPages> m_pages;
};

TEST_F(GDriveBrokenAnswersTest, AListingThatWouldNeverEndFailsWithAReason) {
    struct Case {
        const char* what;
        std::function<std::string(int page)> token;
        std::string reason;
    };
    // The first case repeats on its second page, so comparing tokens is enough to stop it. The
    // second gives t0, t1, t2 and so on without a repeat, so only a bound on the number of pages
    // can end it.
    const Case cases[] = {
        {"the same token again", [](int) { return std::string("again"); }, "the same next page twice"},
        {"a new token for ever", [](int page) { return "t" + std::to_string(page); }, "more than any folder holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto listed = list([&c](int page) { return json{{"files", json::array()}, {"nextPageToken", c.token(page)}}; });
        ASSERT_FALSE(listed.ok());
        EXPECT_NE(listed.error().message.find(c.reason), std::string::npos) << listed.error().message;
        // The bound comes from the listing guards themselves, so changing the limit there needs no
        // change here.
        EXPECT_LE(m_pages->pages, static_cast<int>(platform::net::limitsOf(platform::net::ListingOf::Folder).pages));
    }
}

TEST_F(GDriveBrokenAnswersTest, BrokenEntriesAreSkippedAndLoggedAndSizesAreNeverNegative) {
    platform::foundation::LogCapture log;
    const auto listed = list([](int) {
        // Twelve entries, of which f7 and f8 are good. The other ten are three that are not
        // objects, one without an id, one without a name, one with an empty name, one with a NUL
        // in the name and three with bad sizes. The size of f5 is one above INT64_MAX and that of
        // f7 is exactly INT64_MAX, so the pair marks the edge.
        return platform::foundation::parseJsonOrThrow(R"({"files": [
            5, "text", null,
            {"name": "no id", "mimeType": "text/plain"},
            {"id": "f1", "mimeType": "text/plain"},
            {"id": "f2", "name": "", "mimeType": "text/plain"},
            {"id": "f3", "name": "nul\u0000", "mimeType": "application/vnd.google-apps.folder"},
            {"id": "f4", "name": "minus", "size": "-1"},
            {"id": "f5", "name": "huge", "size": "9223372036854775808"},
            {"id": "f6", "name": "number", "size": -12},
            {"id": "f7", "name": "ok.txt", "size": "9223372036854775807", "mimeType": "text/plain"},
            {"id": "f8", "name": "Sub", "mimeType": "application/vnd.google-apps.folder"}]})");
    });
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const auto& items = listed.value().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "ok.txt");
    EXPECT_EQ(items[0].fileSize, INT64_MAX);
    EXPECT_EQ(items[1].title, "Sub");
    std::size_t skipped = 0;
    // The comparison adds 1 for a matching line, so ten separate log lines are needed, one for
    // each entry left out.
    for (const auto& line : log.lines()) skipped += line.find("skipped") != std::string::npos;
    EXPECT_EQ(skipped, 10u);
}

TEST_F(GDriveBrokenAnswersTest, AnswersThatCannotBeReadFailTheListing) {
    // In turn: the top level is an array instead of an object, files is an object instead of an
    // array, and the page token is a number instead of a string.
    for (const char* body : {R"([])", R"({"files": {}})", R"({"files": [], "nextPageToken": 5})"}) {
        SCOPED_TRACE(body);
        const auto listed = list([body](int) { return platform::foundation::parseJsonOrThrow(body); });
        ASSERT_FALSE(listed.ok());
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with this text and may go on with details.
        EXPECT_EQ(listed.error().message.rfind("Google Drive sent an answer that could not be read", 0), 0u)
            << listed.error().message;
    }
}

// A content answer shorter than the file's size, announced as complete, is refused: the target keeps
// what it held.
TEST_F(GDriveBrokenAnswersTest, AShortDownloadIsRefusedAndTheTargetKeepsWhatItHeld) {
    const GDriveFile file = uploadData("f.bin", std::string(1000, 'f'));
    ASSERT_TRUE(file.downloadUrl);
    const auto target = env.root() / "f.bin";
    { std::ofstream(target) << "held before"; }
    // The replaced answer has status 200 and 500 bytes where 1000 are stored, so nothing in the
    // status gives it away and the size has to be compared.
    emulator->faults().replaceAnswerNext("alt=media", 1, 200, std::string(500, 'h'));
    std::optional<platform::foundation::Result<std::filesystem::path>> done;
    service->fetcherService()->fetcherWithURLString(*file.downloadUrl)->beginFetchToFile(target, [&](auto s) { done = s; });
    env.runUntilIdle();
    ASSERT_TRUE(done);
    ASSERT_FALSE(done->ok());
    EXPECT_EQ(done->error().message, "The downloaded file is damaged: it is not of the size stored on Google Drive.");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "held before");
}

}  // namespace
}  // namespace velt::testing
