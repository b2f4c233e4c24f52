#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/gdrive/GDriveFile.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/AppTestFixture.h"

// The Google Drive workers' world: the emulated Drive reached under a loopback base (the client sends
// its token nowhere else), a signed-in keychain item, a key window for alerts, and a Drive client of
// the test's own to arrange and inspect the account.
class GDriveWorkerFixture : public velt::testing::AppTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::clouds::gdrive::GDriveFile makeFolder(const std::string& title, const std::string& parentId = "root");
    // A document in the service's own format: it has no content to download.
    platform::clouds::gdrive::GDriveFile makeNativeDocument(const std::string& title, const std::string& parentId);
    platform::clouds::gdrive::GDriveFile putFile(const std::string& title, const std::string& bytes,
                                                 const std::string& parentId = "root",
                                                 const std::string& mimeType = "text/plain");
    // The untrashed children of a folder, in the service's order.
    std::vector<platform::clouds::gdrive::GDriveFile> children(const std::string& folderId);
    std::optional<platform::clouds::gdrive::GDriveFile> childNamed(const std::string& folderId, const std::string& title);
    std::string contentOf(const platform::clouds::gdrive::GDriveFile& file);
    std::vector<std::string> titlesIn(const std::string& folderId);

    // A device file, with any missing folders above it.
    static void writeDeviceFile(const std::filesystem::path& file, const std::string& bytes);
    // Fails the next `count` requests whose path contains `pathPart` with a status that is not retried.
    void failDrive(const std::string& pathPart, int count = 1, int status = 400);
    std::optional<platform::ui::testing::AlertInfo> alert() { return ui().visibleAlert(); }
    // Every "SyncingFolderNotification" posted while the test runs.
    std::vector<platform::foundation::NotificationObject> bannerPosts;
    std::vector<int> reloadPosts;

private:
    platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult> run(
        const platform::clouds::gdrive::GDriveQuery& query);
    std::shared_ptr<platform::clouds::gdrive::GDriveService> m_service;
    int m_observer = 0;
};
