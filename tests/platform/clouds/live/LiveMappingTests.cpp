/*
 * Checks the translation layer that lets callers speak the old Live REST dialect while Microsoft
 * Graph answers. Live paths and bodies go into the graphCallFor functions, which return either a
 * GraphCall (method, escaped path, JSON body, expected answer shape) or an error in the Live
 * domain. The other tests follow the remaining directions: Live scopes out to Graph scopes, and
 * Graph drive items, timestamps and errors back into Live records and codes. The tests run on
 * literal tables and make no network request, so a failing row names a broken mapping rule.
 */
#include <gtest/gtest.h>

#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveRecords.h"
#include "platform/clouds/live/LiveScopes.h"

namespace {

using namespace platform::clouds::live;
using nlohmann::json;

// Rows are translated while the table is being built, so the loop only compares finished results.
// Expected calls are aggregates, which makes their field order matter: method, path, body, shape.
TEST(LiveGraphMappingTest, MapsEveryLiveRequestOntoItsGraphCall) {
    struct Case {
        const char* what;
        platform::foundation::Result<GraphCall> call;
        GraphCall expected;
    };
    // Item ids are percent-encoded in paths but stay raw in JSON: moving ABC!12 to F!1 patches
    // /me/drive/items/ABC%2112 with the parent id "F!1". A leading slash on the Live path changes
    // nothing, and the alias me/skydrive becomes /me/drive/root. Paths of the form
    // drives/d9/items/... keep their own drive instead of falling back to /me/drive. The Live verb
    // is not always the Graph verb: reading a shared link is a GET in Live but a createLink POST
    // in Graph, and a rename turns PUT into PATCH. The drive id given to a copy applies only when
    // the destination names no drive: F!1 gets "abc", drives/d9/items/D9!4 gets "d9".
    const std::vector<Case> cases = {
        {"root", graphCallForGet("me/skydrive"), {"GET", "/me/drive/root", nullptr, LiveAnswerShape::Item}},
        {"root listing", graphCallForGet("me/skydrive/files"),
         {"GET", "/me/drive/root/children", nullptr, LiveAnswerShape::Listing}},
        {"folder listing", graphCallForGet("/ABC!12/files"),
         {"GET", "/me/drive/items/ABC%2112/children", nullptr, LiveAnswerShape::Listing}},
        {"item", graphCallForGet("ABC!12"), {"GET", "/me/drive/items/ABC%2112", nullptr, LiveAnswerShape::Item}},
        {"read link", graphCallForGet("ABC!12/shared_read_link"),
         {"POST", "/me/drive/items/ABC%2112/createLink", {{"type", "view"}, {"scope", "anonymous"}},
          LiveAnswerShape::Link}},
        {"edit link", graphCallForGet("ABC!12/shared_edit_link"),
         {"POST", "/me/drive/items/ABC%2112/createLink", {{"type", "edit"}, {"scope", "anonymous"}},
          LiveAnswerShape::Link}},
        {"download", graphCallForDownload("ABC!12/content"),
         {"GET", "/me/drive/items/ABC%2112/content", nullptr, LiveAnswerShape::Content}},
        {"new folder in root", graphCallForPost("me/skydrive", {{"name", "New"}, {"description", "New Folder"}, {"type", "folder"}}),
         {"POST", "/me/drive/root/children",
          {{"name", "New"}, {"folder", json::object()}, {"@microsoft.graph.conflictBehavior", "fail"}},
          LiveAnswerShape::Item}},
        {"new folder", graphCallForPost("F!1", {{"name", "Sub"}, {"type", "folder"}}),
         {"POST", "/me/drive/items/F%211/children",
          {{"name", "Sub"}, {"folder", json::object()}, {"@microsoft.graph.conflictBehavior", "fail"}},
          LiveAnswerShape::Item}},
        {"rename", graphCallForPut("ABC!12", {{"name", "b.txt"}}),
         {"PATCH", "/me/drive/items/ABC%2112", {{"name", "b.txt"}}, LiveAnswerShape::Item}},
        {"move", graphCallForMove("ABC!12", "F!1"),
         {"PATCH", "/me/drive/items/ABC%2112", {{"parentReference", {{"id", "F!1"}}}}, LiveAnswerShape::Item}},
        {"copy", graphCallForCopy("ABC!12", "F!1", "abc"),
         {"POST", "/me/drive/items/ABC%2112/copy", {{"parentReference", {{"driveId", "abc"}, {"id", "F!1"}}}},
          LiveAnswerShape::CopyJob}},
        {"shared folder listing", graphCallForGet("drives/d9/items/D9!4/files"),
         {"GET", "/drives/d9/items/D9%214/children", nullptr, LiveAnswerShape::Listing}},
        {"shared item", graphCallForGet("/drives/d9/items/D9!5"), {"GET", "/drives/d9/items/D9%215", nullptr, LiveAnswerShape::Item}},
        {"shared download", graphCallForDownload("drives/d9/items/D9!5/content"),
         {"GET", "/drives/d9/items/D9%215/content", nullptr, LiveAnswerShape::Content}},
        {"shared rename", graphCallForPut("drives/d9/items/D9!5", {{"name", "b.txt"}}),
         {"PATCH", "/drives/d9/items/D9%215", {{"name", "b.txt"}}, LiveAnswerShape::Item}},
        {"shared delete", graphCallForDelete("drives/d9/items/D9!5"),
         {"DELETE", "/drives/d9/items/D9%215", nullptr, LiveAnswerShape::Empty}},
        {"copy into a shared folder", graphCallForCopy("ABC!12", "drives/d9/items/D9!4", "abc"),
         {"POST", "/me/drive/items/ABC%2112/copy", {{"parentReference", {{"driveId", "d9"}, {"id", "D9!4"}}}},
          LiveAnswerShape::CopyJob}},
        {"upload into a shared folder", graphCallForUpload("drives/d9/items/D9!4", "a.txt", LiveOverwriteOption::Rename),
         {"PUT", "/drives/d9/items/D9%214:/a.txt:/content?%40microsoft.graph.conflictBehavior=rename", nullptr,
          LiveAnswerShape::Item}},
        {"delete", graphCallForDelete("ABC!12"), {"DELETE", "/me/drive/items/ABC%2112", nullptr, LiveAnswerShape::Empty}},
        {"upload, new name on a clash", graphCallForUpload("F!1", "My file é.txt", LiveOverwriteOption::Rename),
         {"PUT", "/me/drive/items/F%211:/My%20file%20%C3%A9.txt:/content?%40microsoft.graph.conflictBehavior=rename",
          nullptr, LiveAnswerShape::Item}},
        {"upload to root, overwriting", graphCallForUpload("me/skydrive", "a.txt", LiveOverwriteOption::Overwrite),
         {"PUT", "/me/drive/root:/a.txt:/content?%40microsoft.graph.conflictBehavior=replace", nullptr,
          LiveAnswerShape::Item}},
        {"large upload", graphCallForUploadSession("F!1", "big.iso", LiveOverwriteOption::Rename),
         {"POST", "/me/drive/items/F%211:/big.iso:/createUploadSession",
          {{"item", {{"@microsoft.graph.conflictBehavior", "rename"}}}}, LiveAnswerShape::Item}},
    };
    // The conflict rule travels in two forms. A plain upload carries it in the query, where the @
    // must be written %40, while an upload session and a new folder carry it in the JSON body with
    // the @ unescaped. Rename and Overwrite become "rename" and "replace"; a new folder uses
    // "fail", so a name clash is reported instead of producing a second folder.
    for (const Case& c : cases) {
        // This has to come before the value() calls, since a refused request holds an error and no
        // GraphCall. A failure here leaves the test at once, so later rows go unchecked; the
        // EXPECT lines below let the loop carry on.
        ASSERT_TRUE(c.call.ok()) << c.what << ": " << c.call.error().message;
        EXPECT_EQ(c.call.value().method, c.expected.method) << c.what;
        EXPECT_EQ(c.call.value().path, c.expected.path) << c.what;
        // Bodies are compared as JSON values, so key order is irrelevant but extra keys are not:
        // the description sent with the "New" folder must be dropped. A nullptr in the table means
        // JSON null, a call without a body, which differs from an empty object.
        EXPECT_EQ(c.call.value().body, c.expected.body) << c.what;
        EXPECT_EQ(c.call.value().shape, c.expected.shape) << c.what;
    }
}

// Requests the mapping must turn down before anything is sent. The root can be neither renamed nor
// deleted, only folders can be created by a post, and a move needs a real item id as its
// destination, because that id goes straight into parentReference where the alias me/skydrive
// would mean nothing. A download path must end in /content; the bare item id is refused.
TEST(LiveGraphMappingTest, RefusesRequestsThatHaveNoGraphCounterpart) {
    const std::vector<std::pair<const char*, platform::foundation::Result<GraphCall>>> cases = {
        {"empty get", graphCallForGet("")},
        {"unknown verb", graphCallForGet("ABC!12/comments")},
        {"post without a name", graphCallForPost("me/skydrive", {{"type", "folder"}})},
        {"post of a non-folder", graphCallForPost("me/skydrive", {{"name", "x"}, {"type", "album"}})},
        {"rename the root", graphCallForPut("me/skydrive", {{"name", "x"}})},
        {"delete the root", graphCallForDelete("me/skydrive")},
        {"move by alias", graphCallForMove("ABC!12", "me/skydrive")},
        {"download without content", graphCallForDownload("ABC!12")},
    };
    for (const auto& [what, call] : cases) {
        ASSERT_FALSE(call.ok()) << what;
        // The domain shows that the refusal came from the Live layer, so callers can handle it
        // like other Live errors.
        EXPECT_EQ(call.error().domain, kLiveErrorDomain) << what;
    }
}

// The results are compared as ordered vectors, so the file scope has to come before
// offline_access.
TEST(LiveScopesTest, MapsLiveScopesOntoGraphScopes) {
    struct Case {
        std::string live;
        std::vector<std::string> graph;
    };
    // Read and update together collapse into the single wider scope Files.ReadWrite.All. Spaces,
    // tabs and newlines all separate scopes, and a trailing newline adds nothing to the result.
    // Scopes without a Graph equivalent, such as wl.basic, vanish without an error, so a list made
    // only of those yields an empty vector.
    const std::vector<Case> cases = {
        {"wl.signin wl.basic wl.skydrive_update", {"Files.ReadWrite.All", "offline_access"}},
        {"wl.signin\nwl.basic\twl.skydrive_update\n", {"Files.ReadWrite.All", "offline_access"}},
        {"wl.skydrive", {"Files.Read.All"}},
        {"wl.skydrive wl.skydrive_update wl.offline_access", {"Files.ReadWrite.All", "offline_access"}},
        {"wl.basic wl.unknown", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(graphScopesFor(splitLiveScopes(c.live)), c.graph) << c.live;

    // Coverage follows meaning, not literal membership: the granted list never names wl.skydrive,
    // yet wl.skydrive_update includes reading. The reverse must fail, or a read-only grant would
    // pass for permission to write.
    const auto granted = splitLiveScopes("wl.signin wl.basic wl.skydrive_update");
    EXPECT_TRUE(liveScopesCover(granted, splitLiveScopes("wl.skydrive wl.signin")));
    EXPECT_FALSE(liveScopesCover(splitLiveScopes("wl.skydrive"), splitLiveScopes("wl.skydrive_update")));
}

TEST(LiveRecordsTest, TurnsDriveItemsIntoLiveRecords) {
    struct Case {
        json item;
        std::string type;
    };
    // The type comes from which facets an item carries, and the more specific facet wins: a folder
    // with an album bundle is an "album", a file with either an image or a photo facet is a
    // "photo". A package such as a OneNote notebook is presented as a folder. These items have no
    // id, name or dates, so the conversion must also cope with absent fields.
    const std::vector<Case> cases = {
        {{{"folder", {{"childCount", 2}}}}, "folder"},
        {{{"folder", {{"childCount", 2}}}, {"bundle", {{"album", json::object()}}}}, "album"},
        {{{"package", {{"type", "oneNote"}}}}, "folder"},
        {{{"file", json::object()}, {"image", json::object()}}, "photo"},
        {{{"file", json::object()}, {"photo", json::object()}}, "photo"},
        {{{"file", json::object()}, {"video", json::object()}}, "video"},
        {{{"file", json::object()}, {"audio", json::object()}}, "audio"},
        {{{"file", json::object()}}, "file"},
    };
    for (const Case& c : cases) EXPECT_EQ(liveRecordFromDriveItem(c.item)["type"], c.type) << c.item.dump();

    // The size is above 4,294,967,295, so it would be damaged by any 32-bit step on the way. Both
    // dates must come out in UTC with a +0000 suffix: 12:00:00+02:00 becomes 10:00:00, and
    // 10:20:30.57 loses its fraction without rounding up to 31 seconds.
    const json record = liveRecordFromDriveItem({{"id", "A!7"},
                                                 {"name", "Résumé 2013.pdf"},
                                                 {"size", 5000000000LL},
                                                 {"lastModifiedDateTime", "2013-04-05T10:20:30.57Z"},
                                                 {"createdDateTime", "2013-04-05T12:00:00+02:00"},
                                                 {"parentReference", {{"id", "P!1"}}},
                                                 {"file", {{"mimeType", "application/pdf"}}}});
    EXPECT_EQ(record["id"], "A!7");
    EXPECT_EQ(record["name"], "Résumé 2013.pdf");
    EXPECT_EQ(record["size"].get<std::int64_t>(), 5000000000LL);
    EXPECT_EQ(record["updated_time"], "2013-04-05T10:20:30+0000");
    EXPECT_EQ(record["created_time"], "2013-04-05T10:00:00+0000");
    EXPECT_EQ(record["parent_id"], "P!1");
    // Text that is no timestamp gives an empty string, not an error.
    EXPECT_EQ(liveTimestamp("yesterday"), "");
}

TEST(LiveRecordsTest, MapsGraphErrorsOntoLiveCodes) {
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    // A recognised inner code decides over the outer one: status 400 with invalidRequest outside
    // and nameAlreadyExists inside is reported as resource_already_exists. Both spellings,
    // innerError and innererror, must be read. Codes without a Live counterpart and bodies that
    // are not JSON fall back to request_failed.
    const std::vector<Case> cases = {
        {409, R"({"error":{"code":"nameAlreadyExists","message":"taken"}})", "resource_already_exists"},
        {404, R"({"error":{"code":"itemNotFound","message":"gone"}})", "resource_not_found"},
        {400, R"({"error":{"code":"invalidRequest","message":"m","innerError":{"code":"nameAlreadyExists"}}})",
         "resource_already_exists"},
        {404, R"({"error":{"code":"x","innererror":{"code":"itemNotFound"}}})", "resource_not_found"},
        {401, R"({"error":{"code":"InvalidAuthenticationToken","message":"expired"}})", "request_token_expired"},
        {429, R"({"error":{"code":"activityLimitReached","innerError":{"code":"throttledRequest"}}})", "request_failed"},
        {500, "not json", "request_failed"},
    };
    for (const Case& c : cases) {
        const LiveError error = liveErrorFromGraphAnswer(c.status, c.body);
        EXPECT_EQ(error.code(), c.code) << c.body;
        // Two codes live side by side: code() is the Live string, while error.code keeps the HTTP
        // status, so 409 and 404 stay distinguishable from it.
        EXPECT_EQ(error.error.code, c.status);
        // Some rows have no message and one has no JSON at all, so the description needs a
        // fallback text.
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

}  // namespace
