#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "FolderCopyScreenFixture.h"
#include "LineFaults.h"
#include "actions/DestinationFolders.h"
#include "platform/media/PhotoAsset.h"
#include "support/FailingDeviceCalls.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class PhotoCopyDestinationTest : public FolderCopyScreenFixture {
protected:
    // A photo copy's hand-over of three photos, sent in this order.
    TransferHandOver threePhotos() {
        TransferHandOver handOver;
        handOver.stringToSetScreen = FolderCopyScreen::kPhotoMode;
        for (const char* name : {"IMG_1.PNG", "IMG_2.JPG", "IMG_3.JPG"}) {
            const fs::path path = env.home().root() / "Album" / name;
            fs::create_directories(path.parent_path());
            writeFile(path, sampleBytes(3000));
            handOver.photos.push_back(
                std::make_shared<platform::media::PhotoAsset>(path, platform::media::AssetType::Photo, fs::file_size(path)));
        }
        return handOver;
    }
};

// Photos copied into a cloud folder chosen from a listing, which another device changes: Dropbox would
// take a photo into a folder it makes again at the old path, Google Drive into its trash. Changed
// before the first photo goes, nothing is sent and nothing is made; changed while the first goes
// (the service takes it up only then), the copy is not reported done. Either way the person is told
// which photo did not arrive where chosen and which were not sent, and no later photo goes anywhere.
TEST_F(PhotoCopyDestinationTest, PhotosIntoACloudFolderChangedMeanwhileAreNotReportedCopied) {
    enum class Made { MovedAway, Renamed, Deleted, Trashed };
    struct Case {
        const char* what;
        Storage storage;
        Made made;
        const char* upload;
    };
    const Case cases[] = {
        {"moved away", Storage::Dropbox, Made::MovedAway, "files/upload"},
        {"renamed", Storage::Dropbox, Made::Renamed, "files/upload"},
        {"deleted", Storage::Dropbox, Made::Deleted, "files/upload"},
        {"trashed", Storage::GoogleDrive, Made::Trashed, "/upload/drive/v3/files"},
    };
    OtherDevice other(env);
    const TransferHandOver handOver = threePhotos();
    int n = 0;
    for (const bool whileTheFirstGoes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(storageTitle(c.storage)) + " folder " + c.what +
                         (whileTheFirstGoes ? " while the first photo goes" : " before the copy"));
            const std::string tag = "p" + std::to_string(++n);
            const Place chosen = makeFolderIn(root(c.storage), "dst" + tag);
            open(handOver);
            browseTo(c.storage, {"dst" + tag});
            if (whileTheFirstGoes) {
                emulator->faults().holdNext(c.upload, 1, 30);
                ASSERT_TRUE(ui().tapButton("Copy Here"));
                env.advanceBy(1);
                ASSERT_TRUE(screen->isRunning());
            }
            const FolderAddress top = DestinationFolders::rootOf(c.storage);
            const auto destination = other.find(top, "dst" + tag);
            ASSERT_TRUE(destination);
            const ListedItem listedDestination = StorageRequests::listedItem(top, *destination);
            // Where the folder chosen lies once changed, when it is still about.
            std::optional<Place> nowAt;
            switch (c.made) {
                case Made::MovedAway:
                    other.make(listedDestination, Change::MovedAway);
                    nowAt = Place{Storage::Dropbox, std::string(OtherDevice::kAway) + "/dst" + tag};
                    break;
                case Made::Renamed:
                    other.rename(listedDestination, "dst" + tag + " renamed");
                    nowAt = Place{Storage::Dropbox, "dst" + tag + " renamed"};
                    break;
                case Made::Deleted: other.make(listedDestination, Change::Deleted); break;
                case Made::Trashed: other.trash(listedDestination); break;
            }
            if (!whileTheFirstGoes) {
                ASSERT_TRUE(ui().tapButton("Copy Here"));
            }
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();

            const std::string told = dismissAlerts();
            EXPECT_EQ(told.find("Photos successfully copied."), std::string::npos) << told;
            const std::string changed = std::string("the folder it was going into was ") +
                                        (c.storage == Storage::GoogleDrive ? "put in the trash or deleted" : "moved, renamed or deleted") +
                                        " on " + std::string(traits(c.storage).place);
            const std::string expected = "\"IMG_1.PNG\" was not copied: " + changed +
                                         (whileTheFirstGoes ? " meanwhile, so what arrived may lie" : " after it was listed.");
            EXPECT_NE(told.find(expected), std::string::npos) << told;
            EXPECT_NE(told.find("\"IMG_2.JPG\" and \"IMG_3.JPG\" were not sent."), std::string::npos) << told;
            if (!whileTheFirstGoes && c.storage == Storage::Dropbox) {
                EXPECT_FALSE(folderAt(root(Storage::Dropbox), "dst" + tag)) << "the upload made the folder again at the old path";
            }
            for (const auto& at : {std::optional<Place>(chosen), nowAt}) {
                if (!at) continue;
                EXPECT_FALSE(fileAt(*at, "IMG_2.JPG")) << "a photo went after the folder was found changed";
                EXPECT_FALSE(fileAt(*at, "IMG_3.JPG")) << "a photo went after the folder was found changed";
            }
            EXPECT_FALSE(screen->isRunning());
        }
    }
}

// A photo Dropbox refuses is told in the words the service gave, made safe to show: a service may
// echo the request's credential back.
TEST_F(PhotoCopyDestinationTest, APhotoDropboxRefusesIsToldInTheServicesWordsWithoutItsCredential) {
    makeFolderIn(root(Storage::Dropbox), "Pictures");
    open(threePhotos());
    browseTo(Storage::Dropbox, {"Pictures"});
    emulator->faults().failNext("files/upload", 50, 400, std::nullopt,
                                "Invalid authorization value in HTTP header \"Authorization\": \"Bearer sl.EXAMPLE\".");
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(300);
    env.runUntilIdle();
    emulator->faults().clear();
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice) << "the failure was not told";
    EXPECT_EQ(notice->title, "Error");
    EXPECT_EQ(notice->message, "Invalid authorization value in HTTP header \"Authorization\": \"Bearer <redacted>\".");
}

// A photo copy a long wait the service asks for, a stalled line, an answer that never began or the
// service's failure stopped, at each of its requests: the photo's upload, the check of the folder
// chosen before the first photo and after one stands there. The destination's own words, then the
// cause on a line of its own, then the photos not sent; Dropbox's words are the service's own, which
// are the cause. A check after a photo stood there says it arrived. A full device is told in one
// sentence naming the folder.
TEST_F(PhotoCopyDestinationTest, AFailedPhotoCopySaysTheStoragesWordsThenTheCause) {
    struct Row {
        Storage destination;
        // "{dst}" stands for the folder chosen.
        const char* request;
        // Requests of that kind served before the one that fails.
        int passing;
        const char* title;
        // Empty: the cause alone.
        std::string words;
        const char* notSent;
    };
    const auto arrivedIn = [](const std::string& place) {
        return "\"IMG_1.PNG\" was copied to " + place + ", but the folder chosen for it could not be checked afterwards.";
    };
    const char* twoNotSent = "\"IMG_2.JPG\" and \"IMG_3.JPG\" were not sent.";
    const char* noneSent = "\"IMG_1.PNG\", \"IMG_2.JPG\" and \"IMG_3.JPG\" were not sent.";
    const Row rows[] = {
        {Storage::GoogleDrive, "/upload/drive/v3/files", 0, "Message", "Can't upload photo", ""},
        {Storage::SkyDrive, "/content", 0, "Message", "Operation failed.Please Try again latet.", ""},
        {Storage::GoogleDrive, "/drive/v3/files/{dst}", 0, "Message", "Can't upload photo", noneSent},
        {Storage::GoogleDrive, "/drive/v3/files/{dst}", 1, "Message", arrivedIn("Google Drive"), twoNotSent},
        {Storage::Dropbox, "files/get_metadata", 0, "Error", "", noneSent},
        {Storage::Dropbox, "files/get_metadata", 1, "Message", arrivedIn("Dropbox"), twoNotSent},
    };
    int index = 0;
    Place chosen;
    const auto copyAndRead = [&](Storage destination, const std::function<void()>& fail = {}) {
        const std::string folder = "Pictures" + std::to_string(++index);
        chosen = makeFolderIn(root(destination), folder);
        open(threePhotos());
        browseTo(destination, {folder});
        if (fail) fail();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
    };
    const auto expectAlert = [&](const std::string& title, const std::string& message) {
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, title);
        EXPECT_EQ(notice->message, message);
        while (auto shown = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
    };
    for (const Row& row : rows) {
        for (const LineFault fault : kLineFaults) {
            SCOPED_TRACE(std::string(storageTitle(row.destination)) + ", " + row.request + " after " +
                         std::to_string(row.passing) + ", " + lineFaultName(fault));
            copyAndRead(row.destination, [&] {
                std::string failing = row.request;
                if (const auto at = failing.find("{dst}"); at != std::string::npos) failing.replace(at, 5, chosen.ref);
                injectLineFault(emulator->faults(), fault, failing, row.passing);
            });
            const std::string cause = causeLine(fault, row.destination);
            std::string message = row.words.empty() ? cause : row.words + "\n" + cause;
            if (!std::string(row.notSent).empty()) message += "\n" + std::string(row.notSent);
            expectAlert(row.title, message);
            // A photo said to have arrived is there; none else is.
            EXPECT_EQ(namesIn(chosen), row.passing > 0 ? std::vector<std::string>{"IMG_1.PNG"} : std::vector<std::string>{});
        }
    }
    SCOPED_TRACE("the device full");
    std::optional<FailingDeviceCalls> full;
    full.emplace(platform::foundation::DeviceCall::WriteFile, ENOSPC, "/Pictures");
    copyAndRead(Storage::Device);
    full.reset();
    // No storage's words for the device: the folder is named as the person knows it, and why.
    expectAlert("Error", "The folder \"Pictures" + std::to_string(index) + "\" can't be written: the device is full.");
}

}  // namespace
}  // namespace velt::testing
