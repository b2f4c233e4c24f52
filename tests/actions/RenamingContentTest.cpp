/*
 * Drives the rename worker through its on-screen prompt against device files, an emulated Dropbox
 * and an emulated SkyDrive, then checks the delegate's success count, the alert left showing and
 * what the storage holds. A test puts its items in place, looks them up through listedNow so that
 * the worker gets them as a listing shows them, and passes the start call to rename, which answers
 * the prompt and lets the work run out. Cloud accounts are linked before anything is listed from
 * them. One recorder serves all renames of a test, so its count adds up from one to the next.
 */
#include "actions/RenamingContent.h"
#include "actions/StorageRequests.h"

#include <gtest/gtest.h>

#include "state/AppDelegate.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "support/AppTestFixture.h"

namespace {

namespace fs = std::filesystem;

// Counting, rather than keeping a flag, lets a test tell one answer from two and notice a success
// that came along with a refusal.
struct RenameRecorder : RenamingContentDelegate {
    int successes = 0;
    void fileRenamedSuccessfully() override { ++successes; }
};

class RenamingContentTest : public velt::testing::AppTestFixture {
protected:
    RenamingContentTest() { ui(); }

    // Starts a worker, lets go of it, and answers its prompt with `typed` on "Rename" (or "Cancel").
    template <typename Start>
    void rename(Start start, const std::string& typed, const std::string& button = "Rename") {
        auto worker = RenamingContent::create();
        worker->setDelegate(recorder);
        start(*worker);
        // This drops the helper's own reference while the prompt is still open, so the rename can
        // finish only if the pending work keeps the worker alive by itself.
        worker.reset();
        env.runUntilIdle();
        const auto prompt = ui().visibleAlert();
        // An ASSERT leaves only this helper, not the test that called it; the test goes on and its
        // own checks then run against an unfinished rename.
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, "Enter New Name");
        EXPECT_EQ(prompt->buttons, (std::vector<std::string>{"Rename", "Cancel"}));
        ASSERT_TRUE(ui().typeIntoAlertField(typed));
        ASSERT_TRUE(ui().pressAlertButton(button));
        // This run handles what is due now. Work set for a later time also needs the clock moved,
        // or the checks would read a rename that is still under way.
        env.runUntilIdle();
        env.advanceBy(120);  // retries of a failed request
    }

    // Title and message are joined so that one comparison covers both. With no alert showing the
    // result is empty, so a test that expects text fails cleanly instead of reading a missing
    // alert.
    std::string alertMessage() {
        const auto alert = ui().visibleAlert();
        return alert ? alert->title + " / " + alert->message : std::string();
    }

    fs::path dropboxFile(const std::string& path) {
        // relative_path drops the leading slash, since joining an absolute path would replace
        // everything before it: "/Work/x" has to end up as files/Work/x below the service's root.
        return emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
    }

    void signInToSkyDrive() {
        linkSkyDrive();
        auto client = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
            kLiveClientId, {"wl.signin", "wl.skydrive_update"}, nullptr, "");
        ASSERT_TRUE(client.ok()) << client.error().message;
        // No renaming call takes a client, so the test makes this one available through the shared
        // AppDelegate. The loop then runs until idle, which finishes due sign-in work before the
        // first listing.
        AppDelegate::shared().setLiveClient(client.value());
        env.runUntilIdle();
    }

    // The item as a listing of `folder` shows it now; one never listed carries only its name.
    ListedItem listedNow(Storage storage, const std::string& folder, const std::string& name, const std::string& id = {}) {
        // Never listed: no time, so no folder of it goes.
        ListedItem item({storage, folder, name, id, {}}, false, {});
        auto requests = StorageRequests::create();
        requests->list({storage, folder}, [&](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
            // A failed listing is treated like one that lacks the item: the caller gets the
            // fallback built above, with no error.
            if (!listed.ok()) return;
            for (const auto& entry : listed.value())
                if (entry.name == name || (!id.empty() && entry.id == id)) item = StorageRequests::listedItem({storage, folder}, entry);
        });
        // The callback writes to the local item by reference, so the listing has to be answered
        // before this method returns.
        env.runUntilIdle();
        return item;
    }
    // An empty folder means the top of the device storage, the directory that documents() gives.
    ListedItem device(const std::string& name, const std::string& folder = {}) { return listedNow(Storage::Device, folder, name); }
    ListedItem dropbox(const std::string& folder, const std::string& name) { return listedNow(Storage::Dropbox, folder, name); }
    // The lookup goes by id alone; the name is left empty and comes from the listing entry that is
    // found.
    ListedItem skyDrive(const std::string& id) { return listedNow(Storage::SkyDrive, "me/skydrive", {}, id); }

    std::shared_ptr<RenameRecorder> recorder = std::make_shared<RenameRecorder>();
};

// The caller passes the extension and the worker joins it to the typed text: "photo.jpg" with
// "jpg" and "Zürich été" becomes "Zürich été.jpg". "Folder" is a marker for a directory, not an
// extension, so "Trip" becomes plain "Holiday 2026".
TEST_F(RenamingContentTest, DeviceItemsGetTheTypedNameWithTheirExtensionInTheSameFolder) {
    struct Case {
        std::string item;
        std::string extension;
        std::string typed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a.txt", "txt", "b", "b.txt"},
        {"Trip", "Folder", "Holiday 2026", "Holiday 2026"},
        {"notes", "", "x", "x"},  // no "." in the old name: no extension is invented
        {"photo.jpg", "jpg", "Zürich été", "Zürich été.jpg"},
    };
    for (const auto& c : cases) {
        const fs::path item = documents() / c.item;
        // The inner directory makes the folder non-empty, so the check after the loop can show
        // that its content came along.
        if (c.extension == "Folder") fs::create_directories(item / "inner");
        else writeFile(item, "bytes of " + c.item);
        // The recorder keeps counting through the whole table, so each case compares with the
        // count just before it and expects exactly one more.
        const int before = recorder->successes;
        rename([&](RenamingContent& w) { w.renameFileAtPathWithExtension(device(c.item), c.extension); }, c.typed);
        EXPECT_EQ(recorder->successes, before + 1) << c.item;
        EXPECT_FALSE(fs::exists(item)) << c.item;
        EXPECT_TRUE(fs::exists(documents() / c.expected)) << c.item;
    }
    EXPECT_TRUE(fs::exists(documents() / "Holiday 2026" / "inner"));
    EXPECT_EQ(readFile(documents() / "b.txt"), "bytes of a.txt");
}

TEST_F(RenamingContentTest, ATakenNameIsRefusedAndNothingMoves) {
    writeFile(documents() / "a.txt", "mine");
    // Typing "a" with the extension "txt" gives "a.txt" again, so the name already in use here is
    // the item's own.
    rename([&](RenamingContent& w) { w.renameFileAtPathWithExtension(device("a.txt"), "txt"); }, "a");
    EXPECT_EQ(alertMessage(), "Message / File/Folder already exist,Please choose different name.");
    EXPECT_EQ(recorder->successes, 0);
    EXPECT_EQ(readFile(documents() / "a.txt"), "mine");
}

TEST_F(RenamingContentTest, TypedNamesThatAreNotOnePlainNameAreRefusedOnEveryStorage) {
    fs::create_directories(documents() / "Inbox");
    writeFile(documents() / "Inbox" / "a.txt", "mine");
    putDropboxFile("/Work/report.pdf", "remote");
    linkDropbox();
    // The last entry passes its length of 3 because a string built from the bare literal would
    // stop at the zero byte and become "x", a plain name that would be accepted.
    const std::vector<std::string> refused = {"", ".", "..", "../../x", "a/b", std::string("x\0y", 3)};
    for (const auto& typed : refused) {
        rename([&](RenamingContent& w) {
            w.renameFileAtPathWithExtension(device("a.txt", "Inbox"), "txt");
        }, typed);
        EXPECT_TRUE(alertMessage().starts_with("Message / ")) << typed;
        // The refusal has to be closed first, as the next rename looks at the visible alert and
        // expects to find its prompt there.
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "report.pdf")); },
               typed);
        EXPECT_TRUE(alertMessage().starts_with("Message / ")) << typed;
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_EQ(recorder->successes, 0);
    EXPECT_EQ(readFile(documents() / "Inbox" / "a.txt"), "mine");
    // Exactly one entry in the folder shows that no refused name left a second file beside the
    // original.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents() / "Inbox"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(dropboxFile("/Work/report.pdf")));
}

TEST_F(RenamingContentTest, NamesTheProgramKeepsOrHidesAreRefusedAndNothingVanishes) {
    fs::create_directories(documents() / "My Folder");
    writeFile(documents() / "My Folder" / "inside.txt", "kept");
    // The list holds character pointers; each one is copied into a std::string so that it can be
    // joined into the expected message.
    for (const std::string typed : {"TempFilesFolder", "TempFolder", ".DS_Store", "textfileForUploadingOnDropBoxTep.txt"}) {
        rename([&](RenamingContent& w) { w.renameFileAtPathWithExtension(device("My Folder"), "Folder"); }, typed);
        EXPECT_EQ(alertMessage(), "Message / \"" + typed + "\" is a name Velt Files keeps for itself. Please choose another name.");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_EQ(recorder->successes, 0);
    EXPECT_EQ(readFile(documents() / "My Folder" / "inside.txt"), "kept");

    // Below the top of the device storage the scratch names are ordinary names.
    fs::create_directories(documents() / "My Folder" / "Sub");
    rename([&](RenamingContent& w) { w.renameFileAtPathWithExtension(device("Sub", "My Folder"), "Folder"); }, "TempFolder");
    EXPECT_EQ(recorder->successes, 1);
    EXPECT_TRUE(fs::is_directory(documents() / "My Folder" / "TempFolder"));
}

TEST_F(RenamingContentTest, CancelMakesNoChangeAndNoAnswer) {
    writeFile(documents() / "a.txt", "mine");
    putDropboxFile("/Work/Old/a", "1");
    linkDropbox();
    rename([&](RenamingContent& w) { w.renameFileAtPathWithExtension(device("a.txt"), "txt"); }, "b",
           "Cancel");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Old")); }, "New",
           "Cancel");
    EXPECT_EQ(recorder->successes, 0);
    // Cancelling is not reported as a failure either: the prompt is gone and no other alert has
    // taken its place.
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
    EXPECT_TRUE(fs::exists(dropboxFile("/Work/Old/a")));
}

// Unlike the device call, this one gets no extension and works it out from the listed name, from
// the last dot on: "report.final.pdf" with "summary" becomes "summary.pdf", not
// "summary.final.pdf". "notes" has no dot, so the typed "x" is the whole new name.
TEST_F(RenamingContentTest, DropboxFilesKeepTheirLastExtensionAndNamesWithoutOneTakeTheTypedText) {
    linkDropbox();
    putDropboxFile("/Work/report.final.pdf", "pdf");
    putDropboxFile("/Work/notes", "plain");
    putDropboxFile("/top.txt", "root");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "report.final.pdf")); },
           "summary");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "notes")); }, "x");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("", "top.txt")); },
           "höhe 1");
    EXPECT_EQ(recorder->successes, 3);
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_EQ(readFile(dropboxFile("/Work/summary.pdf")), "pdf");
    EXPECT_EQ(readFile(dropboxFile("/Work/x")), "plain");
    EXPECT_EQ(readFile(dropboxFile("/höhe 1.txt")), "root");
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/report.final.pdf")));
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/notes")));
}

// The tree has files directly in the folder and one two levels down, so a rename that carried only
// the first level would show. The empty folder checks that a folder with nothing in it still
// arrives as a directory.
TEST_F(RenamingContentTest, DropboxFoldersMoveEveryChildIntoTheNewFolderAndLoseTheOldOne) {
    linkDropbox();
    putDropboxFile("/Work/Old/a", "A");
    putDropboxFile("/Work/Old/b/deep/y.txt", "Y");
    putDropboxFile("/Work/Old/c", "C");
    makeDropboxFolder("/Work/Empty");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Old")); }, "New");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Empty")); },
           "Still empty");
    EXPECT_EQ(recorder->successes, 2);
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_EQ(readFile(dropboxFile("/Work/New/a")), "A");
    EXPECT_EQ(readFile(dropboxFile("/Work/New/b/deep/y.txt")), "Y");
    EXPECT_EQ(readFile(dropboxFile("/Work/New/c")), "C");
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/Old")));
    EXPECT_TRUE(fs::is_directory(dropboxFile("/Work/Still empty")));
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/Empty")));
}

TEST_F(RenamingContentTest, ADropboxFolderIsRenamedInOneMoveThatKeepsWhatArrivedAfterTheListing) {
    linkDropbox();
    putDropboxFile("/Work/Old/a", "A");
    // The listing is taken here and not inside the start call, because the rename has to work from
    // a state older than the file stored next.
    const ListedItem listed = dropbox("Work", "Old");
    // Another device stores a file into the folder between the listing and the rename.
    putDropboxFile("/Work/Old/late.txt", "late");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(listed); }, "New");
    EXPECT_EQ(recorder->successes, 1);
    EXPECT_EQ(readFile(dropboxFile("/Work/New/a")), "A");
    // A rename that moved the listed children one by one and then deleted the old folder would
    // lose this file. A change inside the folder also does not count as a change of the listed
    // folder itself.
    EXPECT_EQ(readFile(dropboxFile("/Work/New/late.txt")), "late");
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/Old")));
}

TEST_F(RenamingContentTest, DropboxFailuresShowTheirAlertAndNeverAnswerSuccess) {
    linkDropbox();
    putDropboxFile("/Work/Old/a", "A");
    putDropboxFile("/Work/Old/b", "B");
    makeDropboxFolder("/Work/Taken");

    // Name clash: the new folder cannot be created.
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Old")); }, "Taken");
    EXPECT_EQ(alertMessage(), "Message / Renaming folder failed");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

    // A failed move leaves the children not yet moved in the old folder.
    emulator->faults().failNext("move_v2", 1, 500);
    // A conflict answer follows the single server error, so trying the move again does not get
    // through either.
    emulator->faults().failNext("move_v2", 10, 409, {}, R"({"error_summary": "to/conflict/", "error": {".tag": "to"}})");
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Old")); }, "New");
    EXPECT_EQ(alertMessage(), "Message / Renaming folder failed");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_TRUE(fs::exists(dropboxFile("/Work/Old/a")));
    EXPECT_TRUE(fs::exists(dropboxFile("/Work/Old/b")));
    // Faults that were not used up would otherwise hit the next rename and change which alert it
    // shows.
    emulator->faults().clear();

    // No "Gone" exists, so the lookup returns the fallback with only a name, and the worker
    // answers with its message about a changed item instead of the general failure.
    rename([&](RenamingContent& w) { w.renameFolderOnDropboxAtPathWithFolderNameIsFolder(dropbox("Work", "Gone")); }, "New");
    EXPECT_EQ(alertMessage(), "Message / \"Gone\" was changed after this folder was listed, so it was not renamed.");
    EXPECT_EQ(recorder->successes, 0);
}

TEST_F(RenamingContentTest, SkyDriveItemsGetTheTypedNameWithTheirExtension) {
    signInToSkyDrive();
    const auto root = graph->rootId();
    const auto file = graph->addFile(root, "draft.docx", "doc");
    const auto folder = graph->addFolder(root, "Photos");
    ASSERT_TRUE(file.ok() && folder.ok());
    rename([&](RenamingContent& w) { w.renameSkyDriveWithObjectIDWithExtension(skyDrive(file.value()), "docx"); }, "plan");
    rename([&](RenamingContent& w) { w.renameSkyDriveWithObjectIDWithExtension(skyDrive(folder.value()), "Folder"); }, "Trips 2026");
    EXPECT_EQ(recorder->successes, 2);
    // The new name has to lead to the same id as before, which shows the item was renamed in place
    // and not replaced by a copy.
    EXPECT_EQ(graph->childId(root, "plan.docx"), file.value());
    EXPECT_EQ(graph->childId(root, "Trips 2026"), folder.value());

    rename([&](RenamingContent& w) {
        // No listing has this id, so the fallback carries the given name and id. The name is
        // passed along because the alert quotes it.
        w.renameSkyDriveWithObjectIDWithExtension(listedNow(Storage::SkyDrive, "me/skydrive", "gone.txt", "no-such-item"), "txt");
    }, "z");
    EXPECT_EQ(alertMessage(), "Message / \"gone.txt\" was changed after this folder was listed, so it was not renamed.");
    EXPECT_EQ(recorder->successes, 2);
}

}  // namespace
