/*
 * Links the emulated Drive before each test and collects two kinds of notification while it runs;
 * the helpers write device files and prepare failing requests.
 */
#include "services/GDriveWorkerFixture.h"

#include "state/NotificationNames.h"

void GDriveWorkerFixture::SetUp() {
    linkGoogleDrive();
    ui();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The address of m_observer is the key for both registrations. The callbacks hold this, and
    // the default center outlives the test, so TearDown has to remove them by the same key.
    center.addObserver(&m_observer, notification_names::kSyncingFolderNotification,
                       [this](const platform::foundation::Notification& n) { bannerPosts.push_back(n.object); });
    center.addObserver(&m_observer, notification_names::kreloadTableForSubFolders,
                       [this](const platform::foundation::Notification&) { reloadPosts.push_back(1); });
}

void GDriveWorkerFixture::TearDown() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(&m_observer); }

void GDriveWorkerFixture::writeDeviceFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
}

void GDriveWorkerFixture::failDrive(const std::string& pathPart, int count, int status) {
    emulator->faults().failNext(pathPart, count, status);
}
