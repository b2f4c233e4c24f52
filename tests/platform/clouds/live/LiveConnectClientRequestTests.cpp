/*
 * Runs the Live client against an emulated drive service and checks both what its delegates are
 * told and what the drive then holds. A test seeds the drive through m_graph, arms any fault on
 * m_emulator, starts calls on m_client with a recorder as delegate, and then drives m_env so that
 * requests, retries and timers take place. Faults must be armed before the loop runs, since calls
 * are carried out there, and recorders are read only afterwards. Time is virtual, so waits of many
 * seconds cost none and can be checked to a tenth of a second.
 */
#include "LiveClientFixture.h"

#include <fstream>

#include "cloud-emulator/FaultInjector.h"
#include "platform/foundation/Keychain.h"

namespace live_testing {
namespace {

using nlohmann::json;

// Adds a client and a few helpers to the shared fixture. Googletest builds a new instance for each
// test, so m_client and the recorders of one test are not those of another.
class LiveRequestTest : public LiveClientTest {
protected:
    // The base fixture is fully constructed before this initialiser runs, which is what lets
    // signedInClient() be called here.
    LiveRequestTest() : m_client(signedInClient()) {}

    std::shared_ptr<OperationRecorder> recorder() { return std::make_shared<OperationRecorder>(); }

    // Lets retry back-offs, copy monitors and session waits run their course on the virtual clock.
    void settle(const std::shared_ptr<OperationRecorder>& operation) {
        // Work that is ready runs first, then the clock moves in one-second steps until the
        // recorder has an answer, for at most 120 steps. It returns silently when no answer came,
        // so callers must still assert success or failure. With a single step of 120 seconds the
        // loop could not stop soon after the answer.
        m_env.runUntilIdle();
        for (int second = 0; second < 120 && !operation->answered(); ++second) m_env.advanceBy(1.0);
    }

    std::filesystem::path patternFile(const std::string& name, std::uint64_t size) {
        const auto path = m_env.root() / name;
        std::ofstream out(path, std::ios::binary);
        // The i / 4093 term shifts the pattern by one letter every 4093 bytes, so blocks at
        // different offsets differ and a piece stored twice or at the wrong place shows up in a
        // comparison. Byte 0 is 'a' and byte 1 is 'h'; byte 4093 gives (28651 + 1) % 26 = 0, again
        // 'a', where the plain i * 7 would give 25, 'z'.
        for (std::uint64_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + (i * 7 + i / 4093) % 26));
        return path;
    }

    static std::string contentOfFile(const std::filesystem::path& path) {
        // Binary mode and stream-buffer iterators keep every byte, whitespace and line ends
        // included. A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<LiveConnectClient> m_client;
};

TEST_F(LiveRequestTest, ListsTheRootAcrossPagesAsLiveRecords) {
    // The root gets four entries below, so at two per page the listing cannot fit in one page, and
    // the client has to join the pages into one answer.
    m_graph->setDefaultPageSize(2);
    const std::string album = m_graph->addFolder(root(), "Photos 2013").value();
    ASSERT_TRUE(m_graph->markAsAlbum(album));
    const std::string folder = m_graph->addFolder(root(), "Ünïcode folder").value();
    // These five bytes are what the listing must later report as the size of the folder itself.
    ASSERT_TRUE(m_graph->addFile(folder, "inner.txt", "12345"));
    ASSERT_TRUE(m_graph->addFile(root(), "a b.txt", "hello"));
    ASSERT_TRUE(m_graph->addFile(root(), "pic.JPG", "jpegbytes"));

    auto delegate = recorder();
    auto operation = m_client->getWithPath("me/skydrive/files", delegate, "load-folder-content");
    // Starting a call must not answer it on the spot: the delegate hears nothing until the loop
    // runs.
    EXPECT_FALSE(delegate->answered());
    m_env.runUntilIdle();
    ASSERT_TRUE(delegate->succeeded) << (delegate->failed ? delegate->failed->localizedDescription() : "");
    EXPECT_EQ(delegate->succeeded->userState, "load-folder-content");
    const std::vector<LiveListedItem>& data = delegate->succeeded->items;
    struct Expected {
        std::string name, type;
        std::int64_t size;
    };
    // The order is part of the check, because entries are compared by index. It follows the names
    // without regard to case ("a b", "Photos", "pic", "Ünïcode") and not the order of creation
    // above. The empty album has size 0, the folder has the 5 bytes of inner.txt, and the
    // upper-case JPG extension still yields a photo.
    const std::vector<Expected> expected = {
        {"a b.txt", "file", 5}, {"Photos 2013", "album", 0}, {"pic.JPG", "photo", 9}, {"Ünïcode folder", "folder", 5}};
    ASSERT_EQ(data.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(data[i].name, expected[i].name);
        EXPECT_EQ(data[i].typeName(), expected[i].type) << expected[i].name;
        EXPECT_EQ(data[i].size, expected[i].size) << expected[i].name;
        // value_or("") turns a name unknown to the drive into a plain mismatch rather than an
        // exception.
        EXPECT_EQ(data[i].id, m_graph->childId(root(), expected[i].name).value_or("")) << expected[i].name;
        EXPECT_EQ(data[i].etag, m_graph->eTagOf(data[i].id)) << expected[i].name;
        // The time is compared as a fixed string, so the items have to be stamped from a clock
        // that does not follow real time. The offset is written +0000, without a colon.
        EXPECT_EQ(data[i].updatedTime(), "2026-01-01T00:00:00+0000");
    }

    auto inner = recorder();
    // An item id followed by "/files" lists that folder, just as "me/skydrive/files" lists the
    // root.
    m_client->getWithPath(folder + "/files", inner, "load-folder-content");
    m_env.runUntilIdle();
    ASSERT_TRUE(inner->succeeded);
    ASSERT_EQ(inner->succeeded->items.size(), 1u);
    EXPECT_EQ(inner->succeeded->items[0].name, "inner.txt");
}

TEST_F(LiveRequestTest, AnswersTheServiceErrorsWithLiveCodes) {
    // Both calls are started before the loop runs, and each recorder must get the outcome of its
    // own call.
    auto missing = recorder();
    m_client->getWithPath("0A1B2C3D4E5F6071!999/files", missing, "load-folder-content");
    auto refused = recorder();
    m_client->getWithPath("me/skydrive/unknown_verb", refused, "x");
    m_env.runUntilIdle();
    ASSERT_TRUE(missing->failed);
    EXPECT_EQ(missing->failed->code(), "resource_not_found");
    // A failure hands back the operation too, so the caller's userState is available to tell which
    // call failed.
    EXPECT_EQ(missing->failedOperation->userState, "load-folder-content");
    // Only the fact of failure is checked for the unknown verb; the code it carries is left open.
    ASSERT_TRUE(refused->failed);
    EXPECT_FALSE(refused->succeeded);
}

TEST_F(LiveRequestTest, CreatesRenamesMovesAndDeletesItems) {
    auto created = recorder();
    m_client->postWithPath("me/skydrive", {{"name", "New Folder"}, {"description", "New Folder"}, {"type", "folder"}},
                           created, "Create_Folder");
    m_env.runUntilIdle();
    ASSERT_TRUE(created->succeeded);
    const std::string folderId = created->succeeded->result["id"];
    EXPECT_EQ(created->succeeded->result["name"], "New Folder");
    // The id in the answer is compared with the drive's own record, so a made-up or stale id would
    // not pass.
    EXPECT_EQ(m_graph->childId(root(), "New Folder"), folderId);

    auto clash = recorder();
    // The name differs from the existing folder only in case, and that already counts as a clash.
    m_client->postWithPath("me/skydrive", {{"name", "new folder"}, {"type", "folder"}}, clash, "Create_Folder");
    m_env.runUntilIdle();
    ASSERT_TRUE(clash->failed);
    EXPECT_EQ(clash->failed->code(), "resource_already_exists");

    const std::string file = m_graph->addFile(root(), "draft.txt", "text").value();
    auto renamed = recorder();
    // The rename and the move are both started before the loop runs. The check below looks for the
    // new name inside the target folder under the old id, so it holds only if both took effect and
    // neither gave the item a new id.
    m_client->putWithPath(file, {{"name", "final copy.txt"}}, renamed, "Renaming");
    auto moved = recorder();
    m_client->moveFromPath(file, folderId, moved, "skyDrive_MoveTo_skyDrive");
    m_env.runUntilIdle();
    ASSERT_TRUE(renamed->succeeded);
    ASSERT_TRUE(moved->succeeded);
    EXPECT_EQ(m_graph->childId(folderId, "final copy.txt"), file);

    auto back = recorder();
    // The destination may be the root's alias instead of an id; the answer's parent_id must then
    // be the root's real id.
    m_client->moveFromPath(file, "me/skydrive", back, "skyDrive_MoveTo_skyDrive");
    m_env.runUntilIdle();
    ASSERT_TRUE(back->succeeded);
    EXPECT_EQ(back->succeeded->result["parent_id"], root());

    auto deleted = recorder();
    m_client->deleteWithPath(file, deleted, "Deleted_File");
    m_env.runUntilIdle();
    ASSERT_TRUE(deleted->succeeded);
    EXPECT_FALSE(m_graph->childId(root(), "final copy.txt"));
}

// Given the eTag the item was listed with, a rename, move or delete acts only on that version: after
// another device's edit the service refuses it (412) and the item stays where and as it was.
TEST_F(LiveRequestTest, RenamesMovesAndDeletesOnlyTheVersionListed) {
    using Start = std::function<void(const std::string& file, const std::string& eTag, std::shared_ptr<OperationRecorder>)>;
    // Made once, outside the loop, because only the move case needs it. The lambdas below capture
    // it by reference, which is sound as they are called only within this test.
    const std::string folder = m_graph->addFolder(root(), "Target").value();
    struct Case {
        const char* what;
        Start start;
    };
    // Each entry starts one kind of change with a given eTag, so the loop can put all three
    // through the same steps: list, edit elsewhere, try with the old eTag, try with the current
    // one.
    const std::vector<Case> cases = {
        {"rename", [&](auto file, auto eTag, auto d) { m_client->putWithPath(file, {{"name", "renamed.txt"}}, d, "Renaming", eTag); }},
        {"move", [&](auto file, auto eTag, auto d) { m_client->moveFromPath(file, folder, d, "skyDrive_MoveTo_skyDrive", eTag); }},
        {"delete", [&](auto file, auto eTag, auto d) { m_client->deleteWithPath(file, d, "Deleted_File", eTag); }},
    };
    for (const Case& c : cases) {
        // Every case has its own file, such as "rename.txt", so what one case leaves behind cannot
        // satisfy or upset the next.
        const std::string name = std::string(c.what) + ".txt";
        const std::string file = m_graph->addFile(root(), name, "as listed").value();
        auto listing = recorder();
        m_client->getWithPath(file, listing, "listed");
        m_env.runUntilIdle();
        ASSERT_TRUE(listing->succeeded) << c.what;
        // An answer without an etag gives an empty string here rather than an exception.
        const std::string listedETag = listing->succeeded->result.value("etag", std::string());
        auto edit = recorder();
        // Overwriting by name plays the other device: the content and the eTag change while the
        // item keeps its id, as the check on childId further down confirms. The change must be
        // finished before the stale attempt starts, hence the settle.
        m_client->uploadToPath("me/skydrive", name, "edited elsewhere", LiveOverwriteOption::Overwrite, edit, "edit");
        settle(edit);
        ASSERT_TRUE(edit->succeeded) << c.what;

        auto stale = recorder();
        c.start(file, listedETag, stale);
        settle(stale);
        ASSERT_TRUE(stale->failed) << c.what << ": acted on a version changed since the listing";
        EXPECT_EQ(stale->failed->error.code, 412) << c.what;
        // The name still leading to the same id rules out the rename, the move and the delete at
        // once. The content check then shows that the other device's edit survived.
        EXPECT_EQ(m_graph->childId(root(), name), file) << c.what;
        EXPECT_EQ(m_graph->contentOf(file), "edited elsewhere") << c.what;

        auto current = recorder();
        // The same action with the eTag of the moment has to go through. This shows that the
        // refusal above was due to the version and not to the action itself.
        c.start(file, m_graph->eTagOf(file), current);
        settle(current);
        EXPECT_TRUE(current->succeeded) << c.what << ": " << (current->failed ? current->failed->localizedDescription() : "");
        // One check serves all three cases: whether renamed, moved or deleted, the file no longer
        // has its old name in the root.
        EXPECT_FALSE(m_graph->childId(root(), name)) << c.what;
    }
}

TEST_F(LiveRequestTest, CopiesThroughTheMonitorPolledOnTheRunLoop) {
    const std::string folder = m_graph->addFolder(root(), "Target").value();
    const std::string file = m_graph->addFile(root(), "a.txt", "copied bytes").value();
    auto copied = recorder();
    m_client->copyFromPath(file, folder, copied, "skyDrive_CopyTo_skyDrive");
    m_env.runUntilIdle();
    EXPECT_FALSE(copied->answered());  // the monitor is asked again after a pause
    // Three virtual seconds are the limit here, so a first pause longer than that would fail the
    // test, not just slow it down.
    for (int i = 0; i < 3 && !copied->answered(); ++i) m_env.advanceBy(1.0);
    ASSERT_TRUE(copied->succeeded);
    const std::string copyId = copied->succeeded->result["id"];
    // A copy is a new item with its own id. The answer must name that one and not the source,
    // whose content is checked below to be still in place.
    EXPECT_NE(copyId, file);
    EXPECT_EQ(copied->succeeded->result["parent_id"], folder);
    EXPECT_EQ(m_graph->contentOf(copyId), "copied bytes");
    EXPECT_EQ(m_graph->contentOf(file), "copied bytes");
}

TEST_F(LiveRequestTest, ReadsAFinishedCopyFromA303OrA202Monitor) {
    for (const int doneStatus : {303, 202}) {
        // Sets the status with which the monitor tells that a copy is done. With either status the
        // client has to end up with the new item's id, parent and content.
        m_graph->setCopyDoneStatus(doneStatus);
        // The status is part of the names because the items of the first round are still in the
        // root during the second.
        const std::string folder = m_graph->addFolder(root(), "Target " + std::to_string(doneStatus)).value();
        const std::string file = m_graph->addFile(root(), "a " + std::to_string(doneStatus) + ".txt", "bytes").value();
        auto copied = recorder();
        m_client->copyFromPath(file, folder, copied, "skyDrive_CopyTo_skyDrive");
        settle(copied);
        ASSERT_TRUE(copied->succeeded) << doneStatus << ": " << copied->failed->localizedDescription();
        EXPECT_EQ(copied->succeeded->result["parent_id"], folder) << doneStatus;
        EXPECT_EQ(m_graph->contentOf(copied->succeeded->result["id"]), "bytes") << doneStatus;
    }
}

TEST_F(LiveRequestTest, KeepsPollingWhileTheMonitorReportsACopyOnItsWay) {
    // None of these states is final, so the client must ask again for each of them. Taking one for
    // an end would show as a failure or as an answer without the copied item.
    for (const std::string state : {"notStarted", "inProgress", "waiting", "updating", "deletePending"}) {
        const std::string folder = m_graph->addFolder(root(), "Target " + state).value();
        const std::string file = m_graph->addFile(root(), state + ".txt", "bytes").value();
        // Only the first poll gets this made-up state. The next one reaches the emulator's own
        // monitor, which can then report the copy as finished.
        m_emulator->faults().replaceAnswerNext("/monitor/", 1, 202, json{{"status", state}}.dump());
        auto copied = recorder();
        m_client->copyFromPath(file, folder, copied, "skyDrive_CopyTo_skyDrive");
        settle(copied);
        ASSERT_TRUE(copied->succeeded) << state << ": " << copied->failed->localizedDescription();
        EXPECT_EQ(m_graph->contentOf(copied->succeeded->result["id"]), "bytes") << state;
    }
}

TEST_F(LiveRequestTest, ReportsAFailedCopyJobAsAFailure) {
    const std::string folder = m_graph->addFolder(root(), "Target").value();
    const std::string file = m_graph->addFile(root(), "a.txt", "bytes").value();
    // The status 202 alone would look like a job still under way; it is the "failed" in the body
    // that has to end the polling.
    m_emulator->faults().replaceAnswerNext("/monitor/", 1, 202,
                                           R"({"status":"failed","error":{"code":"quotaLimitReached","message":"full"}})");
    auto copied = recorder();
    m_client->copyFromPath(file, folder, copied, "skyDrive_CopyTo_skyDrive");
    settle(copied);
    ASSERT_TRUE(copied->failed);
    // The message from the job's error object reaches the caller unchanged.
    EXPECT_EQ(copied->failed->localizedDescription(), "full");
}

// The piece reached the session but its answer did not reach us: a 503 that the runner retries into a
// 416, a connection dropped after the last piece, or a 202 for the last piece.
TEST_F(LiveRequestTest, ResumesAnUploadSessionWhosePieceAnswerWasLost) {
    // The fault is stored as a function, so each case can arm a different kind of trouble just
    // before its upload starts.
    struct Case {
        const char* what;
        std::uint64_t size;
        std::function<void(cloud_emulator::FaultInjector&)> fault;
    };
    // Every fault hits the first request to "/upload/". In the two cases of about 5 MiB that
    // request is also the last, since the file fits in one piece; the 11 MiB file needs more than
    // one. In the last case the empty nextExpectedRanges says that no bytes are missing, although
    // the 202 does not hand over the finished item.
    const std::vector<Case> cases = {
        {"503 after the first piece was stored", 11ull * 1024 * 1024 + 5,
         [](auto& faults) { faults.replaceAnswerNext("/upload/", 1, 503, R"({"error":{"code":"serviceNotAvailable"}})"); }},
        {"connection lost after the last piece", 5ull * 1024 * 1024,
         [](auto& faults) { faults.dropNext("/upload/", 1); }},
        {"202 for the last piece", 5ull * 1024 * 1024 + 1,
         [](auto& faults) { faults.replaceAnswerNext("/upload/", 1, 202, R"({"nextExpectedRanges":[]})"); }},
    };
    for (const Case& c : cases) {
        const auto source = patternFile("large.bin", c.size);
        c.fault(m_emulator->faults());
        auto upload = recorder();
        // The uploads are named after their case, so DoNotOverwrite meets no clash even though all
        // of them read the same local path, which patternFile rewrites each time.
        m_client->uploadToPathFromFile("me/skydrive", c.what, source, LiveOverwriteOption::DoNotOverwrite, upload,
                                       "File_Upload");
        settle(upload);
        ASSERT_TRUE(upload->succeeded) << c.what << ": " << upload->failed->localizedDescription();
        EXPECT_EQ(upload->succeeded->result["name"], c.what);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of content. The
        // comparison itself catches a piece that was sent again and stored twice, or one that was
        // skipped.
        EXPECT_TRUE(m_graph->contentOf(upload->succeeded->result["id"]) == contentOfFile(source)) << c.what;
    }
}

// The service may forget a session once it has stored the file: asked after a lost last answer, the
// session's URL answers 404, and the folder tells whether the file arrived.
TEST_F(LiveRequestTest, FindsTheFileOfAFinishedSessionThatAnswers404) {
    m_graph->setForgetsFinishedUploadSessions(true);
    const auto source = patternFile("large.bin", 5ull * 1024 * 1024 + 3);
    // At this size the file goes up in one piece, so the dropped answer is the one that would have
    // carried the finished item.
    m_emulator->faults().dropNext("/upload/", 1);
    auto upload = recorder();
    m_client->uploadToPathFromFile("me/skydrive", "large.bin", source, LiveOverwriteOption::DoNotOverwrite, upload,
                                   "File_Upload");
    settle(upload);
    ASSERT_TRUE(upload->succeeded) << upload->failed->localizedDescription();
    EXPECT_EQ(upload->succeeded->result["name"], "large.bin");
    // The answer has to carry the id of the stored file even though no reply to the upload itself
    // delivered it.
    EXPECT_EQ(upload->succeeded->result["id"], m_graph->childId(root(), "large.bin").value());
    EXPECT_TRUE(m_graph->contentOf(upload->succeeded->result["id"]) == contentOfFile(source));
}

TEST_F(LiveRequestTest, AnotherFileUnderTheNameIsNeitherTakenForTheUploadNorTouched) {
    m_graph->setForgetsFinishedUploadSessions(true);
    // This file holds the name before the upload starts. It has 15 bytes against the 5 MiB + 3 of
    // the upload, so finding something called "large.bin" in the folder does not prove that the
    // upload arrived.
    const std::string earlier = m_graph->addFile(root(), "large.bin", "an earlier file").value();
    const auto source = patternFile("large.bin", 5ull * 1024 * 1024 + 3);
    m_emulator->faults().dropNext("/upload/", 1);
    auto upload = recorder();
    m_client->uploadToPathFromFile("me/skydrive", "large.bin", source, LiveOverwriteOption::Rename, upload, "File_Upload");
    settle(upload);
    ASSERT_TRUE(upload->failed);
    // With the session forgotten and only a foreign file under the name, the client must report
    // failure. Success would hand the caller the id of the wrong file.
    EXPECT_EQ(upload->failed->code(), "resource_not_found");
    EXPECT_EQ(m_graph->contentOf(earlier), "an earlier file");
}

TEST_F(LiveRequestTest, FailsAnUploadWhoseSessionIsGone) {
    const auto source = patternFile("large.bin", 11ull * 1024 * 1024);
    // The 404 answers the first piece of a file that needs several, so there is no finished file
    // in the folder to fall back on, and the upload has to fail.
    m_emulator->faults().replaceAnswerNext("/upload/", 1, 404, R"({"error":{"code":"itemNotFound","message":"gone"}})");
    auto upload = recorder();
    m_client->uploadToPathFromFile("me/skydrive", "large.bin", source, LiveOverwriteOption::Rename, upload, "File_Upload");
    settle(upload);
    ASSERT_TRUE(upload->failed);
    EXPECT_EQ(upload->failed->code(), "resource_not_found");
}

// A folder another person shares shows in the root as an entry whose remoteItem names its drive.
TEST_F(LiveRequestTest, ListsAndWorksInAFolderSharedFromAnotherDrive) {
    const std::string sharedFolder = m_graph->shareFolderFromAnotherDrive("Team").value();
    const std::string plan = m_graph->addFile(sharedFolder, "plan.txt", "the plan").value();
    const std::string otherDrive = cloud_emulator::GraphService::sharingDriveId();
    // The shared folder lives on another drive, so its bare id is not enough. The client uses the
    // form drives/<drive>/items/<id>, while m_graph is asked with the bare id; the checks below
    // switch between the two.
    const std::string folderId = "drives/" + otherDrive + "/items/" + sharedFolder;
    const std::string planId = "drives/" + otherDrive + "/items/" + plan;

    auto rootListing = recorder();
    m_client->getWithPath("me/skydrive/files", rootListing, "load-folder-content");
    m_env.runUntilIdle();
    ASSERT_TRUE(rootListing->succeeded);
    ASSERT_EQ(rootListing->succeeded->items.size(), 1u);
    const LiveListedItem team = rootListing->succeeded->items[0];
    EXPECT_EQ(team.name, "Team");
    EXPECT_EQ(team.typeName(), "folder");
    // The listed id already has the drive in it, so a caller can pass it back as it stands to
    // list, rename, copy or delete.
    EXPECT_EQ(team.id, folderId);

    auto listing = recorder();
    m_client->getWithPath(folderId + "/files", listing, "load-folder-content");
    m_env.runUntilIdle();
    ASSERT_TRUE(listing->succeeded);
    ASSERT_EQ(listing->succeeded->items.size(), 1u);
    EXPECT_EQ(listing->succeeded->items[0].id, planId);

    // Four operations are started together before the loop runs. The rename does not disturb the
    // download or the copy, because they address the file by id and not by name.
    auto download = recorder();
    m_client->downloadFromPath(planId + "/content", download, "file_download");
    auto renamed = recorder();
    m_client->putWithPath(planId, {{"name", "plan v2.txt"}}, renamed, "rename");
    auto copied = recorder();
    m_client->copyFromPath(planId, "me/skydrive", copied, "skyDrive_CopyTo_skyDrive");
    auto uploaded = recorder();
    m_client->uploadToPath(folderId, "notes.txt", "mine", LiveOverwriteOption::Rename, uploaded, "File_Upload");
    // The copy is the one to wait for, since it finishes only after its monitor has been polled
    // over several steps of the clock.
    settle(copied);
    ASSERT_TRUE(download->succeeded);
    EXPECT_EQ(download->succeeded->data, "the plan");
    ASSERT_TRUE(renamed->succeeded);
    // Answers must keep the drive in both id and parent_id. If they came back as bare ids, the
    // caller's next request would go to the wrong drive.
    EXPECT_EQ(renamed->succeeded->result["id"], planId);
    EXPECT_EQ(renamed->succeeded->result["parent_id"], folderId);
    EXPECT_EQ(m_graph->childId(sharedFolder, "plan v2.txt"), plan);
    ASSERT_TRUE(copied->succeeded) << copied->failed->localizedDescription();
    // The copy now lies on the user's own drive, so its parent is the plain root id. Its name is
    // not checked, as it depends on whether the rename was served first.
    EXPECT_EQ(copied->succeeded->result["parent_id"], root());
    EXPECT_EQ(m_graph->contentOf(copied->succeeded->result["id"]), "the plan");
    ASSERT_TRUE(uploaded->succeeded);
    EXPECT_EQ(m_graph->contentOf(m_graph->childId(sharedFolder, "notes.txt").value()), "mine");

    auto deleted = recorder();
    m_client->deleteWithPath(planId, deleted, "Deleted_File");
    m_env.runUntilIdle();
    ASSERT_TRUE(deleted->succeeded);
    EXPECT_FALSE(m_graph->childId(sharedFolder, "plan v2.txt"));
}

TEST_F(LiveRequestTest, AnswersAReadLinkUnderLink) {
    const std::string file = m_graph->addFile(root(), "share me.txt", "x").value();
    auto link = recorder();
    m_client->getWithPath(file + "/shared_read_link", link, "onClickGetLinkToFileButton");
    m_env.runUntilIdle();
    ASSERT_TRUE(link->succeeded);
    EXPECT_TRUE(link->succeeded->result["link"].get<std::string>().starts_with(kBase + "/graph/share/"));
}

TEST_F(LiveRequestTest, DownloadsTheWholeFileWithProgress) {
    const std::string bytes(1000, 'q');
    const std::string file = m_graph->addFile(root(), "Notes é.txt", bytes).value();
    // The 1000 bytes arrive as three chunks of 256 and one of 232, which gives the client several
    // occasions to report progress.
    m_transport->setChunkSize(256);
    auto download = recorder();
    m_client->downloadFromPath(file + "/content", download, "file_download");
    m_env.runUntilIdle();
    ASSERT_TRUE(download->succeeded);
    EXPECT_EQ(download->succeeded->data, bytes);
    ASSERT_GE(download->downloads.size(), 2u);
    EXPECT_EQ(download->downloads.back().bytesTransferred, bytes.size());
    EXPECT_EQ(download->downloads.back().totalBytes, 1000);
    // progressPercentage is a fraction despite its name: a finished transfer gives 1.0, not 100.
    EXPECT_DOUBLE_EQ(download->downloads.back().progressPercentage, 1.0);
}

TEST_F(LiveRequestTest, DownloadsToAFileAndACutBodyLeavesNothingThere) {
    const std::string file = m_graph->addFile(root(), "big.bin", std::string(5000, 'b')).value();
    const auto target = m_env.home().documents() / "big.bin";
    m_transport->setChunkSize(1024);

    // The body ends after 1500 of 5000 bytes, inside the second chunk of 1024, so some data has
    // already been received when the transfer breaks off.
    m_emulator->faults().cutBodyNext("/download/", 1, 1500);
    auto cut = recorder();
    m_client->downloadFromPathToFile(file + "/content", target, cut, "File_Content_Download");
    m_env.runUntilIdle();
    ASSERT_TRUE(cut->failed);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Looking at the whole folder, and not just the target, also catches a partial file left under
    // some other name.
    EXPECT_TRUE(std::filesystem::is_empty(target.parent_path()));

    // The fault was armed for one request only, so the same call now goes through, and nothing
    // from the failed attempt may stand in its way.
    auto whole = recorder();
    m_client->downloadFromPathToFile(file + "/content", target, whole, "File_Content_Download");
    m_env.runUntilIdle();
    ASSERT_TRUE(whole->succeeded);
    EXPECT_EQ(whole->succeeded->filePath, target);
    EXPECT_EQ(std::filesystem::file_size(target), 5000u);
}

TEST_F(LiveRequestTest, ContentDamagedOnTheWayFailsAndLeavesNoFileAtTheTarget) {
    const std::string file = m_graph->addFile(root(), "photo.jpg", std::string(5000, 'p')).value();
    const auto target = m_env.home().documents() / "photo.jpg";
    m_transport->setChunkSize(1024);
    m_emulator->faults().corruptNext("/download/", 1, 3000);
    auto download = recorder();
    m_client->downloadFromPathToFile(file + "/content", target, download, "File_Content_Download");
    settle(download);
    ASSERT_TRUE(download->failed);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this text. Any other message gives npos.
    EXPECT_EQ(download->failed->error.message.rfind("The downloaded file is damaged", 0), 0u) << download->failed->error.message;
    EXPECT_TRUE(std::filesystem::is_empty(target.parent_path()));

    struct Case {
        const char* what;
        std::uint64_t size;
        const char* path;  // of the request whose body is damaged
    };
    // The size decides the route: 3000 bytes go up in one request to ":/content", 11 MiB in pieces
    // to "/upload/". The path must fit the size, or the damage would hit no request of that
    // upload.
    const Case cases[] = {{"small.bin", 3000, ":/content"}, {"large.bin", 11ull * 1024 * 1024 + 5, "/upload/"}};
    for (const Case& c : cases) {
        const auto source = patternFile(c.what, c.size);
        m_emulator->faults().corruptNext(c.path, 1, 1000);
        auto upload = recorder();
        m_client->uploadToPathFromFile("me/skydrive", c.what, source, LiveOverwriteOption::DoNotOverwrite, upload,
                                       "File_Upload");
        settle(upload);
        ASSERT_TRUE(upload->failed) << c.what;
        EXPECT_EQ(upload->failed->error.message.rfind("The file arrived damaged on OneDrive", 0), 0u) << upload->failed->error.message;
        // The upload created this file, so after the failed check the client also has to take it
        // off the drive again.
        EXPECT_FALSE(m_graph->childId(root(), c.what)) << c.what << " is not left on the drive";
        EXPECT_EQ(std::filesystem::file_size(source), c.size) << "the source stays";
    }
    // Uses the name of the damaged upload once more. With DoNotOverwrite this works only if the
    // clean-up really freed the name, and it shows that the check lets good content pass.
    const auto source = patternFile("small.bin", 3000);
    auto upload = recorder();
    m_client->uploadToPathFromFile("me/skydrive", "small.bin", source, LiveOverwriteOption::DoNotOverwrite, upload,
                                   "File_Upload");
    settle(upload);
    ASSERT_TRUE(upload->succeeded) << "an undamaged upload still passes";

    // The service answers for an item shorter than the bytes sent, with no hash to compare.
    m_emulator->faults().replaceAnswerNext(":/content", 1, 201,
                                           R"({"id":"short","name":"short.bin","size":2999,"file":{"mimeType":"application/octet-stream"}})");
    auto shortened = recorder();
    m_client->uploadToPathFromFile("me/skydrive", "short.bin", patternFile("short.bin", 3000),
                                   LiveOverwriteOption::DoNotOverwrite, shortened, "File_Upload");
    settle(shortened);
    ASSERT_TRUE(shortened->failed) << "a size other than the one sent passed";
    EXPECT_EQ(shortened->failed->error.message.rfind("The file arrived damaged on OneDrive", 0), 0u) << shortened->failed->error.message;

    // An upload that replaces the file of its name: a damaged one fails, but the file is not removed,
    // which would take it with its history.
    for (const Case& c : cases) {
        const auto bigger = patternFile(c.what, c.size);
        auto first = recorder();
        m_client->uploadToPathFromFile("me/skydrive", c.what, bigger, LiveOverwriteOption::DoNotOverwrite, first, "File_Upload");
        settle(first);
        // For small.bin this upload may fail: the undamaged upload above already put the file
        // there and DoNotOverwrite refuses to replace it. For large.bin it succeeds, as the
        // damaged one was removed. Either way a file of that name must exist before the
        // replacement is tried.
        ASSERT_TRUE(first->succeeded || m_graph->childId(root(), c.what)) << c.what;
        m_emulator->faults().corruptNext(c.path, 1, 1000);
        auto replace = recorder();
        m_client->uploadToPathFromFile("me/skydrive", c.what, bigger, LiveOverwriteOption::Overwrite, replace, "File_Upload");
        settle(replace);
        ASSERT_TRUE(replace->failed) << c.what;
        EXPECT_EQ(replace->failed->error.message.rfind("The file arrived damaged on OneDrive", 0), 0u) << replace->failed->error.message;
        // Only the presence of the file is checked, not its content.
        EXPECT_TRUE(m_graph->childId(root(), c.what)) << c.what << ": the replaced file was removed";
    }
}

// The clean-up of a damaged upload removes the file only as it arrived: another device's save over it,
// or another file that took its name, just before the clean-up, stays and is named; at the root and a
// level, small and in pieces.
TEST_F(LiveRequestTest, ADamagedUploadsCleanUpLeavesWhatAnotherDeviceSavedJustBefore) {
    // None is the control, in which nobody interferes. SavedOver changes the content but keeps the
    // item, while NameTakenByAnother puts a different item under the same name.
    enum class Change { None, SavedOver, NameTakenByAnother };
    const std::string level = m_graph->addFolder(root(), "Level").value();
    // Numbers the 2 x 2 x 3 = 12 combinations from upload1.bin to upload12.bin. Files kept by
    // earlier rounds therefore never clash with a later upload.
    int serial = 0;
    for (const bool atRoot : {true, false}) {
        for (const bool inPieces : {false, true}) {
            for (const Change change : {Change::None, Change::SavedOver, Change::NameTakenByAnother}) {
                const std::string name = "upload" + std::to_string(++serial) + ".bin";
                const std::string folder = atRoot ? root() : level;
                SCOPED_TRACE(std::string(atRoot ? "root" : "level") + (inPieces ? ", in pieces" : ", whole") + ", " +
                             (change == Change::None ? "control" : change == Change::SavedOver ? "saved over" : "name taken by another"));
                const std::uint64_t size = inPieces ? 11ull * 1024 * 1024 + 5 : 3000;
                // The damaged request must be the one that carries the bytes: a piece of the
                // session for the large file, the single content request for the small one.
                m_emulator->faults().corruptNext(inPieces ? "/upload/" : ":/content", 1, 1000);
                if (change != Change::None)
                    m_emulator->beforeNext("DELETE", "/items/", [&] {
                        // Runs just before the client's DELETE is served, which is the moment
                        // between its check and the removal. The captures are references to
                        // variables of this round, so the hook has to fire before the round ends,
                        // that is, within settle below.
                        const auto arrived = m_graph->childId(folder, name);
                        // An ASSERT in here leaves only the lambda and not the test. If it fails,
                        // the test goes on and also reports what follows from it.
                        ASSERT_TRUE(arrived);
                        if (change == Change::SavedOver) {
                            ASSERT_TRUE(m_graph->saveOver(*arrived, "saved on another device"));
                        } else {
                            // Removing and adding again gives the name to a new item. A clean-up
                            // that went by name alone would now delete the other device's file.
                            ASSERT_TRUE(m_graph->removeItem(*arrived));
                            ASSERT_TRUE(m_graph->addFile(folder, name, "saved on another device"));
                        }
                    });
                auto upload = recorder();
                m_client->uploadToPathFromFile(atRoot ? "me/skydrive" : level, name, patternFile(name, size),
                                               LiveOverwriteOption::DoNotOverwrite, upload, "File_Upload");
                settle(upload);
                ASSERT_TRUE(upload->failed);
                // The message has to tell how the clean-up ended. After a save over the file it
                // says that the file was kept; after a swap it must not complain of a failed
                // removal.
                const std::string& told = upload->failed->error.message;
                EXPECT_EQ(told.rfind("The file arrived damaged on OneDrive", 0), 0u) << told;
                const auto now = m_graph->childId(folder, name);
                // Without interference the damaged file must be gone. This keeps the other two
                // cases honest: a client that never cleaned up would pass their checks on the
                // drive but fail here.
                if (change == Change::None) {
                    EXPECT_FALSE(now) << "the damaged file stays";
                    continue;
                }
                EXPECT_TRUE(now) << "another device's save was removed";
                // Falls back to nullopt when the name is gone, so the missing file counts as a
                // second failed check and is not dereferenced.
                EXPECT_EQ(now ? m_graph->contentOf(*now) : std::nullopt, "saved on another device");
                // The file that took the name is another item: the damaged one was gone already.
                if (change == Change::SavedOver) EXPECT_NE(told.find("\"" + name + "\" was kept"), std::string::npos) << told;
                else EXPECT_EQ(told.find("could not be removed"), std::string::npos) << told;
            }
        }
    }
}

TEST_F(LiveRequestTest, WaitsOutA429ForItsRetryAfter) {
    m_emulator->faults().failNext("/children", 1, 429, "3",
                                  R"({"error":{"code":"activityLimitReached","message":"throttled"}})");
    auto listing = recorder();
    m_client->getWithPath("me/skydrive/files", listing, "load-folder-content");
    m_env.runUntilIdle();
    // The Retry-After is 3 seconds. At 2.9 the listing must still be waiting, and at 3.1 it must
    // have been repeated and answered, so both a retry that comes too early and one that comes too
    // late are caught.
    m_env.advanceBy(2.9);
    EXPECT_FALSE(listing->answered());
    m_env.advanceBy(0.2);
    EXPECT_TRUE(listing->succeeded);
}

TEST_F(LiveRequestTest, RefreshesAnExpiredTokenOnceAndReplays) {
    // Taken before the token expires, to be compared with the stored item after the refresh.
    const auto before = platform::foundation::Keychain::shared().item(LiveConnectClient::kKeychainItem);
    ASSERT_TRUE(m_graph->expireAccessTokens());
    auto listing = recorder();
    m_client->getWithPath("me/skydrive/files", listing, "load-folder-content");
    m_env.runUntilIdle();
    ASSERT_TRUE(listing->succeeded);
    // The item in the keychain has changed, so the refreshed sign-in was saved and not just used
    // for this one request.
    EXPECT_NE(platform::foundation::Keychain::shared().item(LiveConnectClient::kKeychainItem), before);
}

TEST_F(LiveRequestTest, RetriesAThrottledOrUnavailableTokenEndpoint) {
    for (const int status : {429, 503}) {
        // Needed in each round, because the round before ended with a fresh token and the token
        // endpoint would not be asked at all.
        ASSERT_TRUE(m_graph->expireAccessTokens());
        m_emulator->faults().failNext("/oauth2/v2.0/token", 1, status, "2",
                                      R"({"error":"temporarily_unavailable","error_description":"busy"})");
        auto listing = recorder();
        m_client->getWithPath("me/skydrive/files", listing, "load-folder-content");
        m_env.runUntilIdle();
        // The wait is 2 seconds here: no answer at 1.9, then one at 2.1. The listing itself is
        // only sent again once the new token is there, which is why the loop is run once more
        // after the clock has moved.
        m_env.advanceBy(1.9);
        EXPECT_FALSE(listing->answered()) << status << ": the Retry-After is waited out";
        m_env.advanceBy(0.2);
        m_env.runUntilIdle();
        EXPECT_TRUE(listing->succeeded) << status;
    }
}

TEST_F(LiveRequestTest, UploadsChooseANewNameOnAClash) {
    auto first = recorder();
    m_client->uploadToPath("me/skydrive", "Café menu.txt", "first", LiveOverwriteOption::Rename, first,
                           "Local_CopyTo_SkyDrive");
    // The first upload has to be finished before the second starts, otherwise the name might not
    // be taken yet.
    m_env.runUntilIdle();
    auto second = recorder();
    m_client->uploadToPath("me/skydrive", "café MENU.txt", "second", LiveOverwriteOption::Rename, second,
                           "Local_CopyTo_SkyDrive");
    m_env.runUntilIdle();
    ASSERT_TRUE(first->succeeded);
    ASSERT_TRUE(second->succeeded);
    EXPECT_EQ(first->succeeded->result["name"], "Café menu.txt");
    // The names clash although they differ in case. The number goes before the extension, and the
    // new name keeps the spelling of the second upload, not that of the file already there.
    EXPECT_EQ(second->succeeded->result["name"], "café MENU 1.txt");
    EXPECT_EQ(m_graph->contentOf(second->succeeded->result["id"]), "second");
    ASSERT_FALSE(second->uploads.empty());
    EXPECT_DOUBLE_EQ(second->uploads.back().progressPercentage, 1.0);

    auto nowhere = recorder();
    // Rename helps only with a name that is taken; a parent folder that does not exist is still an
    // error.
    m_client->uploadToPath("0A1B2C3D4E5F6071!999", "x.txt", "x", LiveOverwriteOption::Rename, nowhere, "File_Upload");
    m_env.runUntilIdle();
    ASSERT_TRUE(nowhere->failed);
    EXPECT_EQ(nowhere->failed->code(), "resource_not_found");
}

TEST_F(LiveRequestTest, UploadsALargeFileInSessionParts) {
    const std::uint64_t size = 11ull * 1024 * 1024 + 123;
    const auto source = m_env.root() / "large.bin";
    {
        // The inner block ends the stream's life, so all bytes are flushed to disk before the
        // upload opens the file.
        std::ofstream out(source, std::ios::binary);
        for (std::uint64_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
    }
    const std::string folder = m_graph->addFolder(root(), "Backups").value();
    auto upload = recorder();
    m_client->uploadToPathFromFile(folder, "large.bin", source, LiveOverwriteOption::Rename, upload, "File_Upload");
    m_env.runUntilIdle();
    ASSERT_TRUE(upload->succeeded) << (upload->failed ? upload->failed->localizedDescription() : "");
    // Read as a 64-bit number, so the size is compared without narrowing.
    EXPECT_EQ(upload->succeeded->result["size"].get<std::uint64_t>(), size);
    const auto stored = m_graph->contentOf(upload->succeeded->result["id"]);
    ASSERT_TRUE(stored);
    std::ifstream in(source, std::ios::binary);
    EXPECT_TRUE(*stored == std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_FALSE(upload->uploads.empty());
    // Progress counts over the whole file and not per piece, so the last report equals the full
    // size of 11 MiB + 123 bytes.
    EXPECT_EQ(upload->uploads.back().bytesTransferred, size);
}

TEST_F(LiveRequestTest, KeepsItsDelegateAliveUntilItHasAnswered) {
    bool answered = false;
    // Sets a flag that lives outside the delegate, so the outcome can still be read after the
    // delegate itself is gone.
    struct Flagging : OperationRecorder {
        explicit Flagging(bool& flag) : m_flag(flag) {}
        void liveOperationSucceeded(LiveOperation&) override { m_flag = true; }
        bool& m_flag;
    };
    auto flagging = std::make_shared<Flagging>(answered);
    std::weak_ptr<Flagging> flaggingWatch = flagging;
    // Moving the pointer in leaves this test with only a weak one. From here the delegate stays
    // alive only if the client or its operation holds it.
    m_client->getWithPath("me/skydrive", std::move(flagging), "x");
    EXPECT_FALSE(flaggingWatch.expired());
    m_env.runUntilIdle();
    EXPECT_TRUE(answered);
    // After the answer the delegate must be let go. If it were still held, it would live on with a
    // reference to a local variable of this test.
    EXPECT_TRUE(flaggingWatch.expired());
}

// A cancel stops the request where it is: in a session upload's later part, in a download's body,
// or before its first request went out. Nothing is answered or stored, and nothing more is sent. The
// cancels come from inside the delegates, which only the operations hold: each must live through its
// own call and be let go after it.
TEST_F(LiveRequestTest, ACancelledOperationStopsWhereItIsAndIsNeverAnswered) {
    // Kept apart from the delegates because they are expected to be destroyed before the checks
    // run.
    struct Seen {
        std::vector<std::uint64_t> progress;
        std::optional<std::uint64_t> cancelledAt;
        bool answered = false;
    };
    struct CancellingAt : LiveOperationDelegate {
        CancellingAt(Seen& seen, std::uint64_t bytes) : seen(seen), at(bytes) {}
        void liveOperationSucceeded(LiveOperation&) override { seen.answered = true; }
        void liveOperationFailed(const LiveError&, LiveOperation&) override { seen.answered = true; }
        void liveUploadOperationProgressed(const LiveOperationProgress& progress, LiveOperation& operation) override {
            progressed(progress, operation);
        }
        void liveDownloadOperationProgressed(const LiveOperationProgress& progress, const std::string&,
                                             LiveOperation& operation) override {
            progressed(progress, operation);
        }
        void progressed(const LiveOperationProgress& progress, LiveOperation& operation) {
            seen.progress.push_back(progress.bytesTransferred);
            // Cancels at the first report that reaches the limit. Any later report would be
            // appended to seen.progress, and the checks below would find it there.
            if (progress.bytesTransferred < at) return;
            operation.cancel();
            // Reads the member after cancel() has returned. If cancelling dropped the last
            // reference at once, this line would touch a destroyed object, so the operation has to
            // keep its delegate until the call is over.
            seen.cancelledAt = progress.bytesTransferred;
        }
        Seen& seen;
        std::uint64_t at;
    };
    const std::string folder = m_graph->addFolder(root(), "Backups").value();
    // At 300 KiB the file is well above the 64 KiB at which the download is cancelled, so a
    // transfer that went on would produce further reports.
    const std::string stored = m_graph->addFile(root(), "stored.bin", std::string(300 * 1024, 's')).value();
    const auto source = patternFile("large.bin", 11ull * 1024 * 1024);
    const auto target = m_env.home().documents() / "fetched.bin";

    Seen upload;
    auto uploader = std::make_shared<CancellingAt>(upload, 6ull * 1024 * 1024);
    const std::weak_ptr<CancellingAt> uploaderWatch = uploader;
    m_client->uploadToPathFromFile(folder, "large.bin", source, LiveOverwriteOption::Rename, std::move(uploader),
                                   "File_Upload");
    Seen download;
    auto downloader = std::make_shared<CancellingAt>(download, 64 * 1024);
    const std::weak_ptr<CancellingAt> downloaderWatch = downloader;
    m_client->downloadFromPathToFile(stored + "/content", target, std::move(downloader), "File_Content_Download");
    auto listing = recorder();
    // Cancelled in the same statement that starts it, before the loop has had a chance to run.
    m_client->getWithPath("me/skydrive/files", listing, "load")->cancel();
    m_env.runUntilIdle();
    // Goes through the full 120 seconds instead of stopping early, so that a late retry or answer
    // would have time to appear.
    for (int second = 0; second < 120; ++second) m_env.advanceBy(1.0);

    EXPECT_FALSE(upload.answered);
    ASSERT_TRUE(upload.cancelledAt);
    // The cancel has to come before the last byte is reported, or the test would show nothing
    // about stopping midway.
    EXPECT_LT(*upload.cancelledAt, 11ull * 1024 * 1024);
    EXPECT_EQ(upload.progress.back(), *upload.cancelledAt) << "progress after the cancel";
    EXPECT_FALSE(m_graph->childId(folder, "large.bin"));
    EXPECT_FALSE(download.answered);
    // One single report of exactly 64 KiB: the first chunk reaches the limit, and nothing follows
    // it.
    EXPECT_EQ(download.progress, std::vector<std::uint64_t>{64u * 1024}) << "no body chunk arrives after the cancel";
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(listing->answered());
    EXPECT_TRUE(uploaderWatch.expired());
    EXPECT_TRUE(downloaderWatch.expired());
}

TEST_F(LiveRequestTest, ACancelAfterTheAnswerChangesNothing) {
    auto listing = recorder();
    const auto operation = m_client->getWithPath("me/skydrive/files", listing, "load");
    m_env.runUntilIdle();
    ASSERT_TRUE(listing->succeeded);
    // The operation is already over, so the cancel must neither withdraw the success nor add a
    // failure. The loop is run again to let any late effect come out.
    operation->cancel();
    m_env.runUntilIdle();
    EXPECT_TRUE(listing->succeeded);
    EXPECT_FALSE(listing->failed);
}

}  // namespace
}  // namespace live_testing
