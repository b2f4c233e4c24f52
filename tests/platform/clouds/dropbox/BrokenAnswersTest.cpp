/*
 * Checks what the Dropbox client makes of listings that never end, hold misplaced or malformed
 * entries or cannot be read, and of downloads that do not match their listing. The fixture mounts
 * a service of its own under /broken and points a second session and client at it. A test sets
 * m_page, or the download record and body, starts a call, runs the environment until idle and then
 * reads what the delegate recorded. The delegate gathers results across calls, so the loops clear
 * the lists they are about to count.
 */
#include "support/DropboxClientFixture.h"

#include <algorithm>

#include "cloud-emulator/RecordingService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/net/ContentDigest.h"
#include "platform/net/ListingGuards.h"

namespace {

using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using nlohmann::json;
using namespace platform::clouds::dropbox;

// A Dropbox that answers badly: the test writes its listing pages; every other route is refused.
class BrokenDropboxTest : public dropbox_testing::DropboxClientTest {
protected:
    // link() runs before the second session is created, and nothing here links that session
    // itself. m_broken is ready to be mounted, as its member initializer runs before this body.
    BrokenDropboxTest() {
        link();
        m_emulator->mount("/broken", m_broken);
        DBSessionConfig config;
        const std::string base = std::string(kBase) + "/broken";
        // The four endpoints lie under /broken, the token one included. Its path matches neither a
        // listing nor a download, so a token refresh would be answered with 400 and not pass
        // unnoticed.
        config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
        config.transport = m_transport;
        config.redirectUri = kRedirect;
        m_brokenSession = DBSession::create("appkey0123456789", "dropbox", config);
        m_brokenClient = DBRestClient::create(m_brokenSession);
        m_brokenClient->setDelegate(m_delegate);
    }

    // Returns the body of one listing answer; `page` counts from 0. It is empty until a test sets
    // it, and calling an empty std::function throws, so it must be set before a listing starts.
    std::function<json(int page, const EmulatorRequest&)> m_page;
    // The download's Dropbox-API-Result (none when null) and body.
    json m_downloadRecord;
    std::string m_downloadBody;
    // How many listing answers were given. Tests whose answers depend on the page number set it
    // back to 0 for each case, or the second case would begin in the middle of its pages.
    int m_pages = 0;
    // The lambda reads the members when a request arrives, not when the service is made, so a test
    // can change the answers between calls.
    std::shared_ptr<velt::testing::RecordingService> m_broken =
        std::make_shared<velt::testing::RecordingService>([this](const EmulatorRequest& request) {
            if (request.path.ends_with("/files/download")) {
                EmulatorResponse response;
                response.headers["Content-Type"] = "application/octet-stream";
                // A default-constructed json is null, so an untouched m_downloadRecord means an
                // answer without this header. Every other value is sent as its JSON text.
                if (!m_downloadRecord.is_null()) response.headers["Dropbox-API-Result"] = m_downloadRecord.dump();
                response.body = m_downloadBody;
                return response;
            }
            // Both listing routes share one page count: a listing that starts at list_folder gets
            // page 0, and its continuations get 1, 2 and so on.
            if (!request.path.ends_with("/files/list_folder") && !request.path.ends_with("/files/list_folder/continue"))
                return EmulatorResponse::json(400, "{}");
            return EmulatorResponse::json(200, m_page(m_pages++, request).dump());
        });
    std::shared_ptr<DBSession> m_brokenSession;
    std::shared_ptr<DBRestClient> m_brokenClient;
};

// Each page here says has_more, so only a guard in the client can end the listing, and it must end
// as a failure: the entries read so far are not the whole folder.
TEST_F(BrokenDropboxTest, AListingThatWouldNeverEndFailsWithAReason) {
    struct Case {
        const char* what;
        std::function<std::string(int page)> cursor;
        std::string reason;
    };
    // The first cursor repeats on the second answer. The second series runs b, a, b, so its repeat
    // shows on the third answer and only to a check that remembers more than the cursor just
    // before. The third runs c0, c1, c2 and does not repeat, so a bound on the amount has to stop
    // it.
    const Case cases[] = {
        {"the same cursor again", [](int) { return std::string("again"); }, "the same next page twice"},
        {"two cursors in turn", [](int page) { return std::string(page % 2 ? "a" : "b"); }, "the same next page twice"},
        {"a new cursor for ever", [](int page) { return "c" + std::to_string(page); }, "more than any folder holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_delegate->errors.clear();
        m_pages = 0;
        m_page = [&c](int page, const EmulatorRequest&) {
            return json{{"entries", json::array({{{".tag", "file"}, {"name", "f" + std::to_string(page)}, {"size", 1}}})},
                        {"cursor", c.cursor(page)},
                        {"has_more", true}};
        };
        m_brokenClient->loadMetadata("/Docs");
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->errors.size(), 1u);
        EXPECT_NE(m_delegate->errors[0].message.find(c.reason), std::string::npos) << m_delegate->errors[0].message;
        // The bound is taken from the guards themselves, so the test follows when the limit is
        // changed. It shows that the client stopped asking, not merely that it reported an error.
        EXPECT_LE(m_pages, static_cast<int>(platform::net::limitsOf(platform::net::ListingOf::Folder).pages));
        EXPECT_TRUE(m_delegate->metadata.empty()) << "no part of the folder passes for all of it";
        EXPECT_EQ(m_brokenClient->requestCount(), 0u);
    }
}

// A tree may hold more than the largest folder, so long as none of its folders holds more; the bounds
// are lowered here to 3 entries a folder so that a few entries reach them.
TEST_F(BrokenDropboxTest, ATreeIsBoundedFolderByFolderNotByItsSize) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> pages;  // each entry's path, page by page
        std::string failure;                          // empty: the tree lists whole
    };
    // In the first case a gets 1 and 2, then 3; b gets 1, then 2 and 3; and /Pair gets three of
    // its own: 9 in all, with no folder above 3. In the second, a gets 1 and 2, then A gets 3 and
    // 4. Counted without regard to case that is 4 in one folder; counted by spelling it would be 2
    // and 2 and pass.
    const Case cases[] = {
        {"9 entries in 3 full folders over 3 pages",
         {{"/Pair/a/1", "/Pair/a/2", "/Pair/b/1"}, {"/Pair/a/3", "/Pair/b/2", "/Pair/b/3"}, {"/Pair/1", "/Pair/2", "/Pair/3"}},
         ""},
        {"a 4th entry in one folder, its spelling changed on the next page",
         {{"/Pair/a/1", "/Pair/a/2", "/Pair/b/1"}, {"/Pair/A/3", "/Pair/b/2", "/Pair/A/4"}},
         "a folder in it passed 500,000 items, more than any folder holds"},
    };
    // Takes the limits in use for trees and lowers only the one for a single folder, so the others
    // stay as they are. The expected message still says 500,000, as its number does not follow the
    // limit set here.
    platform::net::ListingLimits limits = platform::net::limitsOf(platform::net::ListingOf::Tree);
    limits.folderEntries = 3;
    m_brokenClient->setTreeListingLimits(limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_delegate->errors.clear();
        m_delegate->metadata.clear();
        m_pages = 0;
        m_page = [&c](int page, const EmulatorRequest&) {
            json entries = json::array();
            // The index is not checked: the client must stop asking once has_more is false, which
            // the last page of the case says.
            for (const auto& path : c.pages[static_cast<std::size_t>(page)]) {
                std::string lower = path;
                // The parameter is an unsigned char because std::tolower is undefined for negative
                // values. path_lower makes /Pair/a and /Pair/A one folder, while path_display
                // keeps the two spellings.
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
                entries.push_back({{".tag", "file"},
                                   {"name", path.substr(path.rfind('/') + 1)},
                                   {"path_display", path},
                                   {"path_lower", lower},
                                   {"size", 1}});
            }
            return json{{"entries", entries},
                        {"cursor", "c" + std::to_string(page)},
                        {"has_more", static_cast<std::size_t>(page) + 1 < c.pages.size()}};
        };
        m_brokenClient->loadTree("/Pair");
        m_env.runUntilIdle();
        if (c.failure.empty()) {
            ASSERT_EQ(m_delegate->metadata.size(), 1u);
            // A tree's contents() is one flat list of the entries from its folders, here 3 folders
            // of 3.
            EXPECT_EQ(m_delegate->metadata[0].contents().size(), 9u);
            EXPECT_TRUE(m_delegate->errors.empty());
        } else {
            ASSERT_EQ(m_delegate->errors.size(), 1u);
            EXPECT_NE(m_delegate->errors[0].message.find(c.failure), std::string::npos) << m_delegate->errors[0].message;
            EXPECT_TRUE(m_delegate->metadata.empty()) << "no part of the tree passes for all of it";
        }
        EXPECT_EQ(m_brokenClient->requestCount(), 0u);
    }
}

// A row is shown by its path's last part: an entry from elsewhere would stand in the folder as if it
// were there. It is left out, logged, and named to the caller; a path that differs only in case is in.
TEST_F(BrokenDropboxTest, AnEntryWhosePathIsOutsideTheListedFolderIsLeftOutAndNamed) {
    struct Case {
        const char* folder;
        std::vector<std::string> paths;
        std::vector<std::string> rows;
        std::vector<std::string> leftOut;
    };
    const Case cases[] = {
        {"/Docs",
         {"/Docs/a.txt", "/Other/b.txt", "/docs/c.txt", "/Docs/Sub/d.txt", "/DOCS/\u00c4rger.txt", "/e.txt"},
         {"a.txt", "c.txt", "\u00c4rger.txt"},
         {"/Other/b.txt", "/Docs/Sub/d.txt", "/e.txt"}},
        {"/", {"/x.txt", "/Docs/y.txt"}, {"x.txt"}, {"/Docs/y.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        m_delegate->metadata.clear();
        m_page = [&c](int, const EmulatorRequest&) {
            json entries = json::array();
            for (const auto& path : c.paths)
                entries.push_back({{".tag", "file"}, {"name", path.substr(path.rfind('/') + 1)}, {"path_display", path}, {"size", 1}});
            return json{{"entries", entries}, {"cursor", "end"}, {"has_more", false}};
        };
        // Made anew for each case, before the call, so a line logged for the first folder cannot
        // satisfy the check for the second.
        platform::foundation::LogCapture log;
        m_brokenClient->loadMetadata(c.folder);
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->metadata.size(), 1u);
        std::vector<std::string> rows;
        for (const auto& row : m_delegate->metadata[0].contents()) rows.push_back(row.filename());
        EXPECT_EQ(rows, c.rows);
        std::vector<std::string> leftOut;
        for (const auto& entry : m_delegate->metadata[0].leftOut()) leftOut.push_back(entry.path);
        EXPECT_EQ(leftOut, c.leftOut);
        EXPECT_TRUE(log.contains("which is not in the folder listed"));
    }
}

// Of the 14 entries 2 become rows and 11 are skipped, logged and named. The remaining one, tagged
// "deleted", is in neither count: it is no damage but an item that is gone.
TEST_F(BrokenDropboxTest, BrokenEntriesAreSkippedAndLoggedAndSizesAreNeverNegative) {
    m_page = [](int, const EmulatorRequest&) {
        return platform::foundation::parseJsonOrThrow(R"({"has_more": false, "cursor": "end", "entries": [
            5, "text", null, [1],
            {".tag": "file", "size": 3},
            {".tag": "file", "name": "", "size": 3},
            {".tag": "file", "name": 7, "size": 3},
            {".tag": "folder", "name": "nul\u0000", "path_lower": "/docs/nul"},
            {".tag": "file", "name": "huge", "path_display": "/Docs/huge", "size": 9223372036854775808},
            {".tag": "file", "name": "minus", "size": -1},
            {".tag": "file", "name": "half", "size": 1.5},
            {".tag": "deleted", "name": "gone"},
            {".tag": "file", "name": "ok.txt", "path_display": "/Docs/ok.txt", "rev": "0123456789a", "size": 9223372036854775807},
            {".tag": "folder", "name": "Sub", "path_display": "/Docs/Sub"}]})");
    };
    platform::foundation::LogCapture log;
    m_brokenClient->loadMetadata("/Docs");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u);
    const auto& rows = m_delegate->metadata[0].contents();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].filename(), "ok.txt");
    // The largest size that fits: 9223372036854775807 is INT64_MAX and is kept, while "huge" is
    // one more and is left out, not wrapped to a negative number.
    EXPECT_EQ(rows[0].totalBytes(), INT64_MAX);
    EXPECT_EQ(rows[1].filename(), "Sub");
    EXPECT_TRUE(rows[1].isDirectory());
    std::size_t skipped = 0;
    // Each comparison adds 0 or 1, so this counts lines that hold the word, not how often it
    // occurs.
    for (const auto& line : log.lines()) skipped += line.find("skipped") != std::string::npos;
    EXPECT_EQ(skipped, 11u);
    EXPECT_TRUE(log.contains("\"huge\" with a size no file has"));
    // Named to the caller too, which must not take them for absent.
    const auto& leftOut = m_delegate->metadata[0].leftOut();
    ASSERT_EQ(leftOut.size(), 11u);
    // leftOut() keeps the order of the answer. Entry 0 is the bare number 5, which has nothing
    // that could place it, so its path is empty.
    EXPECT_EQ(leftOut[0].path, "");
    // Seven unusable entries come before this one. It has no display path, so it is named by its
    // path_lower.
    EXPECT_EQ(leftOut[7].path, "/docs/nul");
    EXPECT_TRUE(leftOut[7].isDirectory);
    EXPECT_EQ(leftOut[7].why, "an entry whose name holds a NUL");
    EXPECT_EQ(leftOut[8].path, "/Docs/huge");
    EXPECT_FALSE(leftOut[8].isDirectory);
    EXPECT_EQ(leftOut[8].why, "\"huge\" with a size no file has");
}

// An entry without a display path has no place a row could take: as a row it would be one of no
// path, read as absent by whatever compares listings. It is left out, under what places it still.
TEST_F(BrokenDropboxTest, AnEntryWithoutADisplayPathIsLeftOutUnderWhatPlacesIt) {
    m_page = [](int, const EmulatorRequest&) {
        return platform::foundation::parseJsonOrThrow(R"({"has_more": false, "cursor": "end", "entries": [
            {".tag": "file", "name": "Low.txt", "path_lower": "/docs/low.txt", "rev": "0123456789a", "size": 1},
            {".tag": "folder", "name": "Named", "path_display": null},
            {".tag": "file", "name": "Odd", "path_display": 5, "size": 1},
            {".tag": "file", "name": "nul\u0000", "size": 1},
            {".tag": "file", "name": "ok.txt", "path_display": "/Docs/ok.txt", "rev": "0123456789b", "size": 1}]})");
    };
    struct Case {
        const char* what;
        std::function<void()> list;
        std::vector<std::string> leftOutPaths;
    };
    // Low.txt is placed by path_lower in both listings. Named and Odd have no usable path: among a
    // folder's own children the name is joined to the folder asked for, "/Docs/" and "Named"
    // giving "/Docs/Named" without a doubled slash. In a tree they could lie at any depth, so
    // their path stays empty. The name with a NUL places nothing in either.
    const Case cases[] = {
        {"the folder's own children", [this] { m_brokenClient->loadMetadata("/Docs/"); },
         {"/docs/low.txt", "/Docs/Named", "/Docs/Odd", ""}},
        {"a whole tree, where a name alone places nothing", [this] { m_brokenClient->loadTree("/Docs"); },
         {"/docs/low.txt", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_delegate->metadata.clear();
        c.list();
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->metadata.size(), 1u);
        const auto& listed = m_delegate->metadata[0];
        ASSERT_EQ(listed.contents().size(), 1u);
        EXPECT_EQ(listed.contents()[0].path(), "/Docs/ok.txt");
        std::vector<std::string> paths;
        for (const auto& entry : listed.leftOut()) paths.push_back(entry.path);
        EXPECT_EQ(paths, c.leftOutPaths);
        ASSERT_EQ(listed.leftOut().size(), 4u);
        EXPECT_EQ(listed.leftOut()[0].why, "\"Low.txt\" without a path");
        // The tag still tells a folder from a file when the path is unusable.
        EXPECT_TRUE(listed.leftOut()[1].isDirectory);
    }
}

// The bodies are a list where an object belongs, entries that are no list, and has_more first
// without a cursor and then with one that is a number. The last two must fail, not end the
// listing: more pages were promised, and what was read would pass for the whole folder.
TEST_F(BrokenDropboxTest, AnswersThatCannotBeReadFailTheListing) {
    for (const char* body : {R"([])", R"({"entries": {}})", R"({"entries": [], "has_more": true})",
                             R"({"entries": [], "has_more": true, "cursor": 5})"}) {
        SCOPED_TRACE(body);
        m_delegate->errors.clear();
        m_page = [body](int, const EmulatorRequest&) { return platform::foundation::parseJsonOrThrow(body); };
        m_brokenClient->loadMetadata("/Docs");
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->errors.size(), 1u);
        EXPECT_EQ(m_delegate->errors[0].message, "The Dropbox server sent an answer that could not be read");
    }
}

// The answer's own record may be missing or agree with a short body: the file is checked against
// the size and hash the listing showed too, and the target keeps what it held.
TEST_F(BrokenDropboxTest, AShortOrForeignDownloadIsRefusedAndTheTargetKeepsWhatItHeld) {
    const std::string half(500, 'h');
    // A proper hash of the wrong content, the single byte "x", so the comparison itself has to
    // refuse it and not the hash's form.
    platform::net::ContentDigest other(platform::net::ContentDigest::Kind::DropboxContentHash);
    other.update(0, "x", 1);
    struct Case {
        const char* what;
        json record;
        std::int64_t listedSize;
        std::string listedHash;
        bool loaded;
    };
    // The first three cases bring 500 bytes where the listing said 1000, so they fail even when
    // the answer's own record agrees with the body. The fourth has the listed size, so only the
    // hash gives it away.
    const Case cases[] = {
        {"an answer without a record", json(), 1000, "", false},
        {"an answer whose record says nothing of the size", json{{"name", "f"}}, 1000, "", false},
        {"a record agreeing with the short body", json{{"name", "f"}, {"size", 500}}, 1000, "", false},
        {"a body of the listed size but another content", json{{"name", "f"}, {"size", 500}}, 500, other.value(), false},
        {"the file as listed", json{{"name", "f"}, {"size", 500}}, 500, "", true},
    };
    const auto target = deviceFile("f.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, so each one starts with the name taken. The case that loads
        // stands last because its "f (2).bin" remains, and a later one would find that name taken
        // as well.
        writeFile(target, "held before");
        m_delegate->events.clear();
        m_downloadRecord = c.record;
        m_downloadBody = half;
        DBMetadata listed;
        listed.setPath("/Docs/f.bin");
        listed.setRev("0123456789a");
        listed.setTotalBytes(c.listedSize);
        listed.setContentHash(c.listedHash);
        // The listed record goes in with the call: it is what the client holds the body against
        // when the answer says too little or agrees with a short body.
        m_brokenClient->loadFile("/Docs/f.bin", target.string(), listed);
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->events.size(), 1u);
        if (c.loaded) {
            // Beside what has the name, never over it: the answer names where the file stands.
            const auto beside = deviceFile("f (2).bin");
            EXPECT_EQ(m_delegate->events[0], "loadedFile " + beside.string());
            EXPECT_EQ(readFile(beside), half);
            EXPECT_EQ(readFile(target), "held before");
        } else {
            // rfind() with position 0 can match only at the start, so this tests how the text
            // begins and leaves its ending open.
            EXPECT_EQ(m_delegate->events[0].rfind("loadFileFailed The downloaded file is damaged", 0), 0u) << m_delegate->events[0];
            EXPECT_EQ(readFile(target), "held before");
        }
    }
}

}  // namespace
