#include "services/GDriveWorkerFixture.h"

#include "app/state/CloudAccess.h"
#include "app/state/NotificationNames.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/net/CloudSettings.h"

namespace gdrive = platform::clouds::gdrive;

void GDriveWorkerFixture::SetUp() {
    const std::string base = "http://127.0.0.1:9";
    transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, base);
    auto settings = std::make_shared<platform::net::CloudSettings>(platform::net::CloudSettings::current());
    settings->driveApiBase = base + "/gdrive";
    settings->googleAuthorizeUrl = base + "/gdrive/o/oauth2/v2/auth";
    settings->googleTokenUrl = base + "/gdrive/oauth2/token";
    platform::net::CloudSettings::setCurrent(settings);
    CloudAccess::setTransport(transport);
    linkGoogleDrive();
    ui();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&m_observer, notification_names::kSyncingFolderNotification,
                       [this](const platform::foundation::Notification& n) { bannerPosts.push_back(n.object); });
    center.addObserver(&m_observer, notification_names::kreloadTableForSubFolders,
                       [this](const platform::foundation::Notification&) { reloadPosts.push_back(1); });
}

void GDriveWorkerFixture::TearDown() { platform::foundation::NotificationCenter::defaultCenter().removeObserver(&m_observer); }

gdrive::GDriveFile GDriveWorkerFixture::makeFolder(const std::string& title, const std::string& parentId) {
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setMimeType(gdrive::kGDriveFolderMimeType);
    item.setParents({{parentId}});
    auto answer = run(gdrive::GDriveQuery::queryForFilesInsertWithObject(item));
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? answer.value().file : gdrive::GDriveFile{};
}

gdrive::GDriveFile GDriveWorkerFixture::makeNativeDocument(const std::string& title, const std::string& parentId) {
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setMimeType("application/vnd.google-apps.document");
    item.setParents({{parentId}});
    auto answer = run(gdrive::GDriveQuery::queryForFilesInsertWithObject(item));
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? answer.value().file : gdrive::GDriveFile{};
}

gdrive::GDriveFile GDriveWorkerFixture::putFile(const std::string& title, const std::string& bytes,
                                                const std::string& parentId, const std::string& mimeType) {
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setMimeType(mimeType);
    item.setParents({{parentId}});
    auto answer = run(gdrive::GDriveQuery::queryForFilesInsertWithObject(
        item, gdrive::GDriveUploadParameters::uploadParametersWithData(bytes, mimeType)));
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? answer.value().file : gdrive::GDriveFile{};
}

std::vector<gdrive::GDriveFile> GDriveWorkerFixture::children(const std::string& folderId) {
    auto query = gdrive::GDriveQuery::queryForFilesList();
    query.setQ("'" + folderId + "' in parents and trashed = false");
    auto answer = run(query);
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? answer.value().items : std::vector<gdrive::GDriveFile>{};
}

std::optional<gdrive::GDriveFile> GDriveWorkerFixture::childNamed(const std::string& folderId, const std::string& title) {
    for (auto& item : children(folderId)) {
        if (item.title == title) return item;
    }
    return std::nullopt;
}

std::vector<std::string> GDriveWorkerFixture::titlesIn(const std::string& folderId) {
    std::vector<std::string> titles;
    for (const auto& item : children(folderId)) titles.push_back(item.title);
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string GDriveWorkerFixture::contentOf(const gdrive::GDriveFile& file) {
    if (!m_service) run(gdrive::GDriveQuery::queryForFilesList());
    std::optional<platform::foundation::Result<std::string>> body;
    m_service->fetcherService()->fetcherWithURLString(file.downloadUrl.value_or(""))->beginFetchWithCompletionHandler(
        [&](platform::foundation::Result<std::string> answer) { body = std::move(answer); });
    env.runUntilIdle();
    EXPECT_TRUE(body && body->ok());
    return body && body->ok() ? body->value() : std::string();
}

void GDriveWorkerFixture::writeDeviceFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
}

void GDriveWorkerFixture::failDrive(const std::string& pathPart, int count, int status) {
    emulator->faults().failNext(pathPart, count, status);
}

platform::foundation::Result<gdrive::GDriveQueryResult> GDriveWorkerFixture::run(const gdrive::GDriveQuery& query) {
    if (!m_service) m_service = gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    m_service->setAuthorizer(CloudAccess::googleDriveAuthorization());
    std::optional<platform::foundation::Result<gdrive::GDriveQueryResult>> answer;
    m_service->executeQuery(query, [&](auto result) { answer = std::move(result); });
    env.runUntilIdle();
    if (!answer) return platform::foundation::Error{"test", 0, "no answer"};
    return *answer;
}
