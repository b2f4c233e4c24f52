/*
 * Drives the folder screens through the edit actions on ticked rows (delete, zip, sync, copy and
 * move) on the device and on three clouds, and checks alerts, rows and storage afterwards. A test
 * usually seeds a storage, shows it, taps rows in edit mode, calls the action on the shown screen,
 * answers its alert and then runs the simulated clock and event loop. Copy, move and the Dropbox
 * sync end at a destination screen, which a spy can replace; its records live in process-wide
 * state that the fixture's destructor resets. Faults and delays have to be armed before the
 * request they are meant for is sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "state/AppProtocols.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/PadPopoverPlace.h"
#include "state/TransferHandOver.h"
#include "levels/FolderLevelClasses.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/zip/ZipArchiveReader.h"
#include "services/CountFolderToSync.h"
#include "support/SyncCounterSpy.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// Stands in for the transfer destination screen while a test owns it; otherwise the class name makes
// nothing, as before that screen exists.
class HandOverSpy : public ui::ViewController, public TransferHandOverReceiver {
public:
    // Appends rather than overwrites, so a screen handed something twice shows up as two records
    // and fails the tests that expect a count of one.
    void takeHandOver(TransferHandOver handOver) override { received.push_back(std::move(handOver)); }
    std::vector<TransferHandOver> received;
};

// State shared by the registered factory and the fixture. The vector owns the spies jointly with
// whoever presents them, so their records can still be read after a popover or panel has let its
// screen go.
struct SpiedScreens {
    bool active = false;
    std::vector<std::shared_ptr<HandOverSpy>> made;
};

// The factory captures nothing of the fixture and comes here instead, so the registration, which
// the fixture's destructor does not undo, holds no pointer to a finished test.
SpiedScreens& spied() {
    static SpiedScreens screens;
    return screens;
}

// Base of the suites below. It registers the destination screen's class name for every test, but a
// spy is made only after spyOnHandOvers(); until then the factory gives null.
class MultiItemFixture : public RootBrowserFixture {
protected:
    explicit MultiItemFixture(ui::DeviceProfile profile = ui::DeviceProfile::iPad()) : RootBrowserFixture(profile) {
        ControllerClasses::registerClass("FolderCopyScreen", [](const std::string&) -> std::shared_ptr<ui::ViewController> {
            // The flag is read when a screen is requested, not at registration, so a test can turn
            // the spy on halfway through, after the folder is already shown.
            if (!spied().active) return nullptr;
            spied().made.push_back(std::make_shared<HandOverSpy>());
            return spied().made.back();
        });
    }
    // The spied state is static and outlives the test. Without this reset the next test in the
    // process would start with the spy active and with old hand-overs in its count.
    ~MultiItemFixture() override { spied() = {}; }

    // From now on the class name makes a destination screen that records what it is handed.
    void spyOnHandOvers() { spied().active = true; }
    // Gathers the records of every spy in the order the screens were made. The size therefore
    // counts hand-overs, not screens: a screen that was made but handed nothing adds nothing here.
    std::vector<TransferHandOver> handOvers() const {
        std::vector<TransferHandOver> all;
        for (const auto& spy : spied().made) all.insert(all.end(), spy->received.begin(), spy->received.end());
        return all;
    }

    // Turns edit mode on if needed, then taps the named rows in the order given. Names have to be
    // in the rows shown now. A failed ASSERT leaves this helper only, not the calling test, so the
    // test's later expectations still run.
    void tick(const std::vector<std::string>& names) {
        if (!shown()->isEditButtonPressed()) {
            shown()->edit();
            env.runUntilIdle();
        }
        // The taps come after the event loop has settled, so they reach rows already in edit mode,
        // where a tap ticks; outside it the tests use the same tap to open a folder.
        for (const auto& name : names) {
            ASSERT_TRUE(ui().tapRow(rowTitle(name))) << name;
        }
    }
    // Looks at the rows on screen, not at the storage. To prove that something is gone from the
    // storage, call relistShown() first or check the file itself.
    bool listed(const std::string& name) const {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Lists the folder shown again from its storage.
    void relistShown() {
        shown()->relist();
        env.runUntilIdle();
    }
    // Empty when no alert is up, which is why tests assert on it before they read a title or
    // message.
    std::optional<ui::testing::AlertInfo> alert() { return ui().visibleAlert(); }
};

// -- Delete in every storage, at the root and one level down ------------------------------------------

struct DeleteStorageCase {
    // Goes both to seed() and to show(). In seed() a string that matches none of the first three
    // names falls through to the Google Drive branch.
    std::string mode;
    // 0 works in the storage's root, 1 in the folder Box inside it.
    int depth;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the parameter in
// failure output, so it has to stay in the struct's namespace.
void PrintTo(const DeleteStorageCase& c, std::ostream* out) { *out << c.mode << " depth " << c.depth; }

class MultiItemDeleteTest : public MultiItemFixture, public ::testing::WithParamInterface<DeleteStorageCase> {
protected:
    // Each storage holds x.txt, keep.txt and the folder Sub (with a file), at its root and in Box.
    void seed(const std::string& mode) {
        if (mode == "fromLocalDevice") {
            for (const fs::path& folder : std::vector<fs::path>{documents(), documents() / "Box"}) {
                // Creates the missing parents too, so on the second pass Box itself comes into
                // being together with Box/Sub.
                fs::create_directories(folder / "Sub");
                writeFile(folder / "Sub" / "in.txt", "in");
                writeFile(folder / "x.txt", "abc");
                writeFile(folder / "keep.txt", "keep");
            }
        } else if (mode == "fromDropBox") {
            linkDropbox();
            // The loop variable is a std::string, not a const char*, so that + joins text: "/Box"
            // + "/x.txt" gives "/Box/x.txt". No folder is made on its own here; Box and Sub exist
            // through the paths of their files.
            for (const std::string folder : {"", "/Box"}) {
                putDropboxFile(folder + "/Sub/in.txt", "in");
                putDropboxFile(folder + "/x.txt", "abc");
                putDropboxFile(folder + "/keep.txt", "keep");
            }
        } else if (mode == "fromSkyDrive") {
            signInToSkyDrive();
            // The list is built before the first pass, so Box is already in the root when the
            // root's own items are added. The clouds with identifiers take a parent's identifier
            // where the other two storages take a path.
            for (const auto& parent : {graph->rootId(), graph->addFolder(graph->rootId(), "Box").value()}) {
                ASSERT_TRUE(graph->addFile(parent, "x.txt", "abc").ok());
                ASSERT_TRUE(graph->addFile(parent, "keep.txt", "keep").ok());
                ASSERT_TRUE(graph->addFolder(parent, "Sub").ok());
            }
        } else {
            linkGoogleDrive();
            for (const auto& parent : {std::string("root"), insertDriveItem("Box", true)}) {
                insertDriveItem("x.txt", false, "abc", parent);
                insertDriveItem("keep.txt", false, "keep", parent);
                insertDriveItem("Sub", true, {}, parent);
            }
        }
        letASecondPass();
    }
};

// One file and one folder are ticked together so that a run covering both kinds is tested. The
// rows are checked twice: first as the run left them, then after a fresh listing, because a screen
// could drop its rows without the storage having changed.
TEST_P(MultiItemDeleteTest, TwoTickedItemsGoFromTheStorageAfterTheConfirmation) {
    const DeleteStorageCase& c = GetParam();
    seed(c.mode);
    show(c.mode);
    // The tap opens Box because edit mode is still off; tick() turns it on later, on the level
    // that is then shown.
    if (c.depth == 1) {
        ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
    }
    env.runUntilIdle();
    tick({"x.txt", "Sub"});
    shown()->deleteOperation();
    auto question = alert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, "Deleting file");
    EXPECT_EQ(question->message, "This can't be undone. Delete files?");
    EXPECT_EQ(question->buttons, (std::vector<std::string>{"Cancel", "Delete"}));
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    EXPECT_FALSE(alert()) << "the deletion reports nothing when it succeeded";
    EXPECT_FALSE(listed("x.txt"));
    EXPECT_FALSE(listed("Sub"));
    EXPECT_TRUE(listed("keep.txt"));
    EXPECT_FALSE(shown()->isEditButtonPressed());
    EXPECT_TRUE(shown()->tickedRows().empty());
    // Passes when there is no indicator at all as well as when there is one that has stopped.
    EXPECT_FALSE(shown()->activityIndicator() && shown()->activityIndicator()->isAnimating());
    // The expectations above hold for the rows after the run; from here on they are about what the
    // storage itself still lists.
    relistShown();
    EXPECT_FALSE(listed("x.txt")) << "gone from the storage";
    EXPECT_FALSE(listed("Sub"));
    EXPECT_TRUE(listed("keep.txt"));
}

// Four storages at two depths give eight runs of the test.
INSTANTIATE_TEST_SUITE_P(EveryStorage, MultiItemDeleteTest,
                         ::testing::Values(DeleteStorageCase{"fromLocalDevice", 0}, DeleteStorageCase{"fromLocalDevice", 1},
                                           DeleteStorageCase{"fromDropBox", 0}, DeleteStorageCase{"fromDropBox", 1},
                                           DeleteStorageCase{"fromSkyDrive", 0}, DeleteStorageCase{"fromSkyDrive", 1},
                                           DeleteStorageCase{"fromGoogleDrive", 0}, DeleteStorageCase{"fromGoogleDrive", 1}));

class MultiItemDeleteRulesTest : public MultiItemFixture {};

TEST_F(MultiItemDeleteRulesTest, ASyncedFolderAmongTheTickedRowsGetsOnlyTheSyncQuestionAndNothingElseGoes) {
    fs::create_directories(documents() / "Synced");
    fs::create_directories(documents() / "Plain");
    writeFile(documents() / "a.txt", "a");
    // Records Synced as attached to a Dropbox folder, which is what makes the delete ask the sync
    // question. Plain and a.txt have no such record.
    CountFolderToSync::setValueAtPathWithDropBoxPath((documents() / "Synced").string(), "/Synced/");
    show();
    // Ticked in either order, the outcome is the same.
    tick({"Plain", "a.txt", "Synced"});
    shown()->deleteOperation();
    const auto question = alert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "This will delete the folder contents on Dropbox, do you want to Delete anyway?");
    // Cancelling must end the whole delete. If the screen went on with the remaining ticks, a
    // second alert would appear or Plain and a.txt would vanish.
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    EXPECT_FALSE(alert()) << "no ordinary confirmation follows";
    EXPECT_TRUE(fs::exists(documents() / "Plain"));
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
    EXPECT_TRUE(fs::exists(documents() / "Synced"));
}

// The attachment is recorded under the device path, while the ticked folder lies on Dropbox and
// merely shares the name Sub. Deciding by name alone would raise the sync question here and fail
// the title check.
TEST_F(MultiItemDeleteRulesTest, ACloudFolderNamedLikeASyncedDeviceFolderIsDeletedAfterTheOrdinaryQuestion) {
    fs::create_directories(documents() / "Sub");
    CountFolderToSync::setValueAtPathWithDropBoxPath((documents() / "Sub").string(), "/Sub/");
    linkDropbox();
    putDropboxFile("/Sub/in.txt", "in");
    letASecondPass();
    show("fromDropBox");
    tick({"Sub"});
    shown()->deleteOperation();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Deleting file");
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    EXPECT_FALSE(listed("Sub"));
    EXPECT_TRUE(fs::exists(documents() / "Sub")) << "the device folder was never chosen";
}

TEST_F(MultiItemDeleteRulesTest, NothingTickedOrCancelDeletesNothing) {
    writeFile(documents() / "a.txt", "a");
    show();
    // Edit mode is entered by hand because tick() would also need a row, and this half is about
    // having none ticked.
    shown()->edit();
    shown()->deleteOperation();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Please select items");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

    // Edit mode is still on from above, so tick() skips edit() and just taps the row.
    tick({"a.txt"});
    shown()->deleteOperation();
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.runUntilIdle();
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
    EXPECT_TRUE(shown()->isEditButtonPressed()) << "edit mode and the ticks stay";
    EXPECT_EQ(shown()->tickedRows().size(), 1u);
}

// Ticks are reported as row numbers, which mean something else once the rows change. The test
// therefore changes the rows by a search and expects the ticks to be dropped, not carried over to
// whatever now sits at that number.
TEST_F(MultiItemDeleteRulesTest, ATickFollowsItsItemNotItsRowAndGoesWhenTheRowsChange) {
    writeFile(documents() / "a.txt", "a");
    writeFile(documents() / "b.txt", "b");
    show();
    tick({"b.txt"});
    // A search shows other rows: what was ticked among the old rows is no longer ticked.
    shown()->searchBarTextDidChange(*shown()->searchBar(), "a");
    EXPECT_TRUE(shown()->tickedRows().empty());
    shown()->searchBarCancelButtonClicked(*shown()->searchBar());
    tick({"b.txt"});
    ASSERT_EQ(shown()->tickedRows().size(), 1u);
    // Turns the ticked row number back into a name through the current rows, so a number left over
    // from another listing would show as the wrong file.
    EXPECT_EQ(rowNames()[static_cast<std::size_t>(shown()->tickedRows().front())], "b.txt");
}

// -- Dropbox runs: answers tied to their run ------------------------------------------------------------

class DropboxDeleteRunTest : public MultiItemFixture {
protected:
    // The same four names go into Box and into the root, so the tests can run one selection at
    // both levels and compare how each handles a failure. keep.txt is never ticked.
    void SetUp() override {
        linkDropbox();
        for (const char* name : {"a.txt", "b.txt", "c.txt", "keep.txt"}) putDropboxFile(std::string("/Box/") + name, name);
        for (const char* name : {"a.txt", "b.txt", "c.txt", "keep.txt"}) putDropboxFile(std::string("/") + name, name);
    }
    // Returns right after Delete is pressed, without running the event loop. The caller settles
    // the loop itself, and must arm faults or delays before calling, as the requests may go out
    // from here on.
    void deleteTicked(const std::vector<std::string>& names) {
        tick(names);
        shown()->deleteOperation();
        ASSERT_TRUE(ui().pressAlertButton("Delete"));
    }
};

// At the root the run goes on past a failure: three ticked, one answered with 409, two deleted.
// Level one behaves differently, as the next test shows.
TEST_F(DropboxDeleteRunTest, AtTheRootAFailedRequestDoesNotStopTheOthersAndTheRunStillEndsWithAReload) {
    show("fromDropBox");
    // One failure is armed, for the next delete request only, so the other requests of the run get
    // ordinary answers.
    emulator->faults().failNext("delete", 1, 409);
    deleteTicked({"a.txt", "b.txt", "c.txt"});
    env.runUntilIdle();
    EXPECT_FALSE(shown()->isDeleteRunning());
    const auto notice = alert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "error");
    EXPECT_EQ(notice->message, "Deleting operation failed\nThe Dropbox server answered with status 409.");
    const std::vector<std::string> ticked = {"a.txt", "b.txt", "c.txt"};
    // Counts what is left instead of naming it, so the test does not depend on which of the three
    // requests meets the fault: 3 ticked minus 2 deleted leaves 1.
    const auto left = std::count_if(ticked.begin(), ticked.end(), [&](const std::string& name) { return listed(name); });
    EXPECT_EQ(left, 1) << "the listing shows what is left: two went, one failed";
    EXPECT_FALSE(shown()->activityIndicator() && shown()->activityIndicator()->isAnimating());
}

// Inside Box the paths are sent one after another, and the first failure ends the run. All three
// files therefore stay listed, where at the root just one would.
TEST_F(DropboxDeleteRunTest, AtLevelOneAFailureEndsTheRunAndSendsNoFurtherPath) {
    show("fromDropBox");
    ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
    env.runUntilIdle();
    // Armed after Box has been opened and before the run, so the run's first request, the one for
    // a.txt, takes the failure.
    emulator->faults().failNext("delete", 1, 409);
    deleteTicked({"a.txt", "b.txt", "c.txt"});
    env.runUntilIdle();
    EXPECT_FALSE(shown()->isDeleteRunning());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Error");
    EXPECT_TRUE(listed("a.txt")) << "the first request failed";
    EXPECT_TRUE(listed("b.txt")) << "nothing was sent after it";
    EXPECT_TRUE(listed("c.txt"));
}

// A swipe and a run can be in flight on the same screen, and both end in an answer to a delete.
// The run must finish by its own answers: if the swipe's were counted, two ticked items would seem
// done after one of them plus the swipe.
TEST_F(DropboxDeleteRunTest, ASwipeDuringARunEndsWithItsOwnAnswerAndTheRunCountsOnlyItsOwn) {
    show("fromDropBox");
    // The two delays are used up by the run's two requests, so the swipe's request, the third, is
    // answered at once and overtakes them.
    emulator->faults().delayNext("delete", 2, 5.0);
    deleteTicked({"a.txt", "b.txt"});
    env.runUntilIdle();
    ASSERT_TRUE(shown()->isDeleteRunning());
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("c.txt")));
    env.runUntilIdle();
    EXPECT_FALSE(listed("c.txt")) << "the swipe's own answer lists the folder again";
    EXPECT_TRUE(shown()->isDeleteRunning()) << "the swipe's answer is not counted toward the run";
    // Moves the clock by exactly the delay set above, which lets the two held answers arrive.
    env.advanceBy(5.0);
    env.runUntilIdle();
    EXPECT_FALSE(shown()->isDeleteRunning());
    EXPECT_FALSE(listed("a.txt"));
    EXPECT_FALSE(listed("b.txt"));
    EXPECT_TRUE(listed("keep.txt"));
}

// Checks that an open request does not own its screen. The pop comes while both answers are held
// back, and they arrive when the screen is already gone.
TEST_F(DropboxDeleteRunTest, ALevelPoppedWhileItsDeleteIsInFlightHearsNothingAndIsFreed) {
    show("fromDropBox");
    ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
    env.runUntilIdle();
    emulator->faults().delayNext("delete", 2, 5.0);
    deleteTicked({"a.txt", "b.txt"});
    env.runUntilIdle();
    // A weak pointer, because a shared one held by the test would keep the screen alive and the
    // expiry check below could never pass.
    std::weak_ptr<FolderListScreen> level = shown();
    ASSERT_TRUE(level.lock()->isDeleteRunning());
    // Popped without animation and then settled, so that no running transition is left holding the
    // screen when its lifetime is checked.
    nav->popViewController(false);
    env.runUntilIdle();
    EXPECT_TRUE(level.expired()) << "nothing in flight keeps the screen";
    // Now the late answers come in. With their screen gone they must raise no alert and leave the
    // root screen on top.
    env.advanceBy(5.0);
    env.runUntilIdle();
    EXPECT_EQ(shown()->className(), "RightViewController");
    EXPECT_FALSE(alert());
}

// -- SkyDrive: a failed run leaves nothing queued -------------------------------------------------------

class SkyDriveDeleteRunTest : public MultiItemFixture {};

TEST_F(SkyDriveDeleteRunTest, AFailureEmptiesTheQueueSoALaterSwipeDeletesOnlyItsOwnItem) {
    signInToSkyDrive();
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) ASSERT_TRUE(graph->addFile(graph->rootId(), name, name).ok());
    show("fromSkyDrive");
    tick({"a.txt", "b.txt", "c.txt"});
    shown()->deleteOperation();
    // The run's first request fails.
    emulator->faults().failNext("/graph", 1, 403);
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Deleting operation failed\nThe request failed with status 403.");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    // The progress box has to be gone as well as the failure notice; a run that stops early still
    // has to take it down.
    EXPECT_FALSE(shown()->alertProgress());

    relistShown();
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("d.txt")));
    env.runUntilIdle();
    // Lists again from the storage, so the check covers what the swipe deleted there and not just
    // the row it removed.
    relistShown();
    EXPECT_FALSE(listed("d.txt"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(listed(name)) << name << " was reported not deleted";
}

// -- Zip, sync and the hand-over, per level ---------------------------------------------------------------

// What each level does, written out here so that a wrong entry in the screens' own table fails: the
// notice for Move with nothing ticked, the state's screen index written by a copy or move, whether the
// items are handed over as lying at the storage root, and the x of the iPhone panel.
struct ActionLevelCase {
    // Number of folders opened below Documents; 0 is the root screen and 10 the deepest level with
    // a row in the table.
    int depth;
    // The wording differs by level: "items" at depths 0 and 1, "item" from depth 2 on.
    std::string emptySelection;
    // One more than the depth in each row of the table: 1 at the root, 11 at depth 10.
    int decreamentInteger;
    bool fromRightView;
};

void PrintTo(const ActionLevelCase& c, std::ostream* out) { *out << "depth " << c.depth; }

const std::vector<ActionLevelCase> kActionLevelCases = {
    {0, "Please select items", 1, true},   {1, "Please select items", 2, false}, {2, "Please select item", 3, false},
    {3, "Please select item", 4, false},   {4, "Please select item", 5, false},  {5, "Please select item", 6, false},
    {6, "Please select item", 7, false},   {7, "Please select item", 8, false},  {8, "Please select item", 9, false},
    {9, "Please select item", 10, false},  {10, "Please select item", 11, false},
};

// Documents/d1/.../d11; each dN (N up to 10) holds fN.txt (500 bytes); the root holds f0.txt.
class LevelActionsTest : public MultiItemFixture, public ::testing::WithParamInterface<ActionLevelCase> {
protected:
    // Depth 0 gives Documents itself and depth 2 gives Documents/d1/d2. It only builds the path;
    // openLevel() creates the folders.
    fs::path folderAt(int depth) {
        fs::path path = documents();
        for (int n = 1; n <= depth; ++n) path /= "d" + std::to_string(n);
        return path;
    }
    // Builds the whole tree whatever the depth asked for, then walks down by tapping. Each level
    // opened thus has exactly one subfolder and one file, which folder() and file() name.
    void openLevel(int depth) {
        // Creating the deepest folder creates every folder above it, so the writes below find
        // their directories in place.
        fs::create_directories(folderAt(11));
        for (int n = 0; n <= 10; ++n) writeFile(folderAt(n) / ("f" + std::to_string(n) + ".txt"), std::string(500, 'x'));
        writeFile(folderAt(10) / "d11" / "inner.txt", "inner");
        show();
        for (int n = 1; n <= depth; ++n) {
            ASSERT_TRUE(ui().tapRow(rowTitle("d" + std::to_string(n))));
            env.runUntilIdle();
        }
        // The root plus one screen for each tap. Without this check, a level that failed to open
        // would leave the tests acting on its parent.
        ASSERT_EQ(nav->viewControllers().size(), static_cast<std::size_t>(depth + 1));
    }
    // Both names follow from the depth under test: at depth 3 the file is f3.txt and the folder
    // beside it is d4.
    std::string file() const { return "f" + std::to_string(GetParam().depth) + ".txt"; }
    std::string folder() const { return "d" + std::to_string(GetParam().depth + 1); }
};

// Tries the move twice, first with nothing ticked, where the level's own notice must come and
// nothing may be handed over, then with a folder and a file ticked. One hand-over carries both
// items; it is not one hand-over for each.
TEST_P(LevelActionsTest, CopyAndMoveHandOverOneRecordPerTickedItemOfTheFolderShown) {
    const ActionLevelCase& level = GetParam();
    openLevel(level.depth);
    spyOnHandOvers();
    shown()->edit();
    shown()->copyAndMove(true);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, level.emptySelection);
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_TRUE(handOvers().empty());

    tick({folder(), file()});
    shown()->copyAndMove(true);
    ASSERT_EQ(handOvers().size(), 1u);
    const TransferHandOver handOver = handOvers().front();
    EXPECT_EQ(handOver.source, Storage::Device);
    std::string path;
    // Builds the folder path relative to Documents, with no leading slash: depth 3 gives
    // "d1/d2/d3", and the root gives an empty path.
    for (int n = 1; n <= level.depth; ++n) path += (n > 1 ? "/d" : "d") + std::to_string(n);
    EXPECT_EQ(handOver.sourceFolder, path);
    EXPECT_TRUE(handOver.isForMoveOperation);
    EXPECT_FALSE(handOver.isComingFromDropbox);
    EXPECT_EQ(handOver.isComingFromRightView, level.fromRightView);
    EXPECT_EQ(AppDelegate::shared().decreamentInteger(), level.decreamentInteger);
    ASSERT_EQ(handOver.items.size(), 2u);
    // In row order: the folder row comes before the file row.
    EXPECT_EQ(handOver.items[0].listed.name(), folder());
    EXPECT_TRUE(handOver.items[0].listed.isFolder);
    EXPECT_TRUE(handOver.items[0].sizeText.empty());
    EXPECT_EQ(handOver.items[1].listed.name(), file());
    EXPECT_EQ(handOver.items[1].listed.address.folder, path) << "addressed in the folder shown";
    EXPECT_TRUE(handOver.items[1].listed.device) << "bound to the entry as listed";
    EXPECT_FALSE(handOver.items[1].listed.isFolder);
    // The root writes whole bytes and the deeper levels two decimals. Only the start of the text
    // is compared, so whatever follows the size is left open.
    EXPECT_TRUE(handOver.items[1].sizeText.starts_with(level.depth == 0 ? "500 Bytes" : "500.00 Bytes"));
    EXPECT_TRUE(ui().shownPopover()) << "the iPad shows the destination in a popover";
}

// Zips first and deletes second on the same screen, so it also shows that the screen is ready for
// a new selection after a zip: the ticks are gone and file() can be ticked afresh.
TEST_P(LevelActionsTest, TheOneTickedFolderIsZippedBesideItselfAndTheDeleteRemovesTickedFiles) {
    openLevel(GetParam().depth);
    tick({folder()});
    // A zip is a run: a banner still saying an earlier one is done goes as it starts.
    int runStarts = 0;
    auto started = env.center().observe("RunStarted", [&](const auto&) { ++runStarts; });
    shown()->alertForZippingFile();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Zipping files...");
    // Counted before the clock moves, so the start must be announced by the call itself and not
    // when the archive is finished.
    EXPECT_EQ(runStarts, 1);
    // The box is still up when the call returns; the archive is written as the simulated clock and
    // event loop go on.
    env.advanceBy(1.0);
    env.runUntilIdle();
    EXPECT_FALSE(alert()) << "the box closes once the archive is written";
    const fs::path archive = folderAt(GetParam().depth) / (folder() + ".zip");
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_TRUE(listed(folder() + ".zip")) << "the folder is listed again";
    EXPECT_TRUE(shown()->tickedRows().empty());
    // Entries lie under their paths relative to the zipped folder.
    const fs::path unpacked = env.root() / "unpacked";
    platform::zip::ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    ASSERT_TRUE(reader.extractTo(unpacked).ok());
    reader.close();
    // The folder zipped at depth 10 is d11, which holds inner.txt and no numbered file. At other
    // depths it is d(N+1) with f(N+1).txt: from depth 3, f4.txt must lie at the top of the
    // unpacked tree, not under d4.
    if (GetParam().depth == 10) {
        EXPECT_EQ(readFile(unpacked / "inner.txt"), "inner");
    } else {
        EXPECT_EQ(readFile(unpacked / ("f" + std::to_string(GetParam().depth + 1) + ".txt")), std::string(500, 'x'));
    }

    tick({file()});
    shown()->deleteOperation();
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    EXPECT_FALSE(fs::exists(folderAt(GetParam().depth) / file()));
    // The folder was ticked for the zip but not for this delete, so its survival shows that no old
    // tick was carried along.
    EXPECT_TRUE(fs::exists(folderAt(GetParam().depth) / folder()));
    EXPECT_FALSE(listed(file()));
}

// The zip's archive replaces a file of its name only as the listing showed it: one another program saved
// after the listing, or wrote into since, is kept beside the new archive as "NAME (old)" and named.
TEST_P(LevelActionsTest, TheZipReplacesOnlyTheArchiveTheListingShowedAndKeepsAnyOtherBesideIt) {
    // Runs three cases on one screen. In each, the archive present before the listing and the one
    // written after it decide whether the old file is replaced silently or kept and reported.
    openLevel(GetParam().depth);
    const fs::path here = folderAt(GetParam().depth);
    const std::string archive = file() + ".zip";
    // The mark goes before the last extension: at depth 3 the archive f3.txt.zip is kept as
    // "f3.txt (old).zip".
    const std::string keptAs = "f" + std::to_string(GetParam().depth) + ".txt (old).zip";
    const struct {
        const char* name;
        // Content of the archive when the folder is listed, or null when there is none yet.
        const char* listed;
        // Content written under the same name after the listing, or null when nothing touches it.
        const char* afterListing;
    } cases[] = {
        {"the listed archive, untouched", "the archive the listing showed", nullptr},
        {"the listed archive, written into since", "the archive the listing showed", "written into after the listing"},
        {"an archive saved after the listing", nullptr, "saved by another program after the listing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. Removing a file that does not exist is no error, so
        // the first case needs no exception.
        fs::remove(here / archive);
        fs::remove(here / keptAs);
        if (c.listed) writeFile(here / archive, c.listed);
        // Must stand between the two writes: it fixes what the listing knows, and anything written
        // later counts as changed by someone else.
        relistShown();
        if (c.afterListing) writeFile(here / archive, c.afterListing);
        tick({file()});
        shown()->alertForZippingFile();
        env.advanceBy(1.0);
        env.runUntilIdle();

        const fs::path unpacked = env.root() / "unpacked";
        // A tree unpacked in an earlier case would otherwise satisfy the content check below even
        // if this archive were empty.
        fs::remove_all(unpacked);
        platform::zip::ZipArchiveReader reader;
        ASSERT_TRUE(reader.open(here / archive).ok()) << "the new archive has the name";
        ASSERT_TRUE(reader.extractTo(unpacked).ok());
        EXPECT_EQ(readFile(unpacked / file()), std::string(500, 'x'));
        if (!c.afterListing) {
            EXPECT_FALSE(fs::exists(here / keptAs));
            EXPECT_FALSE(alert()) << "a replace as the listing showed says nothing";
            continue;
        }
        // The kept file must hold the later content, the one that was on disk when the zip ran,
        // not the content the listing saw.
        EXPECT_EQ(readFile(here / keptAs), c.afterListing);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, archive + " was made. The item that had its name was not the file the folder's listing showed, "
                                              "so it was kept beside it as \"" + keptAs + "\".");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
        EXPECT_TRUE(listed(keptAs));
    }
}

// Eleven levels with three tests each give 33 runs.
INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelActionsTest, ::testing::ValuesIn(kActionLevelCases));

// The iPad's copy popover, at its tallest in landscape, takes the size its screen asks for and leaves
// the status banner at the storage menu's foot free, so that the run it starts shows there with its Cancel.
TEST_F(MultiItemFixture, TheCopyPopoverLeavesTheStatusBannerInView) {
    writeFile(documents() / "a.txt", "a");
    show();
    // The turn has three parts, all done here: the window rotates, the delegate's orientation text
    // is set, and the notification tells the screens about it.
    ASSERT_TRUE(ui().window().rotate(ui::DeviceOrientation::LandscapeLeft));
    AppDelegate::shared().setStrOrientation("Landscape");
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kRotateDevice);
    // Where the storage menu's banner lies in landscape: its foot, under the menu's bar.
    auto banner = std::make_shared<ui::View>(ui::Rect{0, 572, 291, 60});
    // Fully transparent, as no run is on yet. Its place must be left free all the same, because
    // the banner appears only after the popover is up.
    banner->setAlpha(0);
    ui().window().addSubview(banner);
    keepPopoversClearOf(banner);
    spyOnHandOvers();
    tick({"a.txt"});
    shown()->copyAndMove(false);
    ASSERT_EQ(spied().made.size(), 1u);
    // A listing at its tallest with the footer under it.
    spied().made.front()->setContentSizeForViewInPopover({320, 600 + 44});
    auto popover = ui().shownPopover();
    ASSERT_TRUE(popover);
    const ui::Rect panel = popover->popoverView()->frame();
    EXPECT_EQ(panel.size(), (ui::Size{320, 644 + ui::NavigationBar::kHeight})) << "the popover is not the size its screen asks for";
    const ui::Rect place = banner->frame();
    // Two rectangles overlap when each starts before the other ends, on both axes. The banner
    // spans 0 to 291 across and 572 to 632 down, so a panel starting at x 291 touches it without
    // covering it.
    const bool covers = panel.x < place.maxX() && place.x < panel.maxX() && panel.y < place.maxY() && place.y < panel.maxY();
    EXPECT_FALSE(covers) << "the popover lies over the status banner";
    // Rules out the other way of clearing the banner, which is to push the panel past the window's
    // right edge.
    EXPECT_LE(panel.maxX(), ui().window().bounds().width);
}

// -- Zip and sync rules -------------------------------------------------------------------------------

class ZipAndSyncTest : public MultiItemFixture {};

// Covers the two refusals in turn: two ticked items on the device, then a remote storage at three
// depths. One counter runs through both and must still be zero at the end.
TEST_F(ZipAndSyncTest, ZipAsksForOneItemAndIsRefusedOnARemoteStorageWithTheLevelsOwnWords) {
    writeFile(documents() / "a.txt", "a");
    writeFile(documents() / "b.txt", "b");
    show();
    tick({"a.txt", "b.txt"});
    // A refused zip starts no run.
    int runStarts = 0;
    auto started = env.center().observe("RunStarted", [&](const auto&) { ++runStarts; });
    shown()->alertForZippingFile();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Please select one item to zip.");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    // Gives a zip that was wrongly started time to write its archive before the check that there
    // is none.
    env.advanceBy(2.0);
    EXPECT_FALSE(fs::exists(documents() / "a.txt.zip"));

    linkDropbox();
    putDropboxFile("/A/B/x.txt", "x");
    // Root, level 1 (which says nothing) and level 2.
    const std::vector<std::optional<std::string>> notices = {"Files can't zipped on remote server", std::nullopt,
                                                             "Remote file can't be zipped"};
    show("fromDropBox");
    for (std::size_t depth = 0; depth < notices.size(); ++depth) {
        if (depth > 0) {
            ASSERT_TRUE(ui().tapRow(rowTitle(depth == 1 ? "A" : "B")));
            env.runUntilIdle();
        }
        // Nothing is ticked on these screens, so the refusal of a remote storage comes before any
        // question about the selection.
        shown()->alertForZippingFile();
        const auto shownNotice = alert();
        // Turns "no alert" into an empty optional, so the silent level 1 can be compared in the
        // same line as the two levels with a notice.
        EXPECT_EQ(shownNotice ? std::optional<std::string>(shownNotice->message) : std::nullopt, notices[depth]) << "depth " << depth;
        if (shownNotice) {
            ASSERT_TRUE(ui().pressAlertButton("OK"));
        }
    }
    EXPECT_EQ(runStarts, 0);
}

// Documents/S is attached for sync; a swipe delete, a delete of two ticked files and a zip in the
// folder shown count as one, two and one changes there when it lies inside S (levels 1 and 2), and
// as none at the root, which lies outside every attached folder.
TEST_F(ZipAndSyncTest, DeletesAndZipsInsideAnAttachedFolderRaiseTheCountOfChangesToSync) {
    const auto counter = spyOnTheSyncCounter();
    const fs::path attached = documents() / "S";
    // Indexed by depth: the root, then S, then T inside S. T is not attached itself, so its
    // changes have to be counted for S.
    const std::vector<fs::path> shownFolders = {documents(), attached, attached / "T"};
    for (const auto& folder : shownFolders) {
        fs::create_directories(folder);
        for (const char* name : {"swiped.txt", "one.txt", "two.txt", "zipped.txt"}) writeFile(folder / name, name);
    }
    CountFolderToSync::setValueAtPathWithDropBoxPath(attached.string(), "/S/");
    const struct {
        int depth;
        std::vector<int> shown;
    } cases[] = {{0, {}}, {1, {1, 3, 4}}, {2, {5, 7, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        // Forgets the values shown for the level before; the count itself keeps running, which is
        // why level 2 starts at 5.
        counter->shown.clear();
        // Down one level at a time: the root, when it appears, takes the count from the stored one.
        if (c.depth == 0) {
            show();
        } else {
            ASSERT_TRUE(ui().tapRow(rowTitle(c.depth == 1 ? "S" : "T")));
            env.runUntilIdle();
        }
        const fs::path folder = shownFolders[static_cast<std::size_t>(c.depth)];
        ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("swiped.txt")));
        env.runUntilIdle();
        tick({"one.txt", "two.txt"});
        shown()->deleteOperation();
        ASSERT_TRUE(ui().pressAlertButton("Delete"));
        env.runUntilIdle();
        tick({"zipped.txt"});
        shown()->alertForZippingFile();
        env.advanceBy(1.0);
        env.runUntilIdle();
        EXPECT_FALSE(fs::exists(folder / "swiped.txt"));
        EXPECT_FALSE(fs::exists(folder / "one.txt"));
        EXPECT_TRUE(fs::exists(folder / "zipped.txt.zip"));
        EXPECT_EQ(counter->shown, c.shown);
    }
    // Four changes in S and four in S/T; the four made at the root add nothing.
    EXPECT_EQ(AppDelegate::shared().numberOfSyncFolderUpdatedFiles(), 8);
    EXPECT_TRUE(CountFolderToSync::isFolderModified(attached.string()));
    EXPECT_FALSE(CountFolderToSync::isFolderModified(documents().string()));
    EXPECT_FALSE(CountFolderToSync::isFolderModified((attached / "T").string())) << "the attached folder is what changed";
}

// A ticked file alone is not enough for sync. With two attached folders ticked, one question is
// asked, and Yes turns off the sync of the first of them in row order.
TEST_F(ZipAndSyncTest, DeviceSyncAsksToTurnOffTheLowestTickedAttachedFolderAndNeedsAFolder) {
    for (const char* name : {"A", "B"}) {
        fs::create_directories(documents() / name);
        CountFolderToSync::setValueAtPathWithDropBoxPath((documents() / name).string(), std::string("/") + name + "/");
    }
    writeFile(documents() / "a.txt", "a");
    show();
    tick({"a.txt"});
    shown()->syncingOperation();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Please select items");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

    // Ticked in the opposite order to the rows, so an implementation that took the first tick
    // instead of the lowest row would turn off B and fail below.
    tick({"B", "A"});
    shown()->syncingOperation();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Do you want to turn off Sync for this folder?");
    ASSERT_TRUE(ui().pressAlertButton("Yes"));
    env.advanceBy(3.0);
    env.runUntilIdle();
    EXPECT_FALSE(CountFolderToSync::getValueForKey((documents() / "A").string())) << "the lowest ticked row, A";
    EXPECT_TRUE(CountFolderToSync::getValueForKey((documents() / "B").string()));
}

// On Dropbox the ticked file is passed over and a single folder is handed on, although two are
// ticked. On SkyDrive the same call neither alerts nor hands anything over.
TEST_F(ZipAndSyncTest, DropboxSyncHandsTheLowestTickedFolderOverForAttachingAndTheCloudsDoNothing) {
    linkDropbox();
    putDropboxFile("/A/x.txt", "x");
    putDropboxFile("/B/y.txt", "y");
    putDropboxFile("/c.txt", "c");
    show("fromDropBox");
    spyOnHandOvers();
    tick({"c.txt", "B", "A"});
    shown()->syncingOperation();
    ASSERT_EQ(handOvers().size(), 1u);
    const auto handOver = handOvers().front();
    EXPECT_EQ(handOver.stringToSetScreen, "fromSyncDropBoxFolder");
    EXPECT_TRUE(handOver.isComingFromDropbox);
    EXPECT_TRUE(handOver.isComingFromRightView);
    ASSERT_EQ(handOver.items.size(), 1u);
    const auto names = rowNames();
    // Finds the expected folder from the rows actually shown, so the test does not assume in which
    // order the listing puts A and B.
    const auto lowest = std::find_if(names.begin(), names.end(), [](const std::string& name) { return name == "A" || name == "B"; });
    ASSERT_NE(lowest, names.end());
    EXPECT_EQ(handOver.items.front().listed.name(), *lowest);
    EXPECT_TRUE(handOver.items.front().listed.isFolder);

    signInToSkyDrive();
    ASSERT_TRUE(graph->addFolder(graph->rootId(), "S").ok());
    show("fromSkyDrive");
    tick({"S"});
    shown()->syncingOperation();
    EXPECT_FALSE(alert());
    // Still the one hand-over from the Dropbox part; a second would mean that SkyDrive had handed
    // its folder on.
    EXPECT_EQ(handOvers().size(), 1u);
}

// Clouds with identifiers are addressed by item, not by path. Each record must carry the
// identifier of its own item, which a mix-up between the two ticked rows would break.
TEST_F(ZipAndSyncTest, CloudHandOversCarryIdentifiersAndEachFileItsOwnAddress) {
    linkGoogleDrive();
    const auto folderId = insertDriveItem("F", true);
    const auto fileId = insertDriveItem("g.txt", false, "g");
    show("fromGoogleDrive");
    spyOnHandOvers();
    tick({"g.txt", "F"});
    shown()->copyAndMove(false);
    ASSERT_EQ(handOvers().size(), 1u);
    const auto handOver = handOvers().front();
    EXPECT_EQ(handOver.source, Storage::GoogleDrive);
    EXPECT_FALSE(handOver.isForMoveOperation);
    ASSERT_EQ(handOver.items.size(), 2u);
    // Picks the expected identifier by kind, so the check holds whichever of the two rows comes
    // first.
    for (const auto& item : handOver.items) {
        EXPECT_EQ(item.listed.address.itemId, item.listed.isFolder ? folderId : fileId) << item.listed.name();
        // Compares two truths at once: a folder must have no download address, and a file must
        // have one.
        EXPECT_EQ(item.listed.address.downloadUrl.empty(), item.listed.isFolder) << item.listed.name();
    }
}

// The tenth level hands over ticked SkyDrive and Google Drive items as every other level does, and
// writes its own index for a copied Dropbox folder.
class TenthLevelCloudHandOverTest : public MultiItemFixture, public ::testing::WithParamInterface<std::string> {
protected:
    // The storage holds d1/.../d10 and the file x.txt in d10; gives the file's identifier.
    std::string seedTenFoldersDown(const std::string& mode) {
        std::string folder = mode == "fromSkyDrive" ? graph->rootId() : "root";
        for (int n = 1; n <= 10; ++n) {
            const std::string name = "d" + std::to_string(n);
            if (mode == "fromGoogleDrive") {
                folder = insertDriveItem(name, true, {}, folder);
                continue;
            }
            auto made = graph->addFolder(folder, name);
            // GoogleTest's fatal assertions work only in functions returning void, so a failure is
            // passed on as an empty identifier, which the test asserts against.
            if (!made.ok()) return {};
            folder = made.value();
        }
        if (mode == "fromGoogleDrive") return insertDriveItem("x.txt", false, "x", folder);
        auto file = graph->addFile(folder, "x.txt", "x");
        return file.ok() ? file.value() : std::string();
    }
};

TEST_P(TenthLevelCloudHandOverTest, TickedCloudItemsAreHandedOver) {
    if (GetParam() == "fromSkyDrive") signInToSkyDrive();
    else linkGoogleDrive();
    const std::string identifier = seedTenFoldersDown(GetParam());
    ASSERT_FALSE(identifier.empty());
    show(GetParam());
    for (int n = 1; n <= 10; ++n) {
        ASSERT_TRUE(ui().tapRow(rowTitle("d" + std::to_string(n))));
        env.runUntilIdle();
    }
    ASSERT_EQ(shown()->className(), "FinalInnerFolder");
    // Reset first, so that the 11 expected at the end can only have been written by this copy.
    AppDelegate::shared().setDecreamentInteger(0);
    spyOnHandOvers();
    tick({"x.txt"});
    shown()->copyAndMove(false);
    ASSERT_EQ(handOvers().size(), 1u);
    const auto handOver = handOvers().front();
    ASSERT_EQ(handOver.items.size(), 1u);
    EXPECT_EQ(handOver.items.front().listed.address.itemId, identifier);
    // The same index the table for the device levels gives at depth 10, so the cloud path must
    // write it too.
    EXPECT_EQ(AppDelegate::shared().decreamentInteger(), 11);
}

INSTANTIATE_TEST_SUITE_P(EachCloud, TenthLevelCloudHandOverTest, ::testing::Values("fromSkyDrive", "fromGoogleDrive"));

// The spy is left off, so the factory returns null for the destination screen; the copy must then
// explain itself instead of presenting nothing.
TEST_F(ZipAndSyncTest, WithoutTheDestinationScreenTheHandOverSaysItIsNotAvailable) {
    writeFile(documents() / "a.txt", "a");
    show();
    tick({"a.txt"});
    shown()->copyAndMove(false);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Copying and moving are not available yet.");
}

// -- The iPhone edit toolbar's words --------------------------------------------------------------------

class PhoneEditWordsTest : public MultiItemFixture {
protected:
    PhoneEditWordsTest() : MultiItemFixture(ui::DeviceProfile::iPhone()) {}
    // Settles the event loop after posting, so the alert or panel a word leads to can be checked
    // as soon as this returns.
    void say(const std::string& word) {
        env.center().post("EditButtonOperation", word);
        env.runUntilIdle();
    }
};

TEST_F(PhoneEditWordsTest, EachWordRunsItsActionOnlyInEditMode) {
    writeFile(documents() / "a.txt", "a");
    show();
    say("Delete");
    EXPECT_FALSE(alert()) << "outside edit mode nothing is acted on";

    tick({"a.txt"});
    // Each word with the title of the alert it must raise. The file alone cannot be synced and the
    // destination screen is not available here, so Sync and Copy both end in a notice; an unknown
    // word raises nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> words = {
        {"Delete", "Deleting file"}, {"Zip", "Zipping files..."}, {"Sync", "Message"}, {"Copy", "Message"},
        {"Shuffle", std::nullopt},
    };
    for (const auto& [word, title] : words) {
        // An action such as the zip ends edit mode and clears the ticks, so the file is ticked
        // again only when that has happened.
        if (!shown()->isEditButtonPressed()) tick({"a.txt"});
        say(word);
        const auto shownAlert = alert();
        EXPECT_EQ(shownAlert ? std::optional<std::string>(shownAlert->title) : std::nullopt, title) << word;
        if (shownAlert) {
            // The first button of the delete question is Cancel, so the file survives that word
            // and is there for the ones after it.
            ASSERT_TRUE(ui().pressAlertButton(shownAlert->buttons.front()));
        }
        // Lets a started zip finish before the next word is sent, so its box is not taken for the
        // next word's alert.
        env.advanceBy(2.0);
        env.runUntilIdle();
    }
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
}

// With the Copy chooser laid over the list, the toolbar's words act on nothing under it: a word only
// closes the chooser, as a tap on the list does, and only then does a word act again.
TEST_F(PhoneEditWordsTest, WhileTheChooserIsUpTheToolbarOnlyClosesIt) {
    writeFile(documents() / "a.txt", "a");
    show();
    spyOnHandOvers();
    tick({"a.txt"});
    say("Copy");
    ASSERT_EQ(handOvers().size(), 1u);
    ASSERT_TRUE(shown()->isPanelOpen());
    // Hand-overs expected so far. The first Copy makes it 1 and the Copy at the end of each round
    // adds one, so it reaches 4 after the three words.
    std::size_t opened = 1;
    for (const char* word : {"Delete", "Zip", "Move"}) {
        SCOPED_TRACE(word);
        say(word);
        EXPECT_FALSE(alert()) << "a word acted under the chooser";
        EXPECT_FALSE(shown()->isPanelOpen()) << "the chooser stayed";
        // Needed for Move in particular: acting under the chooser, it would show as one more
        // hand-over and not as an alert.
        EXPECT_EQ(handOvers().size(), opened);
        // Works without ticking again, so closing the chooser must have left both edit mode and
        // the tick in place.
        say("Copy");
        ASSERT_TRUE(shown()->isPanelOpen());
        ++opened;
    }
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
}

}  // namespace
}  // namespace velt::testing
