/*
 * Lays out files and folders on the device and in three cloud storages, drives the folder copy
 * screen through its buttons, rows and alerts, and reads the storages back so tests can compare. A
 * Place's ref is a path below the root for the device and Dropbox but an item id for SkyDrive and
 * GoogleDrive, so lookups go down one name at a time. Items laid directly at a storage's top are
 * remembered until takeAwayFromTheTops removes them. A test opens the screen with a hand-over
 * before it browses, and work in the simulated environment moves on only when that environment is
 * run.
 */
#include "FolderCopyScreenFixture.h"

#include <algorithm>
#include <filesystem>

#include "actions/StorageRequests.h"

#include "platform/foundation/DeviceItemState.h"
#include "state/ControllerClasses.h"
#include "state/WrittenLog.h"
#include "transfer/InterruptedReplaces.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/OtherProgram.h"

namespace velt::testing {

namespace fs = std::filesystem;

namespace {

// Empty parts are dropped, so "/Photos//p.jpg" gives "Photos" and "p.jpg", while "" and "/" give
// an empty list.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last name has no slash after it to push it in the loop; without this line "Photos/p.jpg"
    // would lose "p.jpg".
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// An empty folder stands for the root. A leading slash there would make the result absolute, and
// documents() / "/Demo" would then drop the documents folder altogether.
std::string joined(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

}  // namespace

void FolderCopyScreenFixture::SetUp() {
    linkAll();
    platform::net::Reachability::setOverride(true);
    m_bannerObserver = env.center().observe("SyncingFolderNotification", [this](const platform::foundation::Notification& note) {
        m_lastBannerText = note.object.isText() ? note.object.text() : std::string();
        if (note.object.isText()) m_bannerTexts.push_back(note.object.text());
        // A text starting with "Hide" is still kept as the last banner text and in the list, but
        // does not count as a banner shown.
        if (note.object.isText() && !note.object.text().starts_with("Hide")) m_bannerShown = true;
    });
}

// The override is not held by the fixture object, so it has to be lifted here or it would carry
// over into the next test.
void FolderCopyScreenFixture::TearDown() { platform::net::Reachability::setOverride(std::nullopt); }

void FolderCopyScreenFixture::forgetBanner() {
    m_bannerShown = false;
    m_lastBannerText.clear();
    m_bannerTexts.clear();
}

// Returns the messages in the order shown, each followed by a line break: one alert "X" gives
// "X\n", and no alert gives an empty string. The visible alert is asked for anew after each press,
// so one that comes up behind another is dismissed too.
std::string FolderCopyScreenFixture::dismissAlerts() {
    std::string told;
    for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert()) {
        told += shown->message + "\n";
        if (!ui().pressAlertButton(shown->buttons.front())) {
            ADD_FAILURE() << "the alert's first button could not be pressed: " << shown->message;
            // The same alert would still be visible, so going on would loop without end.
            break;
        }
    }
    return told;
}

FolderCopyScreenFixture::Place FolderCopyScreenFixture::root(Storage storage) {
    switch (storage) {
        case Storage::Device:
        case Storage::Dropbox: return {storage, ""};
        case Storage::SkyDrive: return {storage, graph->rootId()};
        case Storage::GoogleDrive: return {storage, "root"};
    }
    return {};
}

// The ref starts out as a path, which is right for the device and Dropbox; the other two storages
// replace it with the id of the folder just made.
FolderCopyScreenFixture::Place FolderCopyScreenFixture::makeFolderIn(const Place& parent, const std::string& name) {
    Place made{parent.storage, joined(parent.ref, name)};
    switch (parent.storage) {
        case Storage::Device: fs::create_directories(documents() / made.ref); break;
        case Storage::Dropbox: makeDropboxFolder("/" + made.ref); break;
        case Storage::SkyDrive: made.ref = graph->addFolder(parent.ref, name).value(); break;
        case Storage::GoogleDrive: made.ref = makeFolder(name, parent.ref).identifier; break;
    }
    keepIfAtTheTop(parent, made);
    return made;
}

TransferItem FolderCopyScreenFixture::putFileIn(const Place& parent, const std::string& name, const std::string& bytes) {
    layFileIn(parent, name, bytes);
    return listedIn(parent, name, std::to_string(bytes.size()) + " Bytes");
}

void FolderCopyScreenFixture::layFileIn(const Place& parent, const std::string& name, const std::string& bytes) {
    Place put{parent.storage, joined(parent.ref, name)};
    switch (parent.storage) {
        case Storage::Device: writeFile(documents() / put.ref, bytes); break;
        case Storage::Dropbox: putDropboxFile("/" + put.ref, bytes); break;
        case Storage::SkyDrive: {
            const auto added = graph->addFile(parent.ref, name, bytes);
            EXPECT_TRUE(added.ok());
            // A failed add leaves the ref empty, which keepIfAtTheTop passes over.
            put.ref = added.ok() ? added.value() : std::string();
            break;
        }
        case Storage::GoogleDrive: put.ref = putFile(name, bytes, parent.ref, "application/octet-stream").identifier; break;
    }
    keepIfAtTheTop(parent, put);
}

// Only items directly in the root are kept, since removing a folder takes what lies below it. An
// empty ref must not get in: on the device it would name the documents folder itself at clean-up.
void FolderCopyScreenFixture::keepIfAtTheTop(const Place& parent, const Place& item) {
    if (parent.ref == root(parent.storage).ref && !item.ref.empty()) m_laidOutAtTop.push_back(item);
}

// Goes from the newest item back until `from` are left: with five remembered and `from` 3, the
// fifth and fourth are removed and the first three stay. Zero removes them all.
void FolderCopyScreenFixture::takeAwayFromTheTops(std::size_t from) {
    const OtherProgram cleanUp;
    while (m_laidOutAtTop.size() > from) {
        const Place item = m_laidOutAtTop.back();
        m_laidOutAtTop.pop_back();
        // Taking an error code keeps remove_all from throwing, so one failed removal does not stop
        // the others.
        std::error_code ignored;
        switch (item.storage) {
            case Storage::Device: fs::remove_all(documents() / item.ref, ignored); break;
            case Storage::Dropbox: fs::remove_all(emulator->serviceRoot("dropbox") / "files" / item.ref, ignored); break;
            case Storage::SkyDrive: graph->removeItem(item.ref); break;
            case Storage::GoogleDrive: runDriveQuery(platform::clouds::gdrive::GDriveQuery::queryForFilesDeleteWithFileId(item.ref)); break;
        }
    }
}

TransferItem FolderCopyScreenFixture::listedIn(const Place& parent, const std::string& name, std::string sizeText) {
    return {listedNow(FolderAddress{parent.storage, parent.ref}, name), std::move(sizeText)};
}

// Built from the name alone without asking the storage, so the folder need not exist.
TransferItem FolderCopyScreenFixture::unlistedFolder(Storage storage, const std::string& name) {
    return {ListedItem({storage, "", name, {}, {}}, true, {}), {}};
}

// Logs an item under the path the record names while reading its state from where it lies now. A
// file at `written`/Photos/p.jpg is logged as `top`/Photos/p.jpg, even when the two folders differ
// in name. `written` is relative to the documents folder and must exist, because its state is
// dereferenced.
void FolderCopyScreenFixture::recordAsWritten(const ReplaceRecord& record, const std::string& written) {
    namespace fs = std::filesystem;
    const fs::path documents = env.home().documents();
    const fs::path top = (record.folder.empty() ? documents : documents / record.folder) /
                         (record.style == ReplaceRecord::Style::Scratch ? record.arrivingName() : record.name);
    const fs::path item = documents / written;
    ASSERT_TRUE(WrittenLog::willPlace(top, *platform::foundation::DeviceItemState::of(item)).ok());
    if (!fs::is_directory(item)) return;
    // The iterator gives what is below the folder but not the folder itself, which is why that was
    // logged first.
    for (const auto& entry : fs::recursive_directory_iterator(item))
        ASSERT_TRUE(WrittenLog::willPlace(top / entry.path().lexically_relative(item),
                                          *platform::foundation::DeviceItemState::of(entry.path())).ok());
}

// Parent folders come from the node paths, so a folder node is needed only for a folder that would
// otherwise be empty.
TransferItem FolderCopyScreenFixture::putTreeIn(const Place& parent, const std::string& name, const std::vector<Node>& nodes) {
    const Place top = makeFolderIn(parent, name);
    for (const auto& node : nodes) {
        auto parts = componentsOf(node.path);
        const std::string leaf = parts.back();
        parts.pop_back();
        Place at = top;
        for (const auto& part : parts) {
            // Looked up before it is made, so "Photos/p.jpg" and "Photos/q.jpg" share one folder.
            // Google Drive allows siblings of the same name and would otherwise end up with two.
            auto existing = folderAt(at, part);
            at = existing ? *existing : makeFolderIn(at, part);
        }
        if (node.folder) makeFolderIn(at, leaf);
        else layFileIn(at, leaf, node.bytes);
    }
    return listedIn(parent, name);
}

// Gives nothing as soon as a name is missing or is not a folder. An empty path gives `top` back
// unchecked.
std::optional<FolderCopyScreenFixture::Place> FolderCopyScreenFixture::folderAt(const Place& top, const std::string& path) {
    Place at = top;
    for (const auto& part : componentsOf(path)) {
        switch (at.storage) {
            case Storage::Device:
                if (!fs::is_directory(documents() / joined(at.ref, part))) return std::nullopt;
                at.ref = joined(at.ref, part);
                break;
            case Storage::Dropbox:
                if (!fs::is_directory(emulator->serviceRoot("dropbox") / "files" / joined(at.ref, part))) return std::nullopt;
                at.ref = joined(at.ref, part);
                break;
            case Storage::SkyDrive: {
                auto id = graph->childId(at.ref, part);
                // An item that has content is a file, so the walk cannot go through it.
                if (!id || graph->contentOf(*id)) return std::nullopt;
                at.ref = *id;
                break;
            }
            case Storage::GoogleDrive: {
                auto child = childNamed(at.ref, part);
                if (!child || !child->isFolder()) return std::nullopt;
                at.ref = child->identifier;
                break;
            }
        }
    }
    return at;
}

// The path needs at least one name, as the last one is taken without a check. A missing file or a
// folder gives no value, whereas an empty file gives an empty string.
std::optional<std::string> FolderCopyScreenFixture::fileAt(const Place& top, const std::string& path) {
    auto parts = componentsOf(path);
    const std::string leaf = parts.back();
    parts.pop_back();
    std::string parentPath;
    for (const auto& part : parts) parentPath = joined(parentPath, part);
    auto parent = folderAt(top, parentPath);
    if (!parent) return std::nullopt;
    switch (top.storage) {
        case Storage::Device: {
            const auto file = documents() / joined(parent->ref, leaf);
            if (!fs::is_regular_file(file)) return std::nullopt;
            return readFile(file);
        }
        case Storage::Dropbox: {
            const auto file = emulator->serviceRoot("dropbox") / "files" / joined(parent->ref, leaf);
            if (!fs::is_regular_file(file)) return std::nullopt;
            return readFile(file);
        }
        case Storage::SkyDrive: {
            auto id = graph->childId(parent->ref, leaf);
            return id ? graph->contentOf(*id) : std::nullopt;
        }
        case Storage::GoogleDrive: {
            auto child = childNamed(parent->ref, leaf);
            if (!child || child->isFolder()) return std::nullopt;
            return contentOf(*child);
        }
    }
    return std::nullopt;
}

// The answer comes through a callback that writes to locals, so the environment is run before they
// are read. A failed listing also returns no names, but is reported as a test failure so it does
// not pass for an empty folder.
std::vector<std::string> FolderCopyScreenFixture::namesIn(const Place& folder) {
    std::vector<std::string> names;
    auto requests = StorageRequests::create();
    bool answered = false;
    requests->list({folder.storage, folder.ref}, [&](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
        answered = true;
        EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().message);
        if (!listed.ok()) return;
        for (const auto& entry : listed.value()) names.push_back(entry.name);
    });
    env.runUntilIdle();
    EXPECT_TRUE(answered);
    // Sorted so that tests can compare with a fixed list, whatever order the storage answers in.
    std::sort(names.begin(), names.end());
    return names;
}

TransferHandOver FolderCopyScreenFixture::moveOutOf(const Place& from) {
    TransferHandOver handOver;
    handOver.source = from.storage;
    handOver.sourceFolder = from.ref;
    handOver.isForMoveOperation = true;
    return handOver;
}

// A failed ASSERT here leaves only this method, not the test that called it.
void FolderCopyScreenFixture::open(TransferHandOver handOver) {
    FolderCopyScreen::registerClass();
    screen = std::dynamic_pointer_cast<FolderCopyScreen>(ControllerClasses::make(FolderCopyScreen::kClassName, "FolderCopyScreen"));
    ASSERT_TRUE(screen);
    auto receiver = std::dynamic_pointer_cast<TransferHandOverReceiver>(screen);
    ASSERT_TRUE(receiver);
    // Handed over before the screen goes into the window, so it knows its source and items by the
    // time it is shown.
    receiver->takeHandOver(std::move(handOver));
    nav = platform::ui::NavigationController::create(screen);
    platform::ui::Application::shared().presentationWindow()->setRootViewController(nav);
    env.runUntilIdle();
}

void FolderCopyScreenFixture::browseTo(Storage storage, const std::vector<std::string>& path) {
    // Indexed by the Storage value, so the titles must stay in the order of that enum.
    static const char* const kButtons[] = {"On Ipad", "Dropbox", "Sky Drive", "GoogleDrive"};
    // Listed a second after what the test laid out there.
    letASecondPass();
    ASSERT_TRUE(ui().tapButton(kButtons[static_cast<int>(storage)]));
    env.runUntilIdle();
    for (const auto& folder : path) {
        ASSERT_TRUE(ui().tapRow(folder));
        // The next folder's row can be tapped only once this folder's listing has come in.
        env.runUntilIdle();
    }
}

// Plays the settling done at a program start within the running test, and returns what it told the
// person, in order. Time is moved on and the environment run before returning, so messages from
// delayed work are included.
std::vector<std::string> FolderCopyScreenFixture::settleAtNextStart() {
    std::vector<std::string> told;
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.advanceBy(300);
    env.runUntilIdle();
    return told;
}

}  // namespace velt::testing
