#include "levels/FolderListScreen.h"
#include "levels/ListedFilesMark.h"
#include "levels/ListedRow.h"
#include "levels/ListingFailureText.h"
#include "actions/MovedSourceTexts.h"
#include "actions/ProgramsOwnItems.h"

#include <algorithm>
#include <cstdio>

#include "state/AppDelegate.h"
#include "state/CreatedTimeString.h"
#include "state/DeviceFaultText.h"
#include "state/DeviceListingTime.h"
#include "state/ScratchFolder.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "state/UserDefaultKeys.h"
#include "services/CreateGDriveFolder.h"
#include "services/FolderContentOfGDrive.h"
#include "services/SharedDriveService.h"
#include "services/SkyDriveFolderContent.h"
#include "services/SkyDriveFolderContentDelegate.h"
#include "services/TypedNames.h"

using platform::foundation::FileManager;
namespace gdrive = platform::clouds::gdrive;
namespace dropbox = platform::clouds::dropbox;

// Carries one SkyDrive listing's answer to the screen that asked, tagged with the listing it was
// for. The worker owns it until its one answer; the screen only holds it weakly in effect, since a
// relist or the screen's end drops the link.
class FolderListScreen::SkyDriveListing : public SkyDriveFolderContentDelegate {
public:
    SkyDriveListing(std::weak_ptr<FolderListScreen> screen, std::uint64_t generation)
        : m_screen(std::move(screen)), m_generation(generation) {}
    void folderContentLoaded(const ItemRecordList& records) override {
        if (auto screen = m_screen.lock()) screen->skyDriveListed(m_generation, records);
    }
    void folderContentLoadingFailedSender(const platform::foundation::Error& error, SkyDriveFolderContent&) override {
        if (auto screen = m_screen.lock()) screen->skyDriveListingFailed(m_generation, error);
    }
    void folderContentWaiting(const platform::net::RetryWait& wait) override {
        if (auto screen = m_screen.lock()) screen->listingWaiting(m_generation, Storage::SkyDrive, wait);
    }

private:
    std::weak_ptr<FolderListScreen> m_screen;
    std::uint64_t m_generation;
};

namespace {

// The formats are the program's own constants, each a string literal.
std::string printed(std::string_view format, double value, const std::string& modified) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, format.data(), value);
    std::string text;
    text.reserve(static_cast<std::size_t>(std::max(length, 0)) + 1 + modified.size());
    text.append(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
    text += ' ';
    text += modified;
    return text;
}

// Under 1024 bytes in the level's own format, then KB with two decimals, then MB with one, without
// upper bound.
std::string localSizeText(std::string_view bytesFormat, std::uint64_t bytes, const std::string& modified) {
    const float size = static_cast<float>(bytes);
    if (size < 1024) return printed(bytesFormat, size, modified);
    if (size / 1024 < 1024) return printed("%.2f KB", size / 1024, modified);
    return printed("%.1f MB", size / 1024 / 1024, modified);
}

}  // namespace

FolderAddress FolderListScreen::shownFolder() const {
    FolderAddress folder{m_storage.value_or(Storage::Device), m_folderPath};
    if (folder.storage == Storage::SkyDrive) folder.folder = m_skyDriveFolderId.empty() ? "me/skydrive" : m_skyDriveFolderId;
    if (folder.storage == Storage::GoogleDrive) folder.folder = m_googleDriveFolderID.empty() ? "root" : m_googleDriveFolderID;
    return folder;
}

ListedItem FolderListScreen::listedRow(const ItemRecord& record, int row) const {
    return listedItemOfRow(record, row, shownFolder());
}

std::optional<ListedItem> FolderListScreen::listedFileNamed(const std::string& name) const {
    for (std::size_t index = 0; index < m_tempHolderArray.size(); ++index) {
        const int row = static_cast<int>(index);
        const ItemRecord& record = m_tempHolderArray[index];
        const auto file = record.find(fileKey(row));
        if (file != record.end() && file->second.asString() == name) return listedRow(record, row);
    }
    return std::nullopt;
}

void FolderListScreen::setListing(ItemRecordList value) { replaceListing(std::move(value), true); }

// The person ticked items among the rows shown; with other rows shown, the ticks go with them.
void FolderListScreen::replaceListing(SharedListing records, bool alsoSearchBase) {
    m_listing = std::move(records);
    if (alsoSearchBase) m_tempHolderArray = m_listing;
    m_selection.clear();
    m_isAnyItemChoosen = false;
    if (m_table) m_table->reloadData();
    keepFileActionsPopoverAtItsRow();
}

void FolderListScreen::listLocal() {
    if (m_level.depth == 0) {
        const auto documents = platform::foundation::AppHome::current().documents();
        if (!FileManager::directoryExists(documents)) FileManager::createDirectory(documents, false);
    }
    auto folder = localFolder();
    const auto listedAt = folder ? ListedFilesMark::stateOf(folder.value()) : ListedFilesMark::FolderState{};
    // Before the folder is read: whatever the rows do not show is stamped at or after it.
    const auto rowsListedAt = deviceListingTime();
    auto entries = folder ? FileManager::entriesOfDirectory(folder.value())
                          : platform::foundation::Result<std::vector<platform::foundation::DirectoryEntry>>(folder.error());
    if (!entries) {
        // The screen's words, then why the folder could not be read (gone, refused), by the error's kind.
        showAlert("message", withErrorCause("no file exits", entries.error()), "ok");
        return;
    }
    const bool root = m_level.depth == 0;
    // The scratch folders are the program's own working space, and lie in Documents itself only; the
    // one there is the program's by its record, never by its name: an item of the person's so named shows.
    const auto own = ProgramsOwnItems::recorded();
    std::erase_if(entries.value(), [root, &own, shown = shownFolder()](const platform::foundation::DirectoryEntry& entry) {
        return entry.name == ".DS_Store" || (root && ScratchFolder::isOwnRoot(entry.name)) ||
               isProgramsOwn(own, shown, entry.name, {}) || (root && entry.name == kPlaceholderFileName);
    });
    auto shown = std::make_shared<const std::vector<platform::foundation::DirectoryEntry>>(std::move(entries.value()));
    // The mark is for the system, not for the person: the rows need not wait for it.
    const bool anyFile = std::any_of(shown->begin(), shown->end(), [](const auto& entry) { return !entry.isFolder; });
    if (m_level.tagFilesSubFolderFile && anyFile) {
        platform::foundation::RunLoop::main().runInBackground(
            [path = folder.value(), shown, listedAt] { ListedFilesMark::markListedFiles(path, *shown, listedAt); },
            {}, "marks the listed files of a folder");
    }
    // A row's texts are made when the row is first read: a folder of many thousand files shows its
    // first rows without the size and age texts of every file. The age is counted from the time of the
    // listing, whenever the row is made.
    auto leading = std::make_shared<const ItemRecordList>(leadingLocalRows());
    const std::size_t rows = leading->size() + shown->size();
    auto makeRow = [leading, shown, path = folder.value(), bytesFormat = m_level.bytesFormat,
                    now = platform::foundation::DateFormatter::now(), rowsListedAt](std::size_t index) {
        if (index < leading->size()) return (*leading)[index];
        auto entry = (*shown)[index - leading->size()];
        FileManager::describeEntry(path, entry);
        const int row = static_cast<int>(index);
        ItemRecord record;
        // What the entry is on the disk as the person is shown it: a delete or rename acts only on that.
        // A row is read when first drawn or asked for, which may be long after the listing: a file that
        // came or was written since is not the version listed, and its row keeps no state to act on.
        const auto state = platform::foundation::DeviceItemState::of(path / entry.name);
        const bool listedVersion = state && (state->kind == platform::foundation::DeviceItemState::Kind::Folder ||
                                             !changedSinceListing(path / entry.name, rowsListedAt));
        if (listedVersion) keepDeviceState(record, *state);
        keepListedAt(record, rowsListedAt);
        if (entry.isFolder) {
            record.emplace(folderKey(row), entry.name);
            return record;
        }
        if (entry.type != platform::foundation::FileType::SymbolicLink && !entry.vanished) {
            record.emplace(fileSizeKey(row), localSizeText(bytesFormat, entry.size, createdTimeString(entry.modificationDate, now)));
        }
        record.emplace(fileKey(row), entry.name);
        return record;
    };
    replaceListing(SharedListing(rows, std::move(makeRow)), true);
}

std::shared_ptr<dropbox::DBRestClient> FolderListScreen::restClient() {
    const auto session = dropbox::DBSession::sharedSession();
    // Each request acts on the listing shown, so it belongs to the sign-in that listing was asked
    // under: once Dropbox is linked anew, it fails as an unlinked one does instead of taking the same
    // path in the account of now. One still waiting for an answer is kept until it has it.
    const bool ofAnotherListing = m_restClient && m_restClient->signIn() != m_listedUnder.dropbox;
    if (!m_restClient || (ofAnotherListing && m_restClient->requestCount() == 0)) {
        m_restClient = dropbox::DBRestClient::create(session, m_listedUnder.dropbox);
        m_restClient->setDelegate(std::static_pointer_cast<dropbox::DBRestClientDelegate>(sharedAs<FolderListScreen>()));
    }
    return m_restClient;
}

void FolderListScreen::listDropbox() {
    auto session = dropbox::DBSession::sharedSession();
    const bool linked = session && session->isLinked();
    if (!linked) {
        switch (m_level.dropboxUnlinked) {
            case levels::DropboxUnlinked::NoticeOncePerChoice: {
                auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
                if (!defaults.boolForKey(user_default_keys::kAlertAppear)) {
                    showAlert("No Dropbox Account", "Please setup a Dropbox account", "Ok");
                    defaults.setBool(true, user_default_keys::kAlertAppear);
                }
                return;
            }
            case levels::DropboxUnlinked::Silent: return;
            case levels::DropboxUnlinked::AlertEveryAppearance:
                showAlert("error", "please add dropbox account", "ok");
                return;
            case levels::DropboxUnlinked::RequestAnyway: break;
        }
    }
    if (!session) {
        stopSpinner();
        const auto& text = m_level.dropboxListingFailure;
        showAlert(std::string(text.title), text.message.empty() ? std::string("No Dropbox account is linked.") : std::string(text.message),
                  std::string(text.button));
        return;
    }
    // Its own client per listing: cancelling it drops exactly the answer of the listing replaced.
    m_listingClient = dropbox::DBRestClient::create(session, m_listedUnder.dropbox);
    m_listingClient->setDelegate(std::static_pointer_cast<dropbox::DBRestClientDelegate>(sharedAs<FolderListScreen>()));
    startSpinner();
    m_listingClient->loadMetadata(dropboxFolder());
}

void FolderListScreen::restClientLoadedMetadata(dropbox::DBRestClient& client, const dropbox::DBMetadata& metadata) {
    if (&client != m_listingClient.get() || m_storage != Storage::Dropbox) return;
    stopSpinner();
    if (!metadata.isDirectory()) return;
    ItemRecordList records;
    const auto own = ProgramsOwnItems::recorded();
    for (const auto& child : metadata.contents()) {
        // An item a replace or the sync holds for a while is the program's, not the person's.
        if (isProgramsOwn(own, shownFolder(), child.filename(), child.id())) continue;
        const int row = static_cast<int>(records.size());
        ItemRecord record;
        if (child.isDirectory()) {
            record = {{folderKey(row), child.filename()}};
        } else {
            record = {{fileKey(row), child.filename()},
                      {fileSizeKey(row), child.humanReadableSize() + " " +
                                             createdTimeString(modifiedDateText(child.lastModifiedDate()))}};
        }
        keepServiceRecord(record, child.id(), child.rev());
        keepListedAt(record, metadata.listedAt().value_or(platform::foundation::WallTime{}));
        records.push_back(std::move(record));
    }
    replaceListing(std::move(records), true);
    if ((!platform::ui::Device::current().isPad() || m_level.depth > 0) && isOnTop()) viewDidAppear(true);
}

void FolderListScreen::restClientLoadMetadataFailedWithError(dropbox::DBRestClient& client, const dropbox::DBError& error) {
    if (&client != m_listingClient.get() && &client != m_restClient.get()) return;
    stopSpinner();
    const auto& text = m_level.dropboxListingFailure;
    showAlert(std::string(text.title), listingFailureText(text.message, error), std::string(text.button));
}

std::string FolderListScreen::listingFailureText(std::string_view fixedMessage, const platform::foundation::Error& error) const {
    const Storage storage = m_storage.value_or(Storage::Device);
    const std::string folder = titleFor(storage);
    return levels::listingFailureMessage(fixedMessage, error, placeName(storage), folder.empty() ? "/" : folder);
}

bool FolderListScreen::skyDriveSignedIn() {
    const auto& client = m_objAppdel->liveClient();
    return client && client->session();
}

bool FolderListScreen::skyDriveListedUnderPresentSignIn() const {
    return platform::net::OAuth2Session::signInStoredIn(platform::clouds::live::LiveConnectClient::kKeychainItem) ==
           m_listedUnder.skyDrive;
}

void FolderListScreen::listSkyDrive() {
    if (!skyDriveSignedIn()) return;
    startSpinner();
    m_skyDriveListing = std::make_shared<SkyDriveListing>(sharedAs<FolderListScreen>(), m_listingGeneration);
    auto worker = SkyDriveFolderContent::create();
    worker->setDelegate(m_skyDriveListing);
    const std::string folder = m_skyDriveFolderId.empty() ? std::string("me/skydrive") : m_skyDriveFolderId;
    worker->folderContentAtPathWithUserStatus(folder + "/files", SkyDriveFolderContent::kUserState);
}

// An empty answer is an empty folder: the rows shown before go, as does the search base.
void FolderListScreen::skyDriveListed(std::uint64_t generation, const ItemRecordList& records) {
    if (generation != m_listingGeneration || m_storage != Storage::SkyDrive) return;
    stopSpinner();
    // The service tells no time; its eTags, a folder's moving with what it holds, are what is compared.
    ItemRecordList rows = records;
    for (auto& record : rows) keepListedAt(record, platform::foundation::RunLoop::main().clock().now());
    replaceListing(std::move(rows), true);
    if ((!platform::ui::Device::current().isPad() || m_level.depth > 0) && isOnTop()) viewDidAppear(true);
}

void FolderListScreen::skyDriveListingFailed(std::uint64_t generation, const platform::foundation::Error& error) {
    if (generation != m_listingGeneration || m_storage != Storage::SkyDrive) return;
    stopSpinner();
    showAlert("Message", listingFailureText({}, error), "OK");
}

std::shared_ptr<gdrive::GDriveService> FolderListScreen::driveService() {
    static SharedDriveService shared;
    return shared.service();
}

void FolderListScreen::listGoogleDrive() {
    auto query = gdrive::GDriveQuery::queryForFilesList();
    const std::string folder = m_googleDriveFolderID.empty() ? std::string("root") : m_googleDriveFolderID;
    query.setQ("'" + folder + "' in parents");
    query.setWaiting([weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>()),
                      generation = m_listingGeneration](const platform::net::RetryWait& wait) {
        if (auto screen = weak.lock()) screen->listingWaiting(generation, Storage::GoogleDrive, wait);
    });
    startSpinner();
    driveService()->executeQuery(query, [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>()),
                                         generation = m_listingGeneration](
                                            platform::foundation::Result<gdrive::GDriveQueryResult> answer) {
        auto screen = weak.lock();
        if (!screen || generation != screen->m_listingGeneration || screen->m_storage != Storage::GoogleDrive) return;
        screen->stopSpinner();
        if (!answer.ok()) {
            screen->showAlert("Message", screen->listingFailureText({}, answer.error()), "OK");
            return;
        }
        ItemRecordList records = FolderContentOfGDrive::recordsFromItems(answer.value().items);
        for (auto& record : records) keepListedAt(record, answer.value().answeredAt.value_or(platform::foundation::WallTime{}));
        screen->replaceListing(std::move(records), true);
    });
}

// "reloadTableForSubFolders": with a storage word, the add-folder prompt left a name to create in
// the folder shown; without one, the folder is listed anew.
void FolderListScreen::reloadTableForNewData(const platform::foundation::Notification& notification) {
    if (!notification.object.isText() || notification.object.text().empty()) {
        relist(ListingCause::Reload);
        return;
    }
    const std::string& word = notification.object.text();
    if (word == "DropBox") createFolderNamedInField(Storage::Dropbox);
    if (word == "SkyDrive") createFolderNamedInField(Storage::SkyDrive);
    if (word == "GoogleDrive") createFolderNamedInField(Storage::GoogleDrive);
}

// The name is taken (and the field cleared) only by the screen of the storage it was typed for.
void FolderListScreen::createFolderNamedInField(Storage storage) {
    if (m_storage != storage) return;
    if (const auto name = takeFolderNameField(); !name.empty()) createCloudFolder(name);
}

void FolderListScreen::createCloudFolder(const std::string& name) {
    if (!m_storage) return;
    // The name reaches this screen through a stored setting; a name that is not one path component
    // could make the folder somewhere else than in the folder shown.
    if (auto checked = checkTypedName(name, false); !checked) {
        showAlert("Message", checked.error().message, "OK");
        return;
    }
    startSpinner();
    switch (*m_storage) {
        case Storage::Device: stopSpinner(); return;
        case Storage::Dropbox: {
            if (!dropbox::DBSession::sharedSession()) {
                stopSpinner();
                const auto& text = m_level.dropboxCreateFailure;
                showAlert(std::string(text.title), std::string(text.message), std::string(text.button));
                return;
            }
            restClient()->createFolder(dropboxChild(name));
            return;
        }
        case Storage::SkyDrive: {
            const auto& client = m_objAppdel->liveClient();
            if (!client) {
                stopSpinner();
                showAlert("No SkyDrive Account", "please setup a SkyDrive account.", "Ok");
                return;
            }
            if (!skyDriveListedUnderPresentSignIn()) return skyDriveRequestFailed(kSkyDriveCreateFolderState);
            const std::string parent = m_skyDriveFolderId.empty() ? std::string("me/skydrive") : m_skyDriveFolderId;
            client->postWithPath(parent, {{"name", name}, {"description", "New Folder"}, {"type", "folder"}},
                                 sharedAs<FolderListScreen>(), kSkyDriveCreateFolderState);
            return;
        }
        case Storage::GoogleDrive: {
            auto worker = CreateGDriveFolder::createUnder(m_listedUnder.googleDrive);
            worker->setGDriveFolderDelegate(std::static_pointer_cast<GoogleDriveNewFolder>(sharedAs<FolderListScreen>()));
            worker->createFolderInParentFolderWithNewFolderName(m_googleDriveFolderID.empty() ? "root" : m_googleDriveFolderID,
                                                                name);
            return;
        }
    }
}

void FolderListScreen::restClientCreatedFolder(dropbox::DBRestClient&, const dropbox::DBMetadata& folder) {
    stopSpinner();
    if (m_storage != Storage::Dropbox) return;
    if (!m_level.createdDropboxFolderAppendsRow) {
        relistWhenShown();
        return;
    }
    // Bound to the folder made as a listed row is, so that it can be acted on before the next listing.
    ItemRecord record{{folderKey(static_cast<int>(m_listing.size())), folder.filename()}};
    keepServiceRecord(record, folder.id(), folder.rev());
    // The service's time as it answered the create: whatever the folder holds by a delete came after it.
    keepListedAt(record, folder.listedAt().value_or(platform::foundation::WallTime{}));
    m_listing.push_back(std::move(record));
    if (m_table) m_table->reloadData();
}

void FolderListScreen::restClientCreateFolderFailedWithError(dropbox::DBRestClient&, const dropbox::DBError&) {
    stopSpinner();
    const auto& text = m_level.dropboxCreateFailure;
    showAlert(std::string(text.title), std::string(text.message), std::string(text.button));
}

void FolderListScreen::googleDriveNewFolderCreated(bool created) {
    if (m_leftStack) return;
    if (created) {
        relistWhenShown();
    } else {
        stopSpinner();
    }
}
