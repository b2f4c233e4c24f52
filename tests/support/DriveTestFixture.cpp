/*
 * Lays out and inspects an emulated Drive account by two routes. Whatever a test puts there is
 * built as an item, sent as an insert query through a client of the test's own and waited for on
 * the test's loop. Whatever a test looks at is asked of the emulated service directly. The client
 * is made on first use and kept, while its authorization is read again before each query, so the
 * sign-in has to come before the first insert.
 */
#include "support/DriveTestFixture.h"

#include <algorithm>

#include "cloud-emulator/DriveService.h"
#include "platform/foundation/Json.h"
#include "state/CloudAccess.h"

namespace velt::testing {

namespace gdrive = platform::clouds::gdrive;

namespace {
gdrive::GDriveFile itemIn(const std::string& title, const std::string& mimeType, const std::string& parentId) {
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setMimeType(mimeType);
    item.setParents({{parentId}});
    return item;
}
}  // namespace

DriveTestFixture::DriveTestFixture(platform::ui::DeviceProfile profile) : AppTestFixture(profile) {
    // Done before service() can run: the client is handed its endpoints once, when it is made.
    pointDriveAtLoopback();
}

gdrive::GDriveFile DriveTestFixture::makeFolder(const std::string& title, const std::string& parentId) {
    return insert(gdrive::GDriveQuery::queryForFilesInsertWithObject(itemIn(title, gdrive::kGDriveFolderMimeType, parentId)));
}

gdrive::GDriveFile DriveTestFixture::makeNativeDocument(const std::string& title, const std::string& parentId) {
    // No upload parameters go along, so the item is sent as metadata alone.
    return insert(gdrive::GDriveQuery::queryForFilesInsertWithObject(
        itemIn(title, "application/vnd.google-apps.document", parentId)));
}

gdrive::GDriveFile DriveTestFixture::putFile(const std::string& title, const std::string& bytes,
                                             const std::string& parentId, const std::string& mimeType) {
    return insert(gdrive::GDriveQuery::queryForFilesInsertWithObject(
        itemIn(title, mimeType, parentId), gdrive::GDriveUploadParameters::uploadParametersWithData(bytes, mimeType)));
}

gdrive::GDriveFile DriveTestFixture::insert(const gdrive::GDriveQuery& query) {
    // A failed insert marks the test failed but does not stop it: the caller gets an item with
    // nothing filled in.
    auto answer = runDriveQuery(query);
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message);
    return answer.ok() ? answer.value().file : gdrive::GDriveFile{};
}

// Read from the emulated service itself, as its listing answers: what a test looks at is not the
// client's to fetch, and through the client every look cost a request with its answer's round trip.
std::vector<gdrive::GDriveFile> DriveTestFixture::children(const std::string& folderId) {
    std::vector<gdrive::GDriveFile> items;
    for (const auto& child : drive->childrenOf(folderId, gdrive::kGDriveFileFields))
        items.push_back(gdrive::GDriveFile::fromJson(child, CloudAccess::gdriveEndpoints().apiBase));
    return items;
}

std::optional<gdrive::GDriveFile> DriveTestFixture::childNamed(const std::string& folderId, const std::string& title) {
    // Titles need not be unique in a Drive folder; the first match in the service's order wins.
    for (auto& item : children(folderId)) {
        if (item.title == title) return item;
    }
    return std::nullopt;
}

std::vector<std::string> DriveTestFixture::titlesIn(const std::string& folderId) {
    std::vector<std::string> titles;
    for (const auto& item : children(folderId)) titles.push_back(item.title);
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string DriveTestFixture::contentOf(const gdrive::GDriveFile& file) {
    const auto bytes = drive->contentOf(file.identifier);
    EXPECT_TRUE(bytes) << file.title << " has no content to download";
    return bytes.value_or(std::string());
}

platform::foundation::Result<gdrive::GDriveQueryResult> DriveTestFixture::runDriveQuery(const gdrive::GDriveQuery& query) {
    std::optional<platform::foundation::Result<gdrive::GDriveQueryResult>> answer;
    // The callback writes into a local variable, so the loop has to run before this returns. If it
    // goes idle with no answer, the caller gets an error instead of an empty optional being read.
    service()->executeQuery(query, [&](auto result) { answer = std::move(result); });
    env.runUntilIdle();
    if (!answer) return platform::foundation::Error{"test", 0, "no answer"};
    return *answer;
}

std::shared_ptr<gdrive::GDriveService> DriveTestFixture::service() {
    if (!m_service) m_service = gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    // Set before every use, so that a test's sign-in or sign-out counts from its next call on.
    m_service->setAuthorizer(CloudAccess::googleDriveAuthorization());
    return m_service;
}

}  // namespace velt::testing
