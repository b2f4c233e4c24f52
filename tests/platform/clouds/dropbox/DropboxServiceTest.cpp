/*
 * Tests the emulated Dropbox service by handing it requests directly, with no sockets. The fixture
 * keeps one service over a folder of its test environment and a bearer token; rpc() and content()
 * build the two kinds of authorised request, and answerPage() follows a link of the sign-in page.
 * Answers are judged by status, JSON body and headers, and often by the stored files under
 * root()/files as well. Several tests shrink page or body limits, swap the token or replace the
 * service to reach a state that plain requests would not. Parameterised suites cover route errors
 * and concurrent uploads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "cloud-emulator/DropboxService.h"
#include "platform/foundation/Json.h"
#include "platform/net/ContentDigest.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using cloud_emulator::DropboxService;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using nlohmann::json;

// The helpers read m_token when they are called, so a test changes its identity by assigning a new
// token, and the requests after that carry it.
class DropboxServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<DropboxService>(root());
        m_token = m_service->issueTokens().first;
    }

    fs::path root() const { return m_env.root() / "dropbox"; }

    // Follows the link `choice` ("allow" or "deny") of a sign-in page, as the browser would.
    EmulatorResponse answerPage(const std::string& html, const std::string& choice) {
        // A page without the wanted choice gives a default-made response, so the caller's status
        // check fails rather than substr() working from a bad position. The 6 skipped below is the
        // length of href=", and the second find() starts past it so that it meets the closing
        // quote.
        const auto start = html.find("href=\"", html.find("id=\"" + choice + "\""));
        if (start == std::string::npos) return {};
        std::string link = html.substr(start + 6, html.find('"', start + 6) - start - 6);
        // The link stands in HTML, where '&' is written "&amp;". Without decoding, the parameters
        // after the first would be parsed under names beginning with "amp;".
        for (std::size_t at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
        EmulatorRequest r;
        r.method = "GET";
        r.path = "/www/oauth2/authorize";
        r.query = platform::net::parseQuery(link.substr(link.find('?') + 1));
        return m_service->handle(r);
    }

    EmulatorResponse rpc(const std::string& route, const json& args) {
        EmulatorRequest r;
        r.method = "POST";
        r.path = "/api/2/" + route;
        // The base URL shows up in answers that contain addresses: SharedLinkIsMadeOnceAndServed
        // expects its link to start with exactly this text.
        r.baseUrl = "http://emulator.invalid/dropbox";
        r.headers["Authorization"] = "Bearer " + m_token;
        r.headers["Content-Type"] = "application/json";
        r.body = args.dump();
        return m_service->handle(r);
    }

    // The argument travels in a header and the body is raw bytes. It is taken as ready-made text,
    // not as json, so that a test decides its exact spelling, escapes included.
    EmulatorResponse content(const std::string& route, const std::string& arg, std::string body = {}) {
        EmulatorRequest r;
        r.method = "POST";
        r.path = "/content/2/" + route;
        r.headers["Authorization"] = "Bearer " + m_token;
        r.headers["Dropbox-API-Arg"] = arg;
        r.headers["Content-Type"] = "application/octet-stream";
        r.body = std::move(body);
        return m_service->handle(r);
    }

    // The mode is either a plain string such as "add" or an object such as {".tag": "update",
    // "update": rev}. dump() leaves non-ASCII text as raw UTF-8, which the service refuses in a
    // header, so paths with accents need an escaped argument built by the test.
    EmulatorResponse upload(const std::string& path, const json& mode, const std::string& bytes, bool autorename = false) {
        return content("files/upload", json{{"path", path}, {"mode", mode}, {"autorename", autorename}}.dump(), bytes);
    }

    static json body(const EmulatorResponse& r) { return platform::foundation::parseJson(r.body); }

    // Gives the digest a client would send for these bytes, fed in one update from offset 0.
    static std::string pieceHash(const std::string& bytes) {
        platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::DropboxContentHash);
        digest.update(0, bytes.data(), bytes.size());
        return digest.value();
    }

    static std::string readFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Declared before the service, so it is destroyed after it: the service keeps its files under
    // this environment's root.
    velt::testing::TestEnvironment m_env;
    std::unique_ptr<DropboxService> m_service;
    std::string m_token;
};

TEST_F(DropboxServiceTest, UploadThenListAndDownloadIgnoringCase) {
    ASSERT_EQ(upload("/Docs/Notes.txt", "add", "hello world\n").status, 200);
    const auto listing = rpc("files/list_folder", {{"path", "/docs"}});
    ASSERT_EQ(listing.status, 200);
    const json entries = body(listing)["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][".tag"], "file");
    EXPECT_EQ(entries[0]["path_display"], "/Docs/Notes.txt");
    EXPECT_EQ(entries[0]["path_lower"], "/docs/notes.txt");
    // "hello world" is 11 characters and the newline makes 12.
    EXPECT_EQ(entries[0]["size"], 12);

    const auto download = content("files/download", R"({"path":"/DOCS/notes.TXT"})");
    ASSERT_EQ(download.status, 200);
    // The service names a file to send instead of copying the bytes into the answer's body, so
    // downloads are checked through bodyFile.
    EXPECT_EQ(readFile(download.bodyFile), "hello world\n");
    const json result = platform::foundation::parseJsonOrThrow(download.headers.at("Dropbox-API-Result"));
    EXPECT_EQ(result["name"], "Notes.txt");
    // A listing can hold files, folders and deletions and needs the tag to tell them apart; a
    // download result can be nothing but a file, so it has none.
    EXPECT_FALSE(result.contains(".tag"));

    const auto metadata = rpc("files/get_metadata", {{"path", "/docs/notes.txt"}});
    // The fixed value ties the hash to a constant outside the code. The same 12 bytes have the
    // same hash in AFinishWithTheWrongContentHashStoresNothing.
    EXPECT_EQ(body(metadata)["content_hash"], "f83e4b6bba3efac41f1ff56ee97adf7454680fee778924cb5ba06311d136ad1c");
}

// The hash is taken over 4 MiB blocks: sizes at and around a block's end, against the client's digest.
TEST_F(DropboxServiceTest, ContentHashAgreesWithTheClientsDigestAroundBlockEnds) {
    constexpr std::size_t kBlock = 4 * 1024 * 1024;
    // Size 0 has no block at all, kBlock fills one exactly, kBlock + 1 opens a second for a single
    // byte, and 2 * kBlock + 7 ends in a third block of 7 bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 7}) {
        std::string bytes(size, '\0');
        // The i / 4099 term makes blocks differ. With i * 131 alone the bytes repeat every 256, so
        // the blocks would be equal and a mix-up between them would not show. As it is, byte 0 is
        // 0x00, while byte 4194304, the first of the second block, is 1023 & 0xFF = 0xFF.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::DropboxContentHash);
        digest.update(0, bytes.data(), bytes.size());
        const std::string path = "/sizes/" + std::to_string(size) + ".bin";
        const json stored = body(upload(path, "add", bytes));
        EXPECT_EQ(stored.value("content_hash", ""), digest.value()) << size << " bytes";
    }
}

TEST_F(DropboxServiceTest, DownloadHonoursRanges) {
    ASSERT_EQ(upload("/r.bin", "add", "0123456789AB").status, 200);
    struct Case {
        const char* range;
        int status;
        std::uint64_t offset;
        std::int64_t length;
    };
    // The file has 12 bytes, at positions 0 to 11. "2-4" includes both ends, so 3 bytes; "-3"
    // means the last three, from 12 - 3 = 9; "10-" runs to the end, 2 bytes; "20-" begins past the
    // end and gets 416 with offset 0 and length -1.
    for (const auto& c : {Case{"bytes=2-4", 206, 2, 3}, Case{"bytes=-3", 206, 9, 3}, Case{"bytes=10-", 206, 10, 2},
                          Case{"bytes=20-", 416, 0, -1}}) {
        EmulatorRequest r;
        r.method = "GET";
        r.path = "/content/2/files/download";
        // A GET carries the argument in the query, where the POST built by content() has it in the
        // Dropbox-API-Arg header.
        r.query["arg"] = R"({"path":"/r.bin"})";
        r.headers["Authorization"] = "Bearer " + m_token;
        r.headers["Range"] = c.range;
        const auto answer = m_service->handle(r);
        EXPECT_EQ(answer.status, c.status) << c.range;
        EXPECT_EQ(answer.bodyFileOffset, c.offset) << c.range;
        EXPECT_EQ(answer.bodyFileLength, c.length) << c.range;
    }
}

TEST_F(DropboxServiceTest, ArgumentHeaderMustBePureAsciiAndResultIsEscaped) {
    EXPECT_EQ(upload("/Ünï.txt", "add", "x").status, 400);
    ASSERT_EQ(content("files/upload", R"({"path":"/\u00dcn\u00ef.txt","mode":"add"})", "x").status, 200);
    const auto download = content("files/download", R"({"path":"/\u00fcN\u00cf.TXT"})");
    ASSERT_EQ(download.status, 200);
    const std::string header = download.headers.at("Dropbox-API-Result");
    // The answer's header follows the same rule as the request's, with lower-case hex digits.
    // Parsing it gives back the stored spelling, not the one used to ask.
    EXPECT_NE(header.find("\\u00dcn\\u00ef.txt"), std::string::npos) << header;
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(header)["name"], "Ünï.txt");
}

// One failing request and the start of its error_summary. The name becomes part of the test's
// name, so it must be unique and made of letters and digits. Only the start is compared, so text
// the service puts after it does not matter.
struct RouteErrorCase {
    const char* name;
    const char* route;
    json args;
    const char* summaryStart;
};

class DropboxServiceErrors : public DropboxServiceTest, public ::testing::WithParamInterface<RouteErrorCase> {};

TEST_P(DropboxServiceErrors, AnswerTheServicesErrorUnion) {
    // The cases below lean on these two items: a file /a.txt and an empty folder /Folder. Changing
    // either name changes what the cases mean.
    ASSERT_EQ(upload("/a.txt", "add", "A").status, 200);
    ASSERT_EQ(rpc("files/create_folder_v2", {{"path", "/Folder"}}).status, 200);
    const auto& c = GetParam();
    const auto r = rpc(c.route, c.args);
    ASSERT_EQ(r.status, 409) << r.body;
    const json b = body(r);
    EXPECT_TRUE(b["error_summary"].get<std::string>().starts_with(c.summaryStart)) << b.dump();
    EXPECT_TRUE(b["error"].contains(".tag"));
}

// Many paths are spelt in another letter case than the stored item, so they also check that the
// lookup ignores case: "/A.TXT" must find the file /a.txt. The two "own name" cases mark a border:
// a move onto the identical path and a copy onto a respelling are conflicts, while a move to a
// respelling is a rename, which AMoveToARespellingOfItsOwnNameRenamesInPlace covers.
INSTANTIATE_TEST_SUITE_P(
    Routes, DropboxServiceErrors,
    ::testing::Values(
        RouteErrorCase{"ListMissing", "files/list_folder", {{"path", "/nope"}}, "path/not_found/"},
        RouteErrorCase{"ListFile", "files/list_folder", {{"path", "/A.TXT"}}, "path/not_folder/"},
        RouteErrorCase{"MetadataMissing", "files/get_metadata", {{"path", "/nope"}}, "path/not_found/"},
        RouteErrorCase{"FolderExists", "files/create_folder_v2", {{"path", "/folder"}}, "path/conflict/folder/"},
        RouteErrorCase{"FileInTheWay", "files/create_folder_v2", {{"path", "/a.txt"}}, "path/conflict/file/"},
        RouteErrorCase{"UnderAFile", "files/create_folder_v2", {{"path", "/a.txt/sub"}}, "path/conflict/file_ancestor/"},
        RouteErrorCase{"DeepUnderAFileSpeltOtherwise", "files/create_folder_v2", {{"path", "/A.TXT/sub/deeper"}},
                       "path/conflict/file_ancestor/"},
        RouteErrorCase{"DeleteMissing", "files/delete_v2", {{"path", "/nope"}}, "path_lookup/not_found/"},
        RouteErrorCase{"MoveMissing", "files/move_v2", {{"from_path", "/nope"}, {"to_path", "/x"}}, "from_lookup/not_found/"},
        RouteErrorCase{"MoveOntoFile", "files/move_v2", {{"from_path", "/Folder"}, {"to_path", "/A.txt"}}, "to/conflict/file/"},
        RouteErrorCase{"MoveOntoItsOwnName", "files/move_v2", {{"from_path", "/a.txt"}, {"to_path", "/a.txt"}}, "to/conflict/file/"},
        RouteErrorCase{"CopyOntoItsOwnRespelling", "files/copy_v2", {{"from_path", "/a.txt"}, {"to_path", "/A.TXT"}},
                       "to/conflict/file/"},
        RouteErrorCase{"IntoItself", "files/copy_v2", {{"from_path", "/Folder"}, {"to_path", "/folder/in"}},
                       "cant_move_folder_into_itself/"},
        RouteErrorCase{"DisallowedName", "files/create_folder_v2", {{"path", "/Thumbs.db"}}, "path/disallowed_name/"},
        RouteErrorCase{"LinkMissing", "sharing/create_shared_link_with_settings", {{"path", "/nope"}}, "path/not_found/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A request the service cannot accept as formed gets 400 and plain text, where a well-formed one
// that fails gets 409 and JSON. The cases are a wrong value type, a path without its leading
// slash, one with a trailing slash, metadata of the root, and a limit below 1.
TEST_F(DropboxServiceTest, MalformedArgumentsAreBadRequestsInPlainText) {
    const std::pair<const char*, json> cases[] = {
        {"files/create_folder_v2", {{"path", "/x"}, {"autorename", "yes"}}},
        {"files/create_folder_v2", {{"path", "no-leading-slash"}}},
        {"files/list_folder", {{"path", "/trailing/"}}},
        {"files/get_metadata", {{"path", ""}}},
        {"files/list_folder", {{"path", ""}, {"limit", 0}}},
    };
    for (const auto& [route, args] : cases) {
        const auto r = rpc(route, args);
        EXPECT_EQ(r.status, 400) << route << " " << args.dump();
        EXPECT_TRUE(r.headers.at("Content-Type").starts_with("text/plain"));
    }
}

TEST_F(DropboxServiceTest, UploadModesFollowTheServiceRules) {
    const json first = body(upload("/r.pdf", "add", "one"));
    const std::string rev = first["rev"];
    EXPECT_EQ(upload("/r.pdf", "add", "one").status, 200) << "identical content is no conflict";
    // Other bytes under the same name, spelt differently, are a real conflict, unlike the
    // identical upload just before.
    const auto clash = upload("/R.pdf", "add", "two");
    ASSERT_EQ(clash.status, 409);
    EXPECT_TRUE(body(clash)["error_summary"].get<std::string>().starts_with("path/conflict/file/"));
    EXPECT_TRUE(body(clash)["error"].contains("upload_session_id"));

    // With autorename the clash is settled by a new name and r.pdf itself is untouched, so its
    // revision is still the first one and the update that follows can succeed.
    EXPECT_EQ(body(upload("/r.pdf", "add", "two", true))["name"], "r (2).pdf");
    const json updated = body(upload("/r.pdf", {{".tag", "update"}, {"update", rev}}, "three"));
    EXPECT_EQ(updated["name"], "r.pdf");
    EXPECT_NE(updated["rev"], rev);
    // The revision was replaced by "three", so this update is stale. With autorename it is stored
    // beside the file, and the name differs from that of a clashing add: "(conflicted copy)"
    // instead of "(2)".
    EXPECT_EQ(body(upload("/r.pdf", {{".tag", "update"}, {"update", rev}}, "four", true))["name"],
              "r (conflicted copy).pdf");
    // Overwrite asks for no revision and replaces whatever is there, but the result still gets a
    // revision of its own.
    EXPECT_NE(body(upload("/r.pdf", "overwrite", "five"))["rev"], updated["rev"]);
    EXPECT_EQ(readFile(root() / "files" / "r.pdf"), "five");
}

// Uploads arrive side by side, as from many clients; each is checked against the path as it is when
// it is stored, so of those bound to one revision, or adding one new name, exactly one goes through.
struct RaceCase {
    // One way of racing. expectedStored counts the uploads that must succeed out of kUploads;
    // where it is 1, the losers must all be told of a file conflict.
    const char* name;
    bool boundToRevision;  // mode update with the revision the file had; else add
    bool autorename;
    int expectedStored;
};

class DropboxServiceRaces : public DropboxServiceTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(DropboxServiceRaces, ConcurrentUploadsToOnePathAreCommittedOneAtATime) {
    // Several rounds, each in a folder of its own, so that many pairs of uploads meet.
    constexpr int kRounds = 20;
    // The autorename case expects 8 stored files, one for each client, so its expectedStored has
    // to change together with this number.
    constexpr int kUploads = 8;
    const auto& c = GetParam();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string folder = "/Race " + std::to_string(round);
        json mode = "add";
        if (c.boundToRevision) {
            const json first = body(upload(folder + "/shared.txt", "add", "the first"));
            mode = {{".tag", "update"}, {"update", first["rev"]}};
        } else {
            // The folder is made beforehand, so an add races for the file's name alone and not for
            // the creation of its parent. In the update case the first upload has already made it.
            ASSERT_EQ(rpc("files/create_folder_v2", {{"path", folder}}).status, 200);
        }
        // Holds the threads until all eight have arrived and then releases them together;
        // otherwise the first could be finished before the last is started.
        std::latch start(kUploads);
        // Sized before the threads start, so no element moves, and each client writes just its own
        // slot; that is why no lock is needed. The index is captured by value because the loop
        // goes on changing i.
        std::vector<EmulatorResponse> answers(kUploads);
        std::vector<std::thread> clients;
        for (int i = 0; i < kUploads; ++i) {
            clients.emplace_back([&, i] {
                start.arrive_and_wait();
                // Spelt in capitals against the stored "shared.txt", so the race also depends on
                // both names being matched as one. Bodies differ by client, because an identical
                // add would be accepted as no conflict.
                answers[i] = upload(folder + "/SHARED.txt", mode, "from client " + std::to_string(i), c.autorename);
            });
        }
        for (auto& client : clients) client.join();

        std::set<std::string> names, revs;
        std::string winner;
        for (int i = 0; i < kUploads; ++i) {
            if (answers[i].status == 200) {
                // Sets drop duplicates: two answers claiming the same name or revision make the
                // set smaller than the number of successes, and the size checks below fail.
                names.insert(body(answers[i])["name"]);
                revs.insert(body(answers[i])["rev"]);
                // Keeps the last success seen, which identifies the stored bytes only when a
                // single upload got through; it is read in that case alone.
                winner = "from client " + std::to_string(i);
            } else {
                EXPECT_EQ(answers[i].status, 409);
                EXPECT_TRUE(body(answers[i])["error_summary"].get<std::string>().starts_with("path/conflict/file/"))
                    << answers[i].body;
            }
        }
        ASSERT_EQ(static_cast<int>(revs.size()), c.expectedStored);
        EXPECT_EQ(static_cast<int>(names.size()), c.expectedStored) << "no two stored under one name";
        // Asks the service as well as the answers, so an upload that was reported stored but then
        // replaced would be noticed.
        EXPECT_EQ(body(rpc("files/list_folder", {{"path", folder}}))["entries"].size(), static_cast<std::size_t>(c.expectedStored));
        if (c.expectedStored == 1) {
            // An update keeps the spelling of the file it replaces; an add takes the one it was given.
            const std::string name = c.boundToRevision ? "shared.txt" : "SHARED.txt";
            EXPECT_EQ(names, std::set<std::string>{name});
            EXPECT_EQ(readFile(root() / "files" / folder.substr(1) / name), winner);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DropboxServiceRaces,
    ::testing::Values(RaceCase{"UpdatesOfOneRevision", true, false, 1},
                      RaceCase{"AddsOfOneNewName", false, false, 1},
                      RaceCase{"AddsWithAutorenameTakeOneNameEach", false, true, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// path_lower is the name folded as the service matches names: every capital, composed accents.
TEST_F(DropboxServiceTest, NamesAreMatchedByFullCaseFoldingOfTheComposedForm) {
    // The argument header carries non-ASCII text escaped, as clients must send it.
    const auto upload = [this](const std::string& path, const json& mode, const std::string& bytes) {
        // This lambda hides the fixture's upload(). The true passed to dump() escapes non-ASCII
        // characters, and -1 keeps the text on one line, as a header needs.
        return content("files/upload", json{{"path", path}, {"mode", mode}}.dump(-1, ' ', true), bytes);
    };
    // The literal is split after \x9c because a hex escape takes in as many hex digits as follow,
    // and the 'b' of "bungen" is one. "\x84rger" needs no split, since 'r' is not a hex digit.
    ASSERT_EQ(upload("/\xc3\x9c" "bungen/\xc3\x84rger.txt", "add", "one").status, 200);  // "Übungen/Ärger.txt"
    const json entries = body(rpc("files/list_folder", {{"path", "/\xc3\xbc" "bungen"}}))["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path_lower"], "/\xc3\xbc" "bungen/\xc3\xa4rger.txt");
    EXPECT_EQ(entries[0]["name"], "\xc3\x84rger.txt");
    // "café" with the accent apart is the same name as with it composed.
    ASSERT_EQ(upload("/caf\xc3\xa9.txt", "add", "coffee").status, 200);
    // Here the accent is a plain E followed by U+0301, the combining acute. Folding and composing
    // turn it into the stored name, and the bytes differ from "coffee", so the add must clash.
    const auto decomposed = upload("/CAFE\xcc\x81.txt", "add", "tea");
    EXPECT_EQ(decomposed.status, 409) << "one name, so a clash";
    EXPECT_EQ(body(rpc("files/get_metadata", {{"path", "/cafe\xcc\x81.TXT"}}))["name"], "caf\xc3\xa9.txt");
}

TEST_F(DropboxServiceTest, DeleteWithAParentRevisionRemovesOnlyThatRevision) {
    const std::string first = body(upload("/a.txt", "add", "one"))["rev"];
    const std::string second = body(upload("/a.txt", {{".tag", "update"}, {"update", first}}, "two"))["rev"];
    // first was replaced by second, so a delete bound to it must be refused and leave the newer
    // content in place.
    const auto stale = rpc("files/delete_v2", {{"path", "/a.txt"}, {"parent_rev", first}});
    ASSERT_EQ(stale.status, 409);
    EXPECT_TRUE(body(stale)["error_summary"].get<std::string>().starts_with("path_write/conflict/file/"));
    EXPECT_EQ(readFile(root() / "files" / "a.txt"), "two");

    ASSERT_EQ(rpc("files/create_folder_v2", {{"path", "/Folder"}}).status, 200);
    // The revision is a valid one, but it belongs to /a.txt, so the refusal comes from the target
    // being a folder. The delete after it shows that the same revision still works for its file.
    const auto folder = rpc("files/delete_v2", {{"path", "/Folder"}, {"parent_rev", second}});
    EXPECT_EQ(folder.status, 409) << "a revision names a file only";
    EXPECT_EQ(rpc("files/delete_v2", {{"path", "/a.txt"}, {"parent_rev", second}}).status, 200);
    EXPECT_FALSE(fs::exists(root() / "files" / "a.txt"));
}

// A download answers with the revision asked for, whole: the bytes it sends stay that version's while a
// newer one is stored before they go out, and a replaced or deleted version can still be fetched by revision.
TEST_F(DropboxServiceTest, ADownloadSendsTheRevisionAskedForWhole) {
    const std::string first = body(upload("/a.txt", "add", "version one"))["rev"];
    // Both answers are taken now and their files read after the next upload. The path handed out
    // must therefore not be one whose bytes that upload replaces.
    const auto current = content("files/download", R"({"path":"/a.txt"})");
    const auto byRev = content("files/download", json{{"path", "rev:" + first}}.dump());
    ASSERT_EQ(current.status, 200);
    ASSERT_EQ(byRev.status, 200);
    const std::string second = body(upload("/a.txt", {{".tag", "update"}, {"update", first}}, "the second, longer version"))["rev"];
    EXPECT_EQ(readFile(current.bodyFile), "version one") << "answered before the new version, sent after it";
    EXPECT_EQ(readFile(byRev.bodyFile), "version one");

    const auto old = content("files/download", json{{"path", "rev:" + first}}.dump());
    ASSERT_EQ(old.status, 200);
    EXPECT_EQ(readFile(old.bodyFile), "version one");
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(old.headers.at("Dropbox-API-Result"))["rev"], first);
    ASSERT_EQ(rpc("files/delete_v2", {{"path", "/a.txt"}}).status, 200);
    // The path is gone by now, so the revision alone has to lead to the bytes.
    const auto deleted = content("files/download", json{{"path", "rev:" + second}}.dump());
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(readFile(deleted.bodyFile), "the second, longer version");
    EXPECT_EQ(content("files/download", json{{"path", "rev:" + first + "0"}}.dump()).status, 409) << "never stored";
}

TEST_F(DropboxServiceTest, UploadSessionChecksOffsetsAndResumes) {
    // The session's length grows 4, 8, 10 through this test. Each cursor offset must equal the
    // bytes held so far: 2 is refused against 4, 4 is taken, 3 is refused against 8, and 8 is
    // taken with the last two bytes.
    const auto start = content("files/upload_session/start", R"({"close":false})", "abcd");
    ASSERT_EQ(start.status, 200);
    const std::string session = body(start)["session_id"];
    const auto wrong = content("files/upload_session/append_v2",
                               json{{"cursor", {{"session_id", session}, {"offset", 2}}}}.dump(), "efgh");
    ASSERT_EQ(wrong.status, 409);
    // The answer tells the client where to go on, so an interrupted upload can resume without
    // starting again.
    EXPECT_EQ(body(wrong)["error"]["correct_offset"], 4);
    EXPECT_TRUE(body(wrong)["error_summary"].get<std::string>().starts_with("incorrect_offset/"));
    ASSERT_EQ(content("files/upload_session/append_v2",
                      json{{"cursor", {{"session_id", session}, {"offset", 4}}}}.dump(), "efgh").status, 200);
    const auto badFinish = content("files/upload_session/finish",
                                   json{{"cursor", {{"session_id", session}, {"offset", 3}}},
                                        {"commit", {{"path", "/big.bin"}, {"mode", "add"}}}}.dump());
    // In a finish the same offset error sits inside lookup_failed, because a finish can also fail
    // on its commit; in an append it stands at the top level.
    EXPECT_TRUE(body(badFinish)["error_summary"].get<std::string>().starts_with("lookup_failed/incorrect_offset/"));
    const auto finish = content("files/upload_session/finish",
                                json{{"cursor", {{"session_id", session}, {"offset", 8}}},
                                     {"commit", {{"path", "/big.bin"}, {"mode", "add"}}}}.dump(), "ij");
    ASSERT_EQ(finish.status, 200) << finish.body;
    EXPECT_EQ(body(finish)["size"], 10);
    EXPECT_EQ(readFile(root() / "files" / "big.bin"), "abcdefghij");
    // The offset 10 would be right for the bytes sent, so the refusal comes from the session
    // having ended with its finish.
    EXPECT_EQ(content("files/upload_session/append_v2",
                      json{{"cursor", {{"session_id", session}, {"offset", 10}}}}.dump(), "k").status, 409);
}

// A finish that carries the whole file's content_hash stores the file only when the session holds
// those bytes; a refused finish leaves the session as it was, so a right one can still follow.
TEST_F(DropboxServiceTest, AFinishWithTheWrongContentHashStoresNothing) {
    ASSERT_EQ(upload("/kept.txt", "add", "old").status, 200);
    const std::string session = body(content("files/upload_session/start", "{}", "hello "))["session_id"];
    // Both finishes send the same cursor, commit and last piece and differ in the hash alone.
    // Offset 6 is the length of "hello ", and "world\n" completes the 12 bytes.
    const auto finish = [&](const std::string& hash) {
        return content("files/upload_session/finish",
                       json{{"cursor", {{"session_id", session}, {"offset", 6}}},
                            {"commit", {{"path", "/kept.txt"}, {"mode", "overwrite"}}},
                            {"content_hash", hash}}.dump(),
                       "world\n");
    };
    // Has the 64 digits of a real hash, so it is refused for not matching and not for its form.
    const auto refused = finish(std::string(64, '0'));
    ASSERT_EQ(refused.status, 409);
    EXPECT_TRUE(body(refused)["error_summary"].get<std::string>().starts_with("content_hash_mismatch/"));
    // The mode is overwrite, so nothing but the hash check stands between the refused finish and
    // the old content.
    EXPECT_EQ(readFile(root() / "files" / "kept.txt"), "old");
    // Succeeds at the same offset 6, which shows that the refused finish did not leave its piece
    // in the session.
    const auto stored = finish("f83e4b6bba3efac41f1ff56ee97adf7454680fee778924cb5ba06311d136ad1c");
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(readFile(root() / "files" / "kept.txt"), "hello world\n");
}

TEST_F(DropboxServiceTest, AnUploadSessionExpiresSevenDaysAfterItsStart) {
    // Puts the service on the environment's clock, so that advanceBy() can move a week without
    // waiting. The token from SetUp was issued under the earlier clock, hence a new one.
    m_service->setClock([this] { return m_env.clock().now(); });
    m_token = m_service->issueTokens().first;
    const std::string session = body(content("files/upload_session/start", "{}", "abcd"))["session_id"];
    const auto append = [&](std::uint64_t offset) {
        m_token = m_service->issueTokens().first;  // a week outlives any access token
        return content("files/upload_session/append_v2",
                       json{{"cursor", {{"session_id", session}, {"offset", offset}}}}.dump(), "ef");
    };
    // A week is 604800 seconds. At 604799 the append is still taken; one second later, at exactly
    // 604800, the session is gone. The append in between does not extend its life, as the week
    // counts from the start.
    m_env.advanceBy(7 * 24 * 3600 - 1);
    ASSERT_EQ(append(4).status, 200) << "still within its week";
    m_env.advanceBy(1);
    // The session held 4 bytes and the last append added 2, so 6 is the right offset and the
    // refusal can only be for age.
    const auto expired = append(6);
    ASSERT_EQ(expired.status, 409);
    EXPECT_TRUE(body(expired)["error_summary"].get<std::string>().starts_with("not_found/")) << expired.body;
    EXPECT_TRUE(fs::is_empty(root() / "state" / "sessions")) << "its bytes go with it";
}

TEST_F(DropboxServiceTest, OversizedBodyIsRefused) {
    // The body has five bytes against a limit of four. The refusal is a 409 with an error summary,
    // like other route errors.
    m_service->setMaxRequestBody(4);
    const auto r = upload("/x.bin", "add", "12345");
    ASSERT_EQ(r.status, 409);
    EXPECT_TRUE(body(r)["error_summary"].get<std::string>().starts_with("payload_too_large/"));
}

TEST_F(DropboxServiceTest, ListingPagesThroughContinue) {
    m_service->setPageSize(2);
    // Uploaded out of order and with one capital, to show that the listing sorts by name without
    // regard to case: D falls between c and e, where plain byte order would put it first.
    for (const char* name : {"/e", "/b", "/D", "/a", "/c"}) ASSERT_EQ(upload(name, "add", name).status, 200);
    std::vector<std::string> names;
    json page = body(rpc("files/list_folder", {{"path", ""}}));
    for (int pages = 1;; ++pages) {
        for (const auto& e : page["entries"]) names.push_back(e["name"]);
        if (!page["has_more"].get<bool>()) break;
        // Five entries at two a page need three pages; the bound stops the loop if has_more were
        // to stay true.
        ASSERT_LT(pages, 5);
        page = body(rpc("files/list_folder/continue", {{"cursor", page["cursor"]}}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "D", "e"}));
    EXPECT_EQ(rpc("files/list_folder/continue", {{"cursor", "garbage"}}).status, 409);
}

// A page carries what the request's limit asks, 500 entries when it names none, and never more than
// the service's own ceiling; paged through, every entry comes once.
TEST_F(DropboxServiceTest, ListingPagesFollowTheRequestsLimit) {
    const fs::path folder = root() / "files" / "Big";
    fs::create_directories(folder);
    // Written straight to disk, which is quicker than 1201 uploads and relies on the service
    // listing files it did not store itself. Starting at 10000 gives the numbers one width.
    for (int i = 0; i < 1201; ++i) std::ofstream(folder / ("item-" + std::to_string(10000 + i) + ".txt")) << i;
    struct Case {
        const char* what;
        json limit;
        std::size_t ceiling;
        std::vector<std::size_t> pages;
    };
    // A null limit means the request names none. The page size is the smaller of limit and
    // ceiling: 1201 entries make 500 + 500 + 201 by default, 700 + 501 with a limit of 700, and
    // three pages of 400 and one of 1 when the ceiling of 400 beats the limit of 2000.
    const std::vector<Case> cases = {
        {"no limit", nullptr, 2000, {500, 500, 201}},
        {"the largest limit", 2000, 2000, {1201}},
        {"a limit between", 700, 2000, {700, 501}},
        {"a ceiling below the limit", 2000, 400, {400, 400, 400, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_service->setPageSize(c.ceiling);
        json args = {{"path", "/big"}};
        if (!c.limit.is_null()) args["limit"] = c.limit;
        json page = body(rpc("files/list_folder", args));
        std::vector<std::size_t> sizes;
        std::set<std::string> names;
        while (true) {
            ASSERT_TRUE(page.contains("entries")) << page.dump();
            sizes.push_back(page["entries"].size());
            for (const auto& e : page["entries"]) names.insert(e["name"].get<std::string>());
            // The second condition ends the loop if a cursor kept leading on; the size comparison
            // then fails instead of the test hanging.
            if (!page["has_more"].get<bool>() || sizes.size() > 10) break;
            page = body(rpc("files/list_folder/continue", {{"cursor", page["cursor"]}}));
        }
        EXPECT_EQ(sizes, c.pages);
        // The sizes alone could add up with an entry repeated and another left out; the set of
        // distinct names rules that out.
        EXPECT_EQ(names.size(), 1201u);
    }
    // Just below and just above the permitted range of 1 to 2000, and a number given as a string.
    for (const json& limit : {json(0), json(2001), json("10")})
        EXPECT_EQ(rpc("files/list_folder", {{"path", "/big"}, {"limit", limit}}).status, 400) << limit;
}

// A file laid in or changed by hand is listed with the hash of what it holds now.
TEST_F(DropboxServiceTest, AListingHashesAFileChangedByHandAnew) {
    fs::create_directories(root() / "files" / "Hand");
    const fs::path file = root() / "files" / "Hand" / "a.txt";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // listing reads them. The append further down works the same way.
    std::ofstream(file, std::ios::binary) << "laid by hand";
    const auto listedHash = [&] {
        const json page = body(rpc("files/list_folder", {{"path", "/hand"}}));
        // More or fewer entries than the one file give an empty string, which no comparison below
        // accepts.
        return page["entries"].size() == 1 ? page["entries"][0].value("content_hash", "") : std::string();
    };
    EXPECT_EQ(listedHash(), pieceHash("laid by hand"));
    // Nothing changed between the two listings, so a hash remembered from the first must still be
    // given; the append after this must then make it out of date.
    EXPECT_EQ(listedHash(), pieceHash("laid by hand")) << "listed again";
    std::ofstream(file, std::ios::binary | std::ios::app) << ", then changed";
    EXPECT_EQ(listedHash(), pieceHash("laid by hand, then changed"));
}

// A cursor stands for a snapshot: changes between pages neither hide nor repeat an entry, and the
// last cursor answers what changed since the listing began.
TEST_F(DropboxServiceTest, ACursorPagesThroughASnapshotAndTheLastOneAnswersTheChanges) {
    m_service->setPageSize(2);
    for (const char* name : {"/a", "/b", "/c", "/d", "/e"}) ASSERT_EQ(upload(name, "add", name).status, 200);
    // The first page holds a and b. The four changes that follow touch an entry already shown (a),
    // one still to come (c), a new name that sorts before c (bb), and the content of one to come
    // (d).
    const json first = body(rpc("files/list_folder", {{"path", ""}}));
    ASSERT_TRUE(first["has_more"].get<bool>());
    ASSERT_EQ(rpc("files/delete_v2", {{"path", "/a"}}).status, 200);
    ASSERT_EQ(rpc("files/delete_v2", {{"path", "/c"}}).status, 200);
    ASSERT_EQ(upload("/bb", "add", "new").status, 200);
    ASSERT_EQ(upload("/d", "overwrite", "changed").status, 200);

    const auto continued = [&](const json& cursor) { return body(rpc("files/list_folder/continue", {{"cursor", cursor}})); };
    const auto entriesOf = [](const json& page) {
        std::vector<std::string> entries;
        for (const auto& e : page["entries"]) entries.push_back(e[".tag"].get<std::string>() + " " + e["name"].get<std::string>());
        return entries;
    };
    std::vector<std::string> listed = entriesOf(first);
    json page = first;
    while (page["has_more"].get<bool>()) {
        page = continued(page["cursor"]);
        for (const auto& entry : entriesOf(page)) listed.push_back(entry);
        ASSERT_LT(listed.size(), 10u);
    }
    // c is still listed although it is deleted and bb is absent although it exists: the pages
    // answer from the moment the listing began.
    EXPECT_EQ(listed, (std::vector<std::string>{"file a", "file b", "file c", "file d", "file e"}));
    EXPECT_EQ(entriesOf(continued(first["cursor"])), (std::vector<std::string>{"file c", "file d"}))
        << "a cursor can be replayed";

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> answered;
    };
    // The steps share page, so each starts from the cursor the previous one left, and their order
    // matters. Deletions come before files in the expected answers. With two entries a page, the
    // first step's four changes need a second request.
    const std::vector<Step> steps = {
        {"the changes since the listing began", [] {}, {"deleted a", "deleted c", "file bb", "file d"}},
        {"nothing since", [] {}, {}},
        {"a rename is the old name deleted and the new one added",
         [&] { ASSERT_EQ(rpc("files/move_v2", {{"from_path", "/e"}, {"to_path", "/E2"}}).status, 200); },
         {"deleted e", "file E2"}},
    };
    for (const Step& step : steps) {
        step.change();
        std::vector<std::string> answered;
        // The request comes before the test of has_more, because a cursor at the end of a listing
        // has has_more false and still must be asked for changes.
        do {
            page = continued(page["cursor"]);
            for (const auto& entry : entriesOf(page)) answered.push_back(entry);
        } while (page["has_more"].get<bool>() && answered.size() < 10);
        EXPECT_EQ(answered, step.answered) << step.what;
    }
}

TEST_F(DropboxServiceTest, MoveKeepsIdentityAndCopyMakesNewOnes) {
    const json original = body(upload("/Src/a.txt", "add", "A"));
    // Neither /Deep nor /Deep/Dst exists yet, so the move also has to make the missing parent.
    const json moved = body(rpc("files/move_v2", {{"from_path", "/src"}, {"to_path", "/Deep/Dst"}}))["metadata"];
    EXPECT_EQ(moved["path_display"], "/Deep/Dst");
    // Only the folder was named in the move; the file below it must keep both its id and its
    // revision.
    const json inside = body(rpc("files/get_metadata", {{"path", "/deep/dst/a.txt"}}));
    EXPECT_EQ(inside["id"], original["id"]);
    EXPECT_EQ(inside["rev"], original["rev"]);
    const json copy = body(rpc("files/copy_v2", {{"from_path", "/deep/dst/a.txt"}, {"to_path", "/b.txt"}}))["metadata"];
    EXPECT_NE(copy["id"], original["id"]);
    EXPECT_EQ(readFile(root() / "files" / "b.txt"), "A");
    // /Deep still holds Dst and its file, so deleting a folder must take its contents too.
    EXPECT_EQ(rpc("files/delete_v2", {{"path", "/Deep"}}).status, 200);
    EXPECT_FALSE(fs::exists(root() / "files" / "Deep"));
}

// Another device renames by letter case or accents' form in one request: the item keeps its id, and
// what is below a folder keeps its own.
TEST_F(DropboxServiceTest, AMoveToARespellingOfItsOwnNameRenamesInPlace) {
    struct Case {
        const char* what;
        std::string from, to, child;  // child: a file below a folder, else empty
    };
    const std::vector<Case> cases = {
        {"a file by letter case", "/notes.txt", "/Notes.TXT", ""},
        {"a folder by letter case", "/trip", "/TRIP", "a.txt"},
        {"a folder by accents' form", "/Caf\xC3\xA9s", "/Cafe\xCC\x81s", "b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the argument escaped for the header, as the fixture's upload() would not. The
        // move below can send its paths as raw UTF-8, since they travel in the JSON body.
        const json where{{"path", c.child.empty() ? c.from : c.from + "/" + c.child}, {"mode", "add"}};
        const json original = body(content("files/upload", where.dump(-1, ' ', true), "bytes"));
        const json before = body(rpc("files/get_metadata", {{"path", c.from}}));
        const auto r = rpc("files/move_v2", {{"from_path", c.from}, {"to_path", c.to}});
        // Not an ASSERT, so that one failing respelling does not keep the others from being tried;
        // the rest of the case is skipped instead.
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) continue;
        EXPECT_EQ(body(r)["metadata"]["path_display"], c.to);
        EXPECT_EQ(body(r)["metadata"]["id"], before["id"]);
        // Reads the names from the root listing rather than asking by path, since a lookup ignores
        // the spelling and would find the item under either name.
        json listed = body(rpc("files/list_folder", {{"path", ""}}))["entries"];
        std::set<std::string> names;
        for (const auto& entry : listed) names.insert(entry["name"].get<std::string>());
        EXPECT_TRUE(names.contains(c.to.substr(1)));
        EXPECT_FALSE(names.contains(c.from.substr(1)));
        if (!c.child.empty()) {
            const json inside = body(rpc("files/get_metadata", {{"path", c.to + "/" + c.child}}));
            EXPECT_EQ(inside["id"], original["id"]);
            EXPECT_EQ(inside["path_display"], c.to + "/" + c.child);
        }
        // Clears the item, so the next case starts with an empty root.
        EXPECT_EQ(rpc("files/delete_v2", {{"path", c.to}}).status, 200);
    }
}

TEST_F(DropboxServiceTest, SharedLinkIsMadeOnceAndServed) {
    ASSERT_EQ(upload("/s.txt", "add", "shared").status, 200);
    const auto made = rpc("sharing/create_shared_link_with_settings", {{"path", "/s.txt"}});
    ASSERT_EQ(made.status, 200);
    const std::string url = body(made)["url"];
    // The same file under another spelling must lead to the link it already has, and the error
    // hands that link back.
    const auto again = rpc("sharing/create_shared_link_with_settings", {{"path", "/S.TXT"}});
    ASSERT_EQ(again.status, 409);
    EXPECT_EQ(body(again)["error"]["shared_link_already_exists"]["metadata"]["url"], url);
    // Once settings are sent, even empty ones, the error must not include the existing link's
    // record.
    const auto withSettings = rpc("sharing/create_shared_link_with_settings", {{"path", "/s.txt"}, {"settings", json::object()}});
    EXPECT_FALSE(body(withSettings)["error"].contains("shared_link_already_exists"));
    EXPECT_EQ(body(rpc("sharing/list_shared_links", {{"path", "/s.txt"}, {"direct_only", true}}))["links"][0]["url"], url);

    EmulatorRequest show;
    show.method = "GET";
    const std::string prefix = "http://emulator.invalid/dropbox";
    ASSERT_TRUE(url.starts_with(prefix));
    // Cuts the base address and the query off the link and leaves the path the service routes on.
    // The request carries no Authorization header, so the link alone has to be enough.
    show.path = url.substr(prefix.size(), url.find('?') - prefix.size());
    EXPECT_EQ(readFile(m_service->handle(show).bodyFile), "shared");
}

TEST_F(DropboxServiceTest, AccountSurvivesARestart) {
    const json before = body(upload("/Keep/k.txt", "add", "kept"));
    ASSERT_EQ(rpc("sharing/create_shared_link_with_settings", {{"path", "/keep/k.txt"}}).status, 200);
    // The new service is built before the old one is destroyed by the assignment. It must
    // therefore find ids, revisions, links and tokens already on disk; saving them in a destructor
    // would come too late. m_token is unchanged, so the requests below also need the old token to
    // be known.
    m_service = std::make_unique<DropboxService>(root());
    const json after = body(rpc("files/get_metadata", {{"path", "/keep/K.TXT"}}));
    EXPECT_EQ(after["id"], before["id"]);
    EXPECT_EQ(after["rev"], before["rev"]);
    EXPECT_EQ(rpc("sharing/create_shared_link_with_settings", {{"path", "/keep/k.txt"}}).status, 409);
}

TEST_F(DropboxServiceTest, TokensAreCheckedAndExpire) {
    // A token that was not issued and one that has run out are told apart by their tags.
    m_token = "made-up";
    EXPECT_EQ(body(rpc("files/list_folder", {{"path", ""}}))["error"][".tag"], "invalid_access_token");
    m_token = m_service->issueTokens().first;
    ASSERT_EQ(rpc("files/list_folder", {{"path", ""}}).status, 200);
    m_service->expireAccessTokens();
    const auto expired = rpc("files/list_folder", {{"path", ""}});
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(body(expired)["error"][".tag"], "expired_access_token");
}

// The page makes no code until the person answers, and sends the browser back only to an address
// registered for the app.
TEST_F(DropboxServiceTest, TheSignInPageWaitsForAllowAndReturnsOnlyToARegisteredAddress) {
    m_service->registerRedirectUri("registered", "http://127.0.0.1:8765/oauth/dropbox");
    const auto page = [&](const std::string& client, const std::string& redirect) {
        EmulatorRequest request;
        request.method = "GET";
        request.path = "/www/oauth2/authorize";
        request.baseUrl = "http://127.0.0.1:9/dropbox";
        request.query = {{"client_id", client}, {"response_type", "code"}, {"state", "s1"}};
        // Leaves the parameter out altogether when no address is given, which is the case where
        // the code is shown on the page.
        if (!redirect.empty()) request.query["redirect_uri"] = redirect;
        return m_service->handle(request);
    };
    struct Case {
        const char* client;
        const char* redirect;
        int pageStatus;
    };
    // An app with a registered address gets that one exactly: another port or another path is
    // refused. An app without one may return to localhost, but not to another host, whether by
    // http or https.
    const Case cases[] = {
        {"registered", "http://127.0.0.1:8765/oauth/dropbox", 200},
        {"registered", "http://127.0.0.1:8766/oauth/dropbox", 400},
        {"registered", "http://127.0.0.1:8765/oauth/other", 400},
        {"unregistered", "http://localhost:4000/back", 200},
        {"unregistered", "http://example.com/back", 400},
        {"unregistered", "https://example.com/back", 400},
    };
    for (const Case& c : cases) {
        const auto shown = page(c.client, c.redirect);
        EXPECT_EQ(shown.status, c.pageStatus) << c.client << " " << c.redirect << ": " << shown.body;
        EXPECT_EQ(shown.body.find("code="), std::string::npos) << "no code before the answer";
    }

    const std::string html = page("registered", "http://127.0.0.1:8765/oauth/dropbox").body;
    const auto allowed = answerPage(html, "allow");
    ASSERT_EQ(allowed.status, 302);
    // rfind() with position 0 looks at the start alone, so this demands that the address begin
    // with the given text.
    EXPECT_EQ(allowed.headers.at("Location").rfind("http://127.0.0.1:8765/oauth/dropbox?code=", 0), 0u);
    EXPECT_NE(allowed.headers.at("Location").find("state=s1"), std::string::npos);
    EXPECT_EQ(answerPage(html, "allow").status, 400) << "a page is answered once";
    // The earlier page was used up by its first answer, so denying needs a page of its own.
    const auto denied = answerPage(page("registered", "http://127.0.0.1:8765/oauth/dropbox").body, "deny");
    ASSERT_EQ(denied.status, 302);
    // Compared whole: the error replaces the code, the description is percent-encoded, and the
    // state comes back here too, so the client can match a denial to its request.
    EXPECT_EQ(denied.headers.at("Location"),
              "http://127.0.0.1:8765/oauth/dropbox?error=access_denied&error_description=The%20user%20chose%20not%20to%20give%20access&state=s1");
    const auto shownCode = answerPage(page("registered", "").body, "allow");
    EXPECT_EQ(shownCode.status, 200);
    EXPECT_NE(shownCode.body.find("id=\"code\""), std::string::npos) << "without a redirect_uri the code is shown";
}

TEST_F(DropboxServiceTest, SignInGrantsTokensOnlyForTheRightVerifier) {
    const std::string verifier = platform::net::OAuth2Session::randomVerifier();
    // Runs one sign-in up to the code. Only the challenge derived from the verifier goes out with
    // the page; the verifier itself is shown at the exchange. The lambda returns a value, so it
    // checks with EXPECT, since ASSERT works only where nothing is returned.
    const auto authorize = [&] {
        EmulatorRequest page;
        page.method = "GET";
        page.path = "/www/oauth2/authorize";
        page.query = {{"client_id", "key"}, {"response_type", "code"}, {"redirect_uri", "http://127.0.0.1:9/oauth/dropbox"},
                      {"state", "s1"}, {"code_challenge", platform::net::OAuth2Session::codeChallenge(verifier)},
                      {"code_challenge_method", "S256"}, {"token_access_type", "offline"}};
        const auto back = answerPage(m_service->handle(page).body, "allow");
        EXPECT_EQ(back.status, 302);
        const std::string link = back.headers.at("Location");
        const auto query = platform::net::parseQuery(link.substr(link.find('?') + 1));
        EXPECT_EQ(query.at("state"), "s1");
        return query.at("code");
    };
    const auto exchange = [&](const std::string& code, const std::string& withVerifier) {
        EmulatorRequest token;
        token.method = "POST";
        token.path = "/api/oauth2/token";
        token.body = platform::net::buildQuery({{"grant_type", "authorization_code"}, {"code", code},
                                                {"client_id", "key"}, {"redirect_uri", "http://127.0.0.1:9/oauth/dropbox"},
                                                {"code_verifier", withVerifier}});
        return m_service->handle(token);
    };
    // The code is genuine and fresh and just the verifier is wrong, so invalid_grant must come
    // from comparing it with the challenge.
    const auto refused = exchange(authorize(), verifier + "x");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(body(refused)["error"], "invalid_grant");

    // A second sign-in, so that the result does not depend on whether the refused exchange used up
    // the first code.
    const std::string code = authorize();
    const auto granted = exchange(code, verifier);
    ASSERT_EQ(granted.status, 200);
    EXPECT_EQ(exchange(code, verifier).status, 400) << "a code is good once";

    EmulatorRequest refresh;
    refresh.method = "POST";
    refresh.path = "/api/oauth2/token";
    refresh.body = platform::net::buildQuery(
        {{"grant_type", "refresh_token"}, {"refresh_token", body(granted)["refresh_token"]}, {"client_id", "key"}});
    const json renewed = body(m_service->handle(refresh));
    m_token = renewed["access_token"];
    // The renewal brings an access token alone, so a client has to keep the refresh token it
    // already holds.
    EXPECT_FALSE(renewed.contains("refresh_token"));
    EXPECT_EQ(rpc("files/list_folder", {{"path", ""}}).status, 200);
}


// Where the emulator once spoke differently from the service and the official SDK.
TEST_F(DropboxServiceTest, AnswersAsTheServiceWhereTheOfficialClientsRelyOnIt) {
    ASSERT_EQ(upload("/Docs/a.txt", "add", "hello").status, 200);
    const std::string hash = body(rpc("files/get_metadata", {{"path", "/Docs/a.txt"}}))["content_hash"];
    ASSERT_EQ(hash.size(), 64u);
    // Like content(), but with a chosen Content-Type and a fixed one-byte body; just the status is
    // handed back.
    const auto withType = [&](const std::string& route, const std::string& arg, const std::string& type) {
        EmulatorRequest r;
        r.method = "POST";
        r.path = "/content/2/" + route;
        r.headers["Authorization"] = "Bearer " + m_token;
        r.headers["Dropbox-API-Arg"] = arg;
        r.headers["Content-Type"] = type;
        r.body = "x";
        return m_service->handle(r).status;
    };
    // Shared by the refused text/plain upload and the accepted one, which differ only in the
    // declared type.
    const std::string uploadArg = json{{"path", "/Docs/b.txt"}, {"mode", "add"}}.dump();
    struct Case {
        const char* what;
        std::function<bool()> holds;
    };
    // Each entry is a claim with a check that returns true when it holds. They run in order
    // against one account, so files and links made by an earlier check are there for the later
    // ones.
    const std::vector<Case> cases = {
        {"list_folder entries carry content_hash",
         [&] { return body(rpc("files/list_folder", {{"path", "/docs"}}))["entries"][0].value("content_hash", "") == hash; }},
        {"the download's result header carries content_hash",
         [&] {
             const auto download = content("files/download", R"({"path":"/docs/a.txt"})");
             return platform::foundation::parseJsonOrThrow(download.headers.at("Dropbox-API-Result")).value("content_hash", "") == hash;
         }},
        {"an upload declared as another type is refused",
         [&] { return withType("files/upload", uploadArg, "text/plain") == 400; }},
        {"an upload session declared as another type is refused",
         [&] { return withType("files/upload_session/start", "{}", "application/json") == 400; }},
        {"an upload of application/octet-stream is taken",
         [&] { return withType("files/upload", uploadArg, "application/octet-stream") == 200; }},
        {"a shared link's record carries the link's fields only, no content_hash",
         [&] {
             const json link = body(rpc("sharing/create_shared_link_with_settings", {{"path", "/Docs/a.txt"}}));
             return link.contains("url") && link.contains("rev") && !link.contains("content_hash") &&
                    !link.contains("path_display");
         }},
        {"append_v2 refuses a piece whose content_hash is not its own, and the session keeps what it had",
         [&] {
             const std::string session = body(content("files/upload_session/start", "{}", "ab"))["session_id"];
             const auto append = [&](const std::string& piece, const std::string& hash) {
                 return content("files/upload_session/append_v2",
                                json{{"cursor", {{"session_id", session}, {"offset", 2}}}, {"content_hash", hash}}.dump(),
                                piece);
             };
             // The hash is well formed but belongs to other bytes. The correct piece is then sent
             // at the same offset 2, which can be taken only if the refused one added nothing to
             // the "ab" already held.
             const auto refused = append("cd", pieceHash("cX"));
             const auto taken = append("cd", pieceHash("cd"));
             return refused.status == 409 &&
                    body(refused)["error_summary"].get<std::string>().starts_with("content_hash_mismatch/") &&
                    taken.status == 200;
         }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

// The official SDK sends the token request's parameters in the query of a POST with an empty body.
TEST_F(DropboxServiceTest, TokenRequestsAreReadFromTheQueryAsFromAForm) {
    // issueTokens() gives the access token first and the refresh token second. The argument is the
    // client the pair is issued for, and the request below names the same client_id.
    const auto refresh = m_service->issueTokens("key").second;
    EmulatorRequest token;
    token.method = "POST";
    token.path = "/api/oauth2/token";
    token.query = {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", "key"}};
    const auto answer = m_service->handle(token);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_FALSE(body(answer).value("access_token", "").empty());
}

}  // namespace
