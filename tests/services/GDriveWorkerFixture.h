#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/DriveTestFixture.h"

// The Google Drive workers' world: the emulated Drive, a signed-in keychain item, a key window for
// alerts, and the banner and reload notifications the workers post.
class GDriveWorkerFixture : public velt::testing::DriveTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A device file, with any missing folders above it.
    static void writeDeviceFile(const std::filesystem::path& file, const std::string& bytes);
    // Fails the next `count` requests whose path contains `pathPart` with a status that is not retried.
    void failDrive(const std::string& pathPart, int count = 1, int status = 400);
    std::optional<platform::ui::testing::AlertInfo> alert() { return ui().visibleAlert(); }
    // Every "SyncingFolderNotification" posted while the test runs.
    std::vector<platform::foundation::NotificationObject> bannerPosts;
    std::vector<int> reloadPosts;

private:
    int m_observer = 0;
};
