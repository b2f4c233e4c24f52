#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "state/AppDelegate.h"
#include "services/CreateGDriveFolderFixture.h"
#include "services/FolderContentOfGDrive.h"
#include "services/GDriveUpload.h"
#include "services/PSSkyDriveObject.h"
#include "services/SkyDriveFolderContent.h"

namespace {

namespace fs = std::filesystem;

// What a worker waits on when the program is stopped: the service's answer to its own request, or the
// new access token its request needs first.
enum class StopWaitingOn { CloudAnswer, TokenRefresh };

class ProgramEndWhileWaitingTest;

// One worker that keeps itself alive through its request until the answer: `start` starts it and lets
// go of it, as a screen does, and gives back the worker to watch.
struct WaitingWorkerCase {
    const char* name;
    bool skyDrive;
    std::function<std::weak_ptr<void>(ProgramEndWhileWaitingTest&)> start;
};

void PrintTo(const WaitingWorkerCase& worker, std::ostream* out) { *out << worker.name; }
void PrintTo(StopWaitingOn wait, std::ostream* out) {
    *out << (wait == StopWaitingOn::CloudAnswer ? "waiting on the answer" : "waiting on a new token");
}

class ProgramEndWhileWaitingTest : public CreateGDriveFolderFixture,
                                   public ::testing::WithParamInterface<std::tuple<WaitingWorkerCase, StopWaitingOn>> {
public:
    // What the workers act on, made before anything is held.
    const fs::path& deviceFolder() const { return m_deviceFolder; }
    const std::string& driveFolder() const { return m_driveFolder; }
    const std::string& skyDriveFolder() const { return m_skyDriveFolder; }
    // Where a download lands.
    fs::path downloads() { return documents(); }
    std::shared_ptr<CreateGDriveFolder> driveWorker() { return worker(); }

protected:
    void arrange(bool skyDrive) {
        m_deviceFolder = documents() / "Holiday";
        writeDeviceFile(m_deviceFolder / "a.txt", std::string(200000, 'a'));
        m_driveFolder = makeFolder("Dest").identifier;
        if (!skyDrive) return;
        ASSERT_NO_FATAL_FAILURE(linkSkyDriveClient());
        const auto made = graph->addFolder(graph->rootId(), "R");
        ASSERT_TRUE(made.ok());
        m_skyDriveFolder = made.value();
    }
    // Every later request of the clouds, or every token request, is held far beyond the test.
    void holdWhatTheWorkerWaitsOn(StopWaitingOn wait) {
        if (wait == StopWaitingOn::CloudAnswer) return emulator->faults().holdNext("", 1000, 3600);
        // The access tokens expire, so the first request must wait for a new one.
        env.advanceBy(2 * 3600);
        emulator->faults().holdNext("token", 1000, 3600);
    }

private:
    fs::path m_deviceFolder;
    std::string m_driveFolder;
    std::string m_skyDriveFolder;
};

const WaitingWorkerCase kWaitingWorkers[] = {
    {"GoogleDriveFolderUpload", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         const fs::path& folder = test.deviceFolder();
         auto worker = GDriveUpload::create();
         worker->setUploadFileFromPath(folder.string());
         worker->setFolders({"Other", folder.filename().string()});
         worker->setStringFolderID(test.driveFolder());
         worker->uploadFoldersOnGdrive();
         return worker;
     }},
    {"GoogleDriveFileListUpload", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         const fs::path& folder = test.deviceFolder();
         auto worker = GDriveUpload::create();
         worker->setUploadFileFromPath(folder.string());
         worker->setArrayOfFiles({"a.txt"});
         worker->uploadFilesOnToGoogleDriveInFolder(test.driveFolder());
         return worker;
     }},
    {"GoogleDriveFolderDownload", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         const std::string& folder = test.driveFolder();
         auto worker = GDriveUpload::create();
         worker->setSubPathFolderString(test.downloads().string());
         worker->setArrayOfAllID({folder});
         worker->setDictionaryOfAllPath({{folder, "Dest"}});
         worker->setIsLastPathCalled(true);
         worker->loadFolderContent();
         return worker;
     }},
    {"GoogleDriveNewFolder", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         auto worker = test.driveWorker();
         worker->createFolderInParentFolderWithNewFolderName(test.driveFolder(), "New");
         return worker;
     }},
    {"GoogleDriveFileUpload", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         auto worker = test.driveWorker();
         worker->uploadFileFromLocalPathInFolder((test.deviceFolder() / "a.txt").string(), test.driveFolder());
         return worker;
     }},
    {"GoogleDriveListing", false,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         auto worker = FolderContentOfGDrive::create();
         worker->getFolderContentWithFolderID(test.driveFolder());
         return worker;
     }},
    {"SkyDriveListing", true,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         auto worker = SkyDriveFolderContent::create();
         worker->folderContentAtPathWithUserStatus(test.skyDriveFolder() + "/files", "any");
         return worker;
     }},
    {"SkyDriveFolderDownload", true,
     [](ProgramEndWhileWaitingTest& test) -> std::weak_ptr<void> {
         const std::string& folder = test.skyDriveFolder();
         auto worker = PSSkyDriveObject::create();
         worker->setUploadLocalPath(test.downloads().string() + "/");
         worker->setObjectId(folder);
         worker->setName("R");
         worker->setType("folder");
         worker->setLiveClient(AppDelegate::shared().liveClient());
         worker->setTotalArray({folder});
         worker->loadFolderContent();
         return worker;
     }},
};

// Stopped while the worker waits, the program lets go of it, and of all that its request kept alive,
// answering nothing: else the worker and its request hold each other past the end, which the leak
// check then reports at exit.
TEST_P(ProgramEndWhileWaitingTest, TheProgramsEndLetsGoOfAWorkerWaitingOnTheCloud) {
    const auto& [worker, wait] = GetParam();
    ASSERT_NO_FATAL_FAILURE(arrange(worker.skyDrive));
    holdWhatTheWorkerWaitsOn(wait);
    const std::weak_ptr<void> started = worker.start(*this);
    env.advanceBy(5);
    ASSERT_FALSE(started.expired()) << "the worker was not waiting when the program stopped";

    restartProgram();
    EXPECT_TRUE(started.expired()) << "the stopped program kept the waiting worker";
    EXPECT_TRUE(answers->log.empty()) << "a worker answered after the stop: " << answers->log.front();
}

INSTANTIATE_TEST_SUITE_P(Workers, ProgramEndWhileWaitingTest,
                         ::testing::Combine(::testing::ValuesIn(kWaitingWorkers),
                                            ::testing::Values(StopWaitingOn::CloudAnswer, StopWaitingOn::TokenRefresh)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == StopWaitingOn::CloudAnswer ? "WaitingOnTheAnswer"
                                                                                            : "WaitingOnANewToken");
                         });

}  // namespace
