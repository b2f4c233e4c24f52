#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/ReplaceJournal.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// What the person does while a cloud folder's delete is under way on the service.
enum class Next { Back, TickedDeleteOfAnother, StorageMenu };

struct InterruptCase {
    std::string mode;  // "fromDropBox" or "fromGoogleDrive"
    bool atLevel;      // in the folder Box, else at the storage's root
    Next next;
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
    static constexpr const char* kNext[] = {"Back", "a ticked delete of another row", "the storage menu"};
    *out << c.mode << (c.atLevel ? " in Box, then " : " at the root, then ") << kNext[static_cast<int>(c.next)];
}

// A cloud folder Trip (holding inside.txt) beside other.txt, at the root or in Box. The folder is swiped
// away, and while the service holds the answer of a request in the middle of its delete (Dropbox: the
// folder set aside under a scratch name; Google Drive: what it holds, read), the person goes on.
class InterruptedFolderDeleteTest : public RootBrowserFixture, public ::testing::WithParamInterface<InterruptCase> {
protected:
    bool onDropbox() const { return GetParam().mode == "fromDropBox"; }
    std::string place() const { return GetParam().atLevel ? "/Box" : ""; }

    void seed() {
        if (onDropbox()) {
            linkDropbox();
            putDropboxFile(place() + "/Trip/inside.txt", "inside");
            putDropboxFile(place() + "/other.txt", "other");
        } else {
            linkGoogleDrive();
            pointDriveAtLoopback();
            m_driveFolder = GetParam().atLevel ? insertDriveItem("Box", true) : std::string("root");
            m_driveTrip = insertDriveItem("Trip", true, {}, m_driveFolder);
            insertDriveItem("inside.txt", false, "inside", m_driveTrip);
            insertDriveItem("other.txt", false, "other", m_driveFolder);
        }
        letASecondPass();
    }
    // The names the service holds where Trip was listed.
    std::vector<std::string> namesOnTheService() {
        if (!onDropbox()) return driveTitlesIn(m_driveFolder);
        std::vector<std::string> names;
        const fs::path folder = emulator->serviceRoot("dropbox") / "files" / (GetParam().atLevel ? "Box" : "");
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void showTrip() {
        show(GetParam().mode);
        if (!GetParam().atLevel) return;
        ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
        env.runUntilIdle();
    }
    // Swipes Trip away; the delete then stands still on its held answer.
    void swipeTripAway() {
        emulator->faults().delayNext(onDropbox() ? "files/move_v2" : "/drive/v3/files?", 1, kHeld);
        ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("Trip")));
        env.runUntilIdle();
    }
    void goOn() {
        switch (GetParam().next) {
            case Next::Back: nav->popViewController(false); break;
            case Next::TickedDeleteOfAnother:
                shown()->edit();
                env.runUntilIdle();
                ASSERT_TRUE(ui().tapRow(rowTitle("other.txt")));
                shown()->deleteOperation();
                ASSERT_TRUE(ui().pressAlertButton("Delete"));
                break;
            case Next::StorageMenu:
                AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
                env.center().post(notification_names::kloadFilesAndFolders);
                break;
        }
        env.runUntilIdle();
    }
    void letTheServiceAnswer() {
        env.advanceBy(kHeld + 60);
        env.runUntilIdle();
        emulator->faults().clear();
    }

    static constexpr double kHeld = 20;
    std::string m_driveFolder;
    std::string m_driveTrip;
};

// The delete outlives what the person did next: the folder is gone from the service, nothing of it is
// left under a scratch name or in the journal, and nothing is said, as of any delete that went.
TEST_P(InterruptedFolderDeleteTest, TheDeleteGoesOnToItsEnd) {
    seed();
    ASSERT_NO_FATAL_FAILURE(showTrip());
    ASSERT_NO_FATAL_FAILURE(swipeTripAway());
    if (onDropbox()) ASSERT_FALSE(ReplaceJournal::pending().empty()) << "the folder did not step aside";
    ASSERT_NO_FATAL_FAILURE(goOn());

    letTheServiceAnswer();

    const std::vector<std::string> left =
        GetParam().next == Next::TickedDeleteOfAnother ? std::vector<std::string>{} : std::vector<std::string>{"other.txt"};
    EXPECT_EQ(namesOnTheService(), left);
    EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the delete's record was left for the next start";
    EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
}

// Another device saved into Trip after the listing: the delete, cut off from its screen or not, keeps
// the folder under its name with what it holds, and the person is told.
TEST_P(InterruptedFolderDeleteTest, AFolderChangedSinceTheListingIsKeptAndThePersonTold) {
    seed();
    ASSERT_NO_FATAL_FAILURE(showTrip());
    env.advanceBy(5);
    if (onDropbox()) {
        putDropboxFile(place() + "/Trip/saved.txt", "saved after the listing");
    } else {
        insertDriveItem("saved.txt", false, "saved after the listing", m_driveTrip);
    }
    ASSERT_NO_FATAL_FAILURE(swipeTripAway());
    ASSERT_NO_FATAL_FAILURE(goOn());

    letTheServiceAnswer();

    const auto names = namesOnTheService();
    EXPECT_TRUE(std::find(names.begin(), names.end(), "Trip") != names.end()) << "the changed folder went";
    EXPECT_TRUE(ReplaceJournal::pending().empty());
    const auto told = ui().visibleAlert();
    ASSERT_TRUE(told) << "the person was not told";
    EXPECT_NE(told->message.find("\"Trip\" was changed after this folder was listed, so it was not deleted."), std::string::npos)
        << told->message;
}

std::vector<InterruptCase> everyCase() {
    std::vector<InterruptCase> cases;
    for (const char* mode : {"fromDropBox", "fromGoogleDrive"}) {
        for (bool atLevel : {false, true}) {
            for (Next next : {Next::Back, Next::TickedDeleteOfAnother, Next::StorageMenu}) {
                // The root has no Back.
                if (!atLevel && next == Next::Back) continue;
                cases.push_back({mode, atLevel, next});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DropboxAndGoogleDrive, InterruptedFolderDeleteTest, ::testing::ValuesIn(everyCase()));

}  // namespace
}  // namespace velt::testing
