#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/gdrive/GDriveFile.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "support/AppTestFixture.h"

namespace velt::testing {

// An application test that works with Google Drive: the Drive calls reach the emulator under a
// loopback base, and a Drive client of the test's own arranges and inspects the account. Its helpers
// need the account linked first (linkGoogleDrive).
class DriveTestFixture : public AppTestFixture {
protected:
    explicit DriveTestFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());

    platform::clouds::gdrive::GDriveFile makeFolder(const std::string& title, const std::string& parentId = "root");
    // A document in the service's own format: it has no content to download.
    platform::clouds::gdrive::GDriveFile makeNativeDocument(const std::string& title, const std::string& parentId);
    platform::clouds::gdrive::GDriveFile putFile(const std::string& title, const std::string& bytes,
                                                 const std::string& parentId = "root",
                                                 const std::string& mimeType = "text/plain");
    // The untrashed children of a folder, in the service's order.
    std::vector<platform::clouds::gdrive::GDriveFile> children(const std::string& folderId);
    std::optional<platform::clouds::gdrive::GDriveFile> childNamed(const std::string& folderId, const std::string& title);
    // The titles of a folder's untrashed children, sorted.
    std::vector<std::string> titlesIn(const std::string& folderId);
    std::string contentOf(const platform::clouds::gdrive::GDriveFile& file);
    // Runs one query on the test's own client until it has answered.
    platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult> runDriveQuery(
        const platform::clouds::gdrive::GDriveQuery& query);

private:
    platform::clouds::gdrive::GDriveFile insert(const platform::clouds::gdrive::GDriveQuery& query);
    std::shared_ptr<platform::clouds::gdrive::GDriveService> service();

    std::shared_ptr<platform::clouds::gdrive::GDriveService> m_service;
};

}  // namespace velt::testing
