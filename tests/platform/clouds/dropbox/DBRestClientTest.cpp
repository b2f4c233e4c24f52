/*
 * Runs the Dropbox client against an emulated account: listing, loading, uploading, changing
 * folders, sharing, refusals, token refresh and cancelling. A test links, puts files into the
 * account or on the device, starts its calls and runs the environment until idle, since answers
 * reach the delegate only then. It checks what the delegate recorded and, where files are moved or
 * changed, what lies on both sides afterwards. Faults wait for the next matching request, so they
 * are set just ahead of the call they are meant for. The recorded lists grow from call to call,
 * and a test clears them where it counts anew.
 */
#include "support/DropboxClientFixture.h"

#include "platform/foundation/Keychain.h"
#include "platform/net/OAuth2Session.h"

namespace {

namespace fs = std::filesystem;
using dropbox_testing::DropboxClientTest;
using dropbox_testing::RecordingDelegate;
using platform::clouds::dropbox::kDropboxKeychainItem;

// Keeps the listing's order, so comparing the result also checks how the rows are sorted.
std::vector<std::string> names(const platform::clouds::dropbox::DBMetadata& folder) {
    std::vector<std::string> out;
    for (const auto& child : folder.contents()) out.push_back(child.filename());
    return out;
}

TEST_F(DropboxClientTest, ListsEveryPageUnderTheTextItWasAskedFor) {
    link();
    // /Docs has four direct children, so at 2 a page the listing needs more than one answer. The
    // file in Sub must not show up among them.
    m_service->setPageSize(2);
    putFile("/Docs/b c.txt", "12345");
    putFile("/Docs/a.txt", "1");
    putFile("/Docs/Ünï 文.txt", "x");
    putFile("/Docs/Sub/inner.txt", "x");
    for (const char* asked : {"Docs/", "/docs", "//DOCS"}) {
        m_delegate->metadata.clear();
        m_client->loadMetadata(asked);
        EXPECT_TRUE(m_delegate->metadata.empty()) << "answers never arrive inside the call";
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->metadata.size(), 1u) << asked;
        const auto& folder = m_delegate->metadata[0];
        // The folder answers with the text it was asked by, so a caller can match answer and
        // request, while the children below carry the account's own spelling.
        EXPECT_EQ(folder.path(), asked);
        EXPECT_TRUE(folder.isDirectory());
        // Sorted without regard to case: by plain byte values "Sub" would come before "a.txt".
        EXPECT_EQ(names(folder), (std::vector<std::string>{"a.txt", "b c.txt", "Sub", "Ünï 文.txt"}));
        EXPECT_EQ(folder.contents()[1].path(), "/Docs/b c.txt");
        EXPECT_EQ(folder.contents()[1].totalBytes(), 5);
        EXPECT_FALSE(folder.contents()[1].rev().empty());
        EXPECT_TRUE(folder.contents()[2].isDirectory());
    }
}

TEST_F(DropboxClientTest, AFileAnswersWithItsOwnRecordAndAMissingPathFails) {
    link();
    putFile("/Notes.txt", "hello");
    m_client->loadMetadata("/notes.txt");
    // Started before the first call is answered. One succeeds and one fails, and the failure names
    // its path, so it cannot be taken for the other's.
    m_client->loadMetadata("/Missing");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u);
    EXPECT_FALSE(m_delegate->metadata[0].isDirectory());
    EXPECT_EQ(m_delegate->metadata[0].path(), "/notes.txt");
    EXPECT_EQ(m_delegate->metadata[0].humanReadableSize(), "5 bytes");
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    const auto& error = m_delegate->errors[0];
    EXPECT_EQ(error.code, 409);
    EXPECT_EQ(error.message, "Dropbox no longer holds it there");
    EXPECT_EQ(error.userInfo.at("path"), "/Missing");
    EXPECT_EQ(error.userInfo.at("error"), "path/not_found");
}

TEST_F(DropboxClientTest, LoadsAFileIntoPlaceWithProgress) {
    link();
    // The ten bytes come in pieces of at most 4, so the file does not arrive in one go.
    m_transport->setChunkSize(4);
    putFile("/Music/Song one.mp3", "0123456789");
    writeFile(deviceFile("song.mp3"), "old");
    m_client->loadFile("/music/song one.mp3", deviceFile("song.mp3").string());
    m_env.runUntilIdle();
    // What has the name stays: the file is kept beside it, and the answer names where it stands.
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"loadedFile " + deviceFile("song (2).mp3").string()}));
    EXPECT_EQ(readFile(deviceFile("song.mp3")), "old");
    EXPECT_EQ(readFile(deviceFile("song (2).mp3")), "0123456789");
    ASSERT_FALSE(m_delegate->loadProgress.empty());
    EXPECT_DOUBLE_EQ(m_delegate->loadProgress.back(), 1.0);
    // The last request so far is the download. It has to be looked at here, before the next call
    // adds another.
    const auto& download = m_sent->requests.back();
    EXPECT_TRUE(download.url.ends_with("/2/files/download"));
    EXPECT_FALSE(download.headers.contains("Content-Type")) << "a download sends no body, so it names no type";

    m_client->loadMetadata("/Music/Song one.mp3");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u);
    // The path given exists nowhere in the account, so the load can succeed only if the revision
    // alone finds the file.
    m_client->loadFile("/ignored when a revision is given", m_delegate->metadata[0].rev(), deviceFile("rev.mp3").string());
    m_env.runUntilIdle();
    EXPECT_EQ(readFile(deviceFile("rev.mp3")), "0123456789");
}

TEST_F(DropboxClientTest, ACutBodyFailsAndLeavesNothingAtTheTarget) {
    link();
    putFile("/big.bin", std::string(1000, 'b'));
    // The body breaks off before its 1000 bytes have come, after the client has begun to receive
    // it.
    m_emulator->faults().cutBodyNext("/files/download", 1, 300);
    m_client->loadFile("/big.bin", deviceFile("big.bin").string());
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    EXPECT_EQ(m_delegate->errors[0].userInfo.at("path"), "/big.bin");
    // The whole folder is checked and not just the target's name, so a part left under a temporary
    // name would show too.
    EXPECT_TRUE(fs::is_empty(m_env.home().documents()));
}

TEST_F(DropboxClientTest, ContentDamagedOnTheWayFailsAndLeavesNoFileAtTheTarget) {
    link();
    m_transport->setChunkSize(64);
    putFile("/photo.jpg", std::string(1000, 'p'));
    writeFile(deviceFile("photo.jpg"), "the copy already here");
    m_emulator->faults().corruptNext("/files/download", 1, 500);
    m_client->loadFile("/photo.jpg", deviceFile("photo.jpg").string());
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->errors.size(), 1u) << ::testing::PrintToString(m_delegate->events);
    EXPECT_EQ(m_delegate->events[0].rfind("loadFileFailed The downloaded file is damaged", 0), 0u) << m_delegate->events[0];
    EXPECT_EQ(readFile(deviceFile("photo.jpg")), "the copy already here") << "the damaged bytes never take its place";
    // The one entry is the copy that was there before; a leftover of the damaged load would make
    // it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_env.home().documents()), fs::directory_iterator()), 1);

    // Uploads, in one request and in a session of chunks: the damaged file goes from the account again.
    writeFile(deviceFile("up.bin"), std::string(1000, 'u'));
    // 4000 is more than the file's 1000 bytes, so it goes in one request. 400 is less, so it takes
    // a session of at least three parts. The service gets the same limit and would refuse a larger
    // body.
    for (const std::uint64_t maxSingle : {std::uint64_t{4000}, std::uint64_t{400}}) {
        m_delegate->events.clear();
        m_service->setMaxRequestBody(maxSingle);
        m_client->setMaxSingleUpload(maxSingle);
        // "/files/upload" is also how the session routes begin, so the one fault fits both rounds.
        m_emulator->faults().corruptNext("/files/upload", 1, 300);
        m_client->uploadFile("up.bin", "/Up", std::nullopt, deviceFile("up.bin").string());
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->events.size(), 1u) << maxSingle;
        EXPECT_EQ(m_delegate->events[0].rfind("uploadFailed The file arrived damaged on Dropbox", 0), 0u) << m_delegate->events[0];
        EXPECT_FALSE(fs::exists(accountFile("/Up/up.bin"))) << maxSingle;
        EXPECT_EQ(readFile(deviceFile("up.bin")), std::string(1000, 'u')) << "the source stays";
    }
    // The limits of the second round still hold, so this upload goes in chunks. It shows that the
    // check on arrival does not refuse good content and that the fault is used up.
    m_client->uploadFile("up.bin", "/Up", std::nullopt, deviceFile("up.bin").string());
    m_env.runUntilIdle();
    EXPECT_EQ(readFile(accountFile("/Up/up.bin")), std::string(1000, 'u')) << "an undamaged upload still passes";
}

// A new file the service stored with other bytes than those sent is removed again, but only as that
// version: a version another device stored over it before the removal arrived stays.
TEST_F(DropboxClientTest, ADamagedUploadIsRemovedOnlyWhileItIsTheVersionThere) {
    link();
    writeFile(deviceFile("up.bin"), std::string(1000, 'u'));
    // The other device gets a token of its own and speaks to the service directly, so its upload
    // does not pass through the client's transport or this hook.
    const std::string token = m_service->issueTokens().first;
    m_sent->beforeSend = [&](const platform::net::HttpRequest& request) {
        // Only the removal is of interest. Acting just before it is sent puts the other version in
        // place after the damage was found and before the delete arrives.
        if (request.label != "dropbox files/delete_v2 damaged upload") return;
        cloud_emulator::EmulatorRequest other;
        other.method = "POST";
        other.path = "/content/2/files/upload";
        other.headers["Authorization"] = "Bearer " + token;
        // "overwrite" puts the new content at the same path as a new version, so the delete that
        // follows no longer fits what is there.
        other.headers["Dropbox-API-Arg"] = R"({"path":"/Up/up.bin","mode":"overwrite","autorename":false})";
        other.headers["Content-Type"] = "application/octet-stream";
        other.body = "another device's version";
        // An ASSERT may be used here because the lambda returns nothing; a failure leaves the
        // lambda, not the test.
        ASSERT_EQ(m_service->handle(other).status, 200);
    };
    m_emulator->faults().corruptNext("/files/upload", 1, 300);
    m_client->uploadFile("up.bin", "/Up", std::nullopt, deviceFile("up.bin").string());
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->events.size(), 1u);
    EXPECT_EQ(m_delegate->events[0].rfind("uploadFailed The file arrived damaged on Dropbox", 0), 0u) << m_delegate->events[0];
    // The upload is still reported as failed above, though the path now holds a file: that file is
    // not the one this client sent.
    EXPECT_EQ(readFile(accountFile("/Up/up.bin")), "another device's version");
}

// The next version of a file, bound to the revision the caller saw: a damaged one fails without
// taking its place (the service refuses it, the old version stays), one bound to the current revision
// replaces it, and one bound to a revision that has moved on is refused with nothing stored beside it.
TEST_F(DropboxClientTest, AnUploadBoundToARevisionReplacesOnlyThatRevisionAndNeverRemovesTheFile) {
    link();
    putFile("/Up/kept.bin", "the old content");
    // Asks the account for the file's present revision, or returns an empty text if no answer
    // came. It clears the metadata and its listing adds to the recorded events, so events are
    // checked before it is called.
    const auto revisionNow = [&] {
        m_delegate->metadata.clear();
        m_client->loadMetadata("/Up/kept.bin");
        m_env.runUntilIdle();
        return m_delegate->metadata.empty() ? std::string() : m_delegate->metadata.back().rev();
    };
    const std::string listed = revisionNow();
    // Without this, two failed lookups would both give an empty text and compare as equal further
    // down.
    ASSERT_FALSE(listed.empty());
    writeFile(deviceFile("new.bin"), std::string(1000, 'n'));
    using OnClash = platform::clouds::dropbox::DBRestClient::OnClash;

    // Counts what lies in /Up. A conflicted copy would be a second entry, so 1 means kept.bin
    // stands alone.
    const auto entries = [&] { return std::distance(fs::directory_iterator(accountFile("/Up")), fs::directory_iterator()); };

    // Damaged on the way, at any step of the upload: the service refuses it and the old version stays.
    for (const char* step : {"/files/upload_session/start", "/files/upload_session/append"}) {
        SCOPED_TRACE(step);
        m_delegate->events.clear();
        // new.bin has 1000 bytes, so a limit of 400 sends it through a session, and both steps
        // named above take place.
        m_client->setMaxSingleUpload(400);
        m_emulator->faults().corruptNext(step, 1, 10);
        m_client->uploadFile("kept.bin", "/Up", listed, deviceFile("new.bin").string(), OnClash::Refuse);
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->events.size(), 1u);
        EXPECT_EQ(m_delegate->events[0], "uploadFailed The file arrived damaged on Dropbox and was refused: the file there is as it was");
        EXPECT_EQ(readFile(accountFile("/Up/kept.bin")), "the old content") << "the damaged next version took the file's place";
        // The content alone would not show a file replaced and put back; an unchanged revision
        // does.
        EXPECT_EQ(revisionNow(), listed);
        EXPECT_EQ(entries(), 1);
    }
    // Back to the client's own limit, so the lowered one does not reach the uploads below.
    m_client->setMaxSingleUpload(platform::clouds::dropbox::DBRestClient::kMaxSingleUpload);

    // `listed` is still the current revision, as the two damaged uploads changed nothing. This one
    // replaces the file, which makes `listed` out of date for the last part.
    m_client->uploadFile("kept.bin", "/Up", listed, deviceFile("new.bin").string(), OnClash::Refuse);
    m_env.runUntilIdle();
    EXPECT_EQ(readFile(accountFile("/Up/kept.bin")), std::string(1000, 'n'));
    EXPECT_EQ(entries(), 1);

    // Bound to a revision that has moved on: refused, with nothing stored beside the file.
    m_delegate->events.clear();
    m_delegate->errors.clear();
    writeFile(deviceFile("newer.bin"), std::string(1000, 'm'));
    // The same revision as before, which the upload above has replaced. With OnClash::Refuse the
    // client must report the clash and not store the file under another name.
    m_client->uploadFile("kept.bin", "/Up", listed, deviceFile("newer.bin").string(), OnClash::Refuse);
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->events.size(), 1u);
    EXPECT_EQ(m_delegate->events[0], "uploadFailed Dropbox already holds an item of that name there");
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    // Only the beginning is compared, as further tags may follow and say what stood in the way.
    EXPECT_EQ(m_delegate->errors.back().userInfo.at("error").rfind("path/conflict", 0), 0u);
    EXPECT_EQ(entries(), 1) << "a conflicted copy was stored";
    EXPECT_EQ(readFile(accountFile("/Up/kept.bin")), std::string(1000, 'n'));
}

TEST_F(DropboxClientTest, ACancelledLoadGetsNoAnswerAndLeavesNothing) {
    link();
    // 4096 bytes in pieces of 16 make 256 of them, so the first progress report comes long before
    // the end and the cancel meets a running load.
    m_transport->setChunkSize(16);
    putFile("/movie.mov", std::string(4096, 'm'));
    m_client->loadFile("movie.mov", deviceFile("movie.mov").string());
    // The same file under another spelling: "/movie.mov" must survive a cancel of "movie.mov", so
    // loads are matched by the text given and not by the file they mean.
    m_client->loadFile("/movie.mov", deviceFile("other.mov").string());
    // This runs at reports of both loads, so the cancel is repeated after its load is gone, and
    // that must do nothing.
    m_delegate->onProgress = [this] { m_client->cancelFileLoad("movie.mov"); };
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"loadedFile " + deviceFile("other.mov").string()}))
        << "only the load started with exactly that text is cancelled";
    EXPECT_FALSE(fs::exists(deviceFile("movie.mov")));
    // The one file is other.mov; a part of the cancelled load would be a second.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_env.home().documents()), fs::directory_iterator()), 1);
}

// Three uploads to one name. The first stores a.txt. The second gives no revision, so "second"
// goes beside it as "a (2).txt". The third names the first one's revision, which is still current
// because the second did not touch a.txt, and replaces it.
TEST_F(DropboxClientTest, UploadsNeverOverwriteBlindly) {
    link();
    writeFile(deviceFile("a.txt"), "first");
    m_client->uploadFile("a.txt", "/Docs", std::nullopt, deviceFile("a.txt").string());
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u) << ::testing::PrintToString(m_delegate->events);
    const std::string rev = m_delegate->metadata[0].rev();

    writeFile(deviceFile("a.txt"), "second");
    m_client->uploadFile("a.txt", "/docs", std::nullopt, deviceFile("a.txt").string());
    m_env.runUntilIdle();
    writeFile(deviceFile("a.txt"), "third");
    // The extra slashes are deliberate: name and folder are joined to "/Docs/a.txt", as the third
    // event shows.
    m_client->uploadFile("/a.txt", "/Docs/", rev, deviceFile("a.txt").string());
    m_env.runUntilIdle();

    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"uploadedFile /Docs/a.txt as /Docs/a.txt",
                                                             "uploadedFile /docs/a.txt as /Docs/a (2).txt",
                                                             "uploadedFile /Docs/a.txt as /Docs/a.txt"}));
    EXPECT_EQ(readFile(accountFile("/Docs/a.txt")), "third");
    EXPECT_EQ(readFile(accountFile("/Docs/a (2).txt")), "second");
    ASSERT_FALSE(m_delegate->uploadProgress.empty());
    EXPECT_DOUBLE_EQ(m_delegate->uploadProgress.back(), 1.0);
}

TEST_F(DropboxClientTest, LargeFilesGoUpInASessionOfChunks) {
    link();
    // The service refuses bodies above 4 bytes, so the 11 bytes need at least three parts, and a
    // client that ignored its own limit would fail. /Deep/Er does not exist beforehand; the upload
    // brings it about.
    m_service->setMaxRequestBody(4);
    m_client->setMaxSingleUpload(4);
    writeFile(deviceFile("big.bin"), "abcdefghijk");
    m_client->uploadFile("big.bin", "/Deep/Er", std::nullopt, deviceFile("big.bin").string());
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"uploadedFile /Deep/Er/big.bin as /Deep/Er/big.bin"}));
    EXPECT_EQ(readFile(accountFile("/Deep/Er/big.bin")), "abcdefghijk");
    // Progress counts over the whole file: it may stand still but must not fall back when a new
    // chunk begins.
    EXPECT_TRUE(std::is_sorted(m_delegate->uploadProgress.begin(), m_delegate->uploadProgress.end()));
}

TEST_F(DropboxClientTest, AnUnreadableSourceFailsOnTheNextTurn) {
    link();
    m_client->uploadFile("none.txt", "/", std::nullopt, deviceFile("none.txt").string());
    // A failure that concerns only the device is held back until the call has returned, like an
    // answer from the account.
    EXPECT_TRUE(m_delegate->events.empty());
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    EXPECT_EQ(m_delegate->errors[0].userInfo.at("sourcePath"), deviceFile("none.txt").string());
}

TEST_F(DropboxClientTest, CancelFileUploadMatchesDevicePathOrDestination) {
    link();
    writeFile(deviceFile("one.txt"), "1");
    writeFile(deviceFile("two.txt"), "2");
    writeFile(deviceFile("three.txt"), "3");
    m_client->uploadFile("one.txt", "/Up", std::nullopt, deviceFile("one.txt").string());
    m_client->uploadFile("two.txt", "/Other", std::nullopt, deviceFile("two.txt").string());
    m_client->uploadFile("three.txt", "/Third", std::nullopt, deviceFile("three.txt").string());
    // Cancelled before the environment has run, so no upload is answered yet. The first cancel
    // matches the device path, the second the destination folder as it was passed, and the third
    // matches nothing and must leave three.txt alone.
    m_client->cancelFileUpload(deviceFile("one.txt").string());
    m_client->cancelFileUpload("/Other");
    m_client->cancelFileUpload("/nothing/here");
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"uploadedFile /Third/three.txt as /Third/three.txt"}));
    EXPECT_FALSE(fs::exists(accountFile("/Up/one.txt")));
    EXPECT_FALSE(fs::exists(accountFile("/Other/two.txt")));
}

TEST_F(DropboxClientTest, FolderOperationsReachTheAccount) {
    link();
    putFile("/Docs/a.txt", "A");
    m_client->createFolder("New");
    // /New has to exist before the next calls: one clashes with it and the other copies into it.
    // The later runs separate the steps for the same reason.
    m_env.runUntilIdle();
    // Differs from "New" in case and in the leading slash, yet it is the same folder, so it
    // clashes.
    m_client->createFolder("/new");
    m_client->copyPath("Docs/a.txt", "/New/b.txt");
    m_env.runUntilIdle();
    m_client->movePath("/Docs", "/New/Docs");
    m_env.runUntilIdle();
    m_client->deletePath("/New/b.txt/");
    m_env.runUntilIdle();
    // /Docs was moved away above, so the failure also shows that the move left nothing behind.
    m_client->movePath("/Docs", "/Elsewhere");
    m_env.runUntilIdle();

    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"createdFolder /New",
                                                             "createFolderFailed Dropbox already holds an item of that name there",
                                                             "copied Docs/a.txt -> /New/b.txt",
                                                             "moved /Docs -> /New/Docs",
                                                             "deletedPath /New/b.txt/",
                                                             "moveFailed Dropbox no longer holds it there"}));
    EXPECT_EQ(readFile(accountFile("/New/Docs/a.txt")), "A");
    EXPECT_FALSE(fs::exists(accountFile("/New/b.txt")));
}

// A delete by id takes the item wherever it went, never what took its path; what is not an id is
// refused without a request (sent as a path, "" would be the whole account).
TEST_F(DropboxClientTest, ADeleteByIdTakesTheItemNotItsPath) {
    link();
    putFile("/Docs/a.txt", "A");
    // The id is read before the move, while the item can still be found under its first path.
    m_client->loadItemMetadata("/Docs");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u);
    const std::string id = m_delegate->metadata[0].id();
    m_client->movePath("/Docs", "/Moved");
    m_env.runUntilIdle();
    // A new folder takes the old path. A delete that went by the path would remove this one and
    // leave /Moved standing.
    m_client->createFolder("/Docs");
    m_env.runUntilIdle();
    m_client->deleteItemWithId(id);
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events.back(), "deletedPath " + id);
    EXPECT_FALSE(fs::exists(accountFile("/Moved")));
    EXPECT_TRUE(fs::is_directory(accountFile("/Docs")));

    for (const std::string notAnId : {"", "id:", "/Docs", "Docs"}) {
        // The count is taken before the call, so an equal count afterwards shows that no request
        // was sent. "/Docs" is a folder that exists, so if it were let through as a path there
        // would be real damage, which the last check would show.
        const std::size_t sent = m_sent->requests.size();
        m_client->deleteItemWithId(notAnId);
        m_env.runUntilIdle();
        EXPECT_EQ(m_delegate->events.back(), "deleteFailed \"" + notAnId + "\" is not a Dropbox item id.") << notAnId;
        EXPECT_EQ(m_sent->requests.size(), sent) << notAnId;
    }
    EXPECT_TRUE(fs::is_directory(accountFile("/Docs")));
}

TEST_F(DropboxClientTest, ASecondShareAnswersWithTheExistingLink) {
    link();
    putFile("/s.pdf", "pdf");
    m_client->loadSharableLinkForFile("/s.pdf");
    m_env.runUntilIdle();
    // Asked without the slash: it is the same file, so the link must be the same, while the answer
    // repeats the text of each request.
    m_client->loadSharableLinkForFile("s.pdf");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->events, (std::vector<std::string>{"link /s.pdf", "link s.pdf"}));
    EXPECT_EQ(m_delegate->links[0], m_delegate->links[1]);
    EXPECT_TRUE(m_delegate->links[0].starts_with("http://emulator.invalid/dropbox/www/scl/fi/"));
}

// Dropbox's refusal reaches the person as its reason in words, from the answer's chain of tags (its
// summary is for logs, and stays in the error's record for them); a reason not known is still named.
TEST_F(DropboxClientTest, ARefusalIsToldInWordsAndItsTagsAreKept) {
    link();
    // `body` is sent as the answer, `words` is what the person reads, and `tags` is the chain of
    // ".tag" values joined by slashes. The next link may sit under a key other than the tag's
    // name: "path", then "reason" holding "insufficient_space", gives "path/insufficient_space".
    // An unknown chain is quoted in the message. The last summary is not made of tags, so nothing
    // of it is shown.
    const struct {
        std::string body;
        std::string words;
        std::string tags;
    } cases[] = {
        {R"({"error_summary": "to/no_write_permission/..", "error": {".tag": "to", "to": {".tag": "no_write_permission"}}})",
         "Dropbox does not let this account change that folder", "to/no_write_permission"},
        {R"({"error_summary": "path/insufficient_space/...", "error": {".tag": "path", "reason": {".tag": "insufficient_space"}}})",
         "Dropbox has no space left in this account", "path/insufficient_space"},
        {R"({"error_summary": "path/conflict/file/.", "error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "file"}}}})",
         "Dropbox already holds an item of that name there", "path/conflict/file"},
        {R"({"error_summary": "path/disallowed_name/", "error": {".tag": "path", "path": {".tag": "disallowed_name"}}})",
         "Dropbox does not allow that name", "path/disallowed_name"},
        {R"({"error_summary": "to/some_later_reason/..", "error": {".tag": "to", "to": {".tag": "some_later_reason"}}})",
         "Dropbox refused it (its reason: \"to/some_later_reason\")", "to/some_later_reason"},
        // No tags of the answer's own: the summary spells them.
        {R"({"error_summary": "too_many_write_operations/..", "error": {"reason": {".tag": "too_many_write_operations"}}})",
         "Dropbox is busy with other changes to this account; try again shortly", ""},
        {R"({"error_summary": "<b>no</b>"})", "Dropbox refused it", ""},
    };
    for (const auto& c : cases) {
        m_delegate->errors.clear();
        // The refusals are served to a plain listing, including those that concern writing, as the
        // words depend on the answer and not on the call that met it.
        m_emulator->faults().failNext("/files/list_folder", 1, 409, std::nullopt, c.body);
        m_client->loadMetadata("/");
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->errors.size(), 1u) << c.body;
        const auto& error = m_delegate->errors[0];
        EXPECT_EQ(error.message, c.words) << c.body;
        // The entry may be missing, and the comparison below takes that as an empty chain.
        const auto tags = error.userInfo.find("error");
        EXPECT_EQ(tags == error.userInfo.end() ? "" : tags->second, c.tags) << c.body;
    }
}

TEST_F(DropboxClientTest, ThrottledRequestWaitsForRetryAfter) {
    link();
    m_emulator->faults().failNext("/files/list_folder", 1, 429, "3");
    m_client->loadMetadata("/");
    // Makes the first attempt, which is refused. The wait of 3 seconds then runs on the test's
    // clock: at 2.9 nothing has come, and at 3.1 the second attempt has passed, as only one
    // failure was set.
    m_env.runUntilIdle();
    m_env.advanceBy(2.9);
    EXPECT_TRUE(m_delegate->events.empty());
    m_env.advanceBy(0.2);
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"loadedMetadata /"}));
}

TEST_F(DropboxClientTest, AnExpiredTokenIsRefreshedAndTheRequestReplayed) {
    link();
    // Read before the tokens expire, to compare with what the keychain holds after the listing. A
    // different access token there shows that the refresh was stored and not just used for the one
    // request.
    const auto before = platform::foundation::Keychain::shared().item(kDropboxKeychainItem);
    m_service->expireAccessTokens();
    m_client->loadMetadata("");
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"loadedMetadata "}));
    const auto after = platform::foundation::Keychain::shared().item(kDropboxKeychainItem);
    ASSERT_TRUE(before && after);
    EXPECT_NE(platform::net::TokenSet::deserialize(*before)->accessToken,
              platform::net::TokenSet::deserialize(*after)->accessToken);
}

TEST_F(DropboxClientTest, WithoutALinkRequestsFail) {
    // There is no link() in this test. The call still returns normally, and the failure comes
    // through the delegate with the path asked for.
    m_client->loadMetadata("/");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    EXPECT_EQ(m_delegate->errors[0].userInfo.at("path"), "/");
}

TEST_F(DropboxClientTest, ARequestKeepsItsDelegateUntilAnswered) {
    link();
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> watch = delegate;
    m_client->setDelegate(delegate);
    m_client->loadMetadata("/");
    delegate.reset();
    // The test has let go of its pointer, so the waiting request must be what keeps the delegate
    // alive. That it is gone after the answer shows that the client itself holds no owning
    // pointer.
    ASSERT_FALSE(watch.expired());
    m_env.runUntilIdle();
    EXPECT_TRUE(watch.expired()) << "released once answered";
}

TEST_F(DropboxClientTest, CancelAllRequestsSilencesEveryAnswer) {
    link();
    putFile("/f.txt", "f");
    m_client->loadMetadata("/");
    m_client->loadFile("/f.txt", deviceFile("f.txt").string());
    m_client->createFolder("/X");
    // Cancels a listing, a load and a folder creation before any of them is answered. None may
    // report, not even as a failure, and the count of open requests must return to 0.
    m_client->cancelAllRequests();
    m_env.runUntilIdle();
    EXPECT_TRUE(m_delegate->events.empty());
    EXPECT_EQ(m_client->requestCount(), 0u);
    EXPECT_FALSE(fs::exists(deviceFile("f.txt")));
}

}  // namespace
