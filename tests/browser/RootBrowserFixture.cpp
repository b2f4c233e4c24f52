/*
 * Puts a root browser on a window for a test and reads back what it shows. The constructor sets up
 * shared state the screen depends on, show() then builds the screen for one storage mode, and the
 * row helpers look at whichever folder list is on top, so they need show() first. The Drive
 * helpers bypass the screen: they send queries through a client of their own and run the loop
 * until idle, so a test can use them like plain calls. Failures in them mark the test failed but
 * let it go on.
 */
#include "RootBrowserFixture.h"

#include <algorithm>
#include <optional>

#include <minizip/zip.h>

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "levels/FolderLevelClasses.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/net/CloudSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace velt::testing {

namespace gdrive = platform::clouds::gdrive;

// The level classes, the reachability override and the app state are shared, so they are set here,
// before a test can build a screen. A test that needs another container object calls setObjPush
// again after this and thereby takes the spy out.
RootBrowserFixture::RootBrowserFixture(platform::ui::DeviceProfile profile) : AppTestFixture(profile) {
    registerFolderLevelClasses();
    platform::net::Reachability::setOverride(true);
    pointDriveAtLoopback();
    AppDelegate::shared().setObjPush(previews);
}

void RootBrowserFixture::PreviewSpy::pushForQuickLook() {
    const AppDelegate& state = AppDelegate::shared();
    const auto documents = platform::foundation::AppHome::current().documents();
    // relative_path() drops a leading slash, because joining an absolute path would discard the
    // left side: documents / "/Docs" is "/Docs", while documents / "Docs" stays below documents.
    // Modes other than the device look in the temporary folder and ignore the appended path.
    const auto path = state.stringToSetScreen() == "fromLocalDevice"
                          ? documents / std::filesystem::path(state.appendPathString()).relative_path() / state.myFileName()
                          : documents / "TempFilesFolder" / state.myFileName();
    shown.push_back({state.myFileName(), path, readFile(path)});
}

namespace {

// The name is recognised by its bold font alone: the first such label directly in the content view
// wins, and a cell without one gives null.
std::shared_ptr<platform::ui::Label> nameLabel(const platform::ui::TableViewCell& cell) {
    for (const auto& view : cell.contentView()->subviews()) {
        auto label = std::dynamic_pointer_cast<platform::ui::Label>(view);
        if (label && label->font().name() == "Helvetica-Bold") return label;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<FolderListScreen> RootBrowserFixture::shown() const {
    // A top screen that is not a folder list falls back to the root screen. Before show() both are
    // null, and so is the result.
    auto top = nav ? std::dynamic_pointer_cast<FolderListScreen>(nav->viewControllers().back()) : nullptr;
    return top ? top : screen;
}

std::vector<std::string> RootBrowserFixture::rowNames() const {
    std::vector<std::string> names;
    for (const auto& cell : shown()->listTable()->visibleCells()) {
        const auto label = nameLabel(*cell);
        // A cell without a name label still adds an entry, so that positions in the result match
        // the rows.
        names.push_back(label ? label->text() : std::string());
    }
    return names;
}

std::string RootBrowserFixture::rowTitle(const std::string& name) const {
    for (const auto& cell : shown()->listTable()->visibleCells()) {
        if (const auto label = nameLabel(*cell); label && label->text() == name) return cell->displayTitle();
    }
    // A missing row is a non-fatal failure, and the plain name is returned so that the caller can
    // go on. With duplicate names the first row is taken.
    ADD_FAILURE() << "no row named " << name;
    return name;
}

std::shared_ptr<platform::ui::TableViewCell> RootBrowserFixture::rowCell(int row) const {
    return shown()->listTable()->cellForRowAtIndexPath({0, row});
}

RootBrowserFixture::~RootBrowserFixture() {
    // The override is static and would outlast this fixture, so it is taken off here. The stack
    // and the screen are then let go while the base fixture still exists.
    platform::net::Reachability::setOverride(std::nullopt);
    nav.reset();
    screen.reset();
}

// The base class has to be named in the call, or the method would call itself without end.
void RootBrowserFixture::pointDriveAtLoopback() { AppTestFixture::pointDriveAtLoopback(); }

void RootBrowserFixture::show(const std::string& storageMode) {
    // Mode and orientation are stored before the screen is made, so that they already hold when it
    // loads. A later call replaces screen and stack, which lets one test walk through several
    // storages.
    AppDelegate::shared().setStringToSetScreen(storageMode);
    AppDelegate::shared().setStrOrientation("Portrait");
    screen = RightViewController::create();
    screen->setTitle("Documents");
    nav = platform::ui::NavigationController::create(screen);
    auto window = platform::ui::Application::shared().presentationWindow();
    window->setRootViewController(nav);
    env.runUntilIdle();
}

void RootBrowserFixture::craftArchive(const std::filesystem::path& path,
                                      const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        // A name beyond ASCII is marked as UTF-8, as today's archivers mark it.
        const bool beyondAscii = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // Negative window bits give the raw deflate data a zip entry holds, without a zlib header.
        // Bit 11 of the flags says that the name is UTF-8: "é.txt" starts with byte 0xC3, so it
        // gets 2048, while "a.txt" gets 0. The test above casts to unsigned char because a signed
        // char would make 0xC3 negative and miss it.
        ASSERT_EQ(zipOpenNewFileInZip4(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                       0, beyondAscii ? 1u << 11 : 0u),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

void RootBrowserFixture::signInToSkyDrive() { linkSkyDriveClient(); }

namespace {

std::optional<platform::foundation::Result<gdrive::GDriveQueryResult>> runDriveQuery(
    TestEnvironment& env, const std::shared_ptr<cloud_emulator::InProcessTransport>& transport, const gdrive::GDriveQuery& query) {
    // The callback writes into a local variable, so the loop has to run before the return. An
    // empty optional means that no answer came, which callers check apart from an answer that is
    // an error.
    auto service = gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    service->setAuthorizer(CloudAccess::googleDriveAuthorization());
    std::optional<platform::foundation::Result<gdrive::GDriveQueryResult>> answer;
    service->executeQuery(query, [&](auto result) { answer = std::move(result); });
    env.runUntilIdle();
    return answer;
}

}  // namespace

void RootBrowserFixture::removeDriveItem(const std::string& identifier) {
    const auto answer = runDriveQuery(env, transport, gdrive::GDriveQuery::queryForFilesDeleteWithFileId(identifier));
    if (!answer || !answer->ok()) ADD_FAILURE() << "the Drive item " << identifier << " was not removed";
}

std::vector<std::string> RootBrowserFixture::driveTitlesIn(const std::string& parentId) {
    auto query = gdrive::GDriveQuery::queryForFilesList();
    // For the default folder this reads 'root' in parents.
    query.setQ("'" + parentId + "' in parents");
    const auto answer = runDriveQuery(env, transport, query);
    std::vector<std::string> titles;
    if (!answer || !answer->ok()) {
        ADD_FAILURE() << "the Drive folder " << parentId << " was not listed";
        return titles;
    }
    for (const auto& item : answer->value().items) {
        if (!item.explicitlyTrashed) titles.push_back(item.title);
    }
    // Sorting frees the tests from the order in which the service answers.
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string RootBrowserFixture::insertDriveItem(const std::string& title, bool folder, const std::string& content,
                                                const std::string& parentId) {
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setParents({{parentId}});
    // The MIME type is what makes the item a folder. A folder is sent without an upload, so its
    // content argument is ignored; a file is uploaded as plain text, even when empty. On failure
    // the returned id is empty.
    if (folder) item.setMimeType(gdrive::kGDriveFolderMimeType);
    const auto query = folder ? gdrive::GDriveQuery::queryForFilesInsertWithObject(item)
                              : gdrive::GDriveQuery::queryForFilesInsertWithObject(
                                    item, gdrive::GDriveUploadParameters::uploadParametersWithData(content, "text/plain"));
    const auto answer = runDriveQuery(env, transport, query);
    if (!answer || !answer->ok()) {
        ADD_FAILURE() << "the Drive item " << title << " was not stored";
        return {};
    }
    return answer->value().file.identifier;
}

}  // namespace velt::testing
