/*
 * Arranges and inspects the same small scene, a source file in the root and an inbox folder, in
 * whichever storage a test names. The current file and inbox names are shared state: placeSource
 * creates things under them and records the inbox ids that SkyDrive and Google Drive need, and
 * inbox() then turns these into an address. The readers look everything up afresh by the current
 * names, straight in the emulated storage, so what they find does not depend on the requests under
 * test.
 */
#include "StorageWorld.h"

#include "actions/DestinationFolders.h"

#include "actions/StorageRequests.h"

namespace velt::testing {

namespace fs = std::filesystem;

StorageWorld::StorageWorld(platform::ui::DeviceProfile profile) : DriveTestFixture(profile) {}

// Changes the names only. The recorded inbox ids stay those of the last placeSource, so a new
// inbox name needs another placeSource before inbox() is used.
void StorageWorld::useNames(std::string fileName, std::string inboxName) {
    m_fileName = std::move(fileName);
    m_inboxName = std::move(inboxName);
}

void StorageWorld::linkAll() {
    linkDropbox();
    linkGoogleDrive();
    linkSkyDriveClient();
}

FileAddress StorageWorld::placeSource(Storage storage, const std::string& bytes) {
    fs::create_directories(documents() / m_inboxName);
    makeDropboxFolder("/" + m_inboxName);
    // Looking the folder up first lets a test call this once per case: a second call with the same
    // inbox name reuses the folder and its id.
    auto skyInbox = graph->childId(graph->rootId(), m_inboxName);
    m_skyInboxId = skyInbox ? *skyInbox : graph->addFolder(graph->rootId(), m_inboxName).value();
    auto driveInbox = childNamed("root", m_inboxName);
    m_driveInboxId = driveInbox ? driveInbox->identifier : makeFolder(m_inboxName).identifier;
    FileAddress file;
    file.storage = storage;
    file.name = m_fileName;
    // The file goes into the one storage asked for, although the inbox was made in all four.
    // Device and Dropbox files are addressed by name alone, the other two by the id their store
    // hands out.
    switch (storage) {
        case Storage::Device: writeFile(documents() / m_fileName, bytes); break;
        case Storage::Dropbox: putDropboxFile("/" + m_fileName, bytes); break;
        case Storage::SkyDrive: file.itemId = graph->addFile(graph->rootId(), m_fileName, bytes).value(); break;
        case Storage::GoogleDrive: {
            auto stored = putFile(m_fileName, bytes, "root", "application/pdf");
            file.itemId = stored.identifier;
            file.downloadUrl = stored.downloadUrl.value_or("");
            break;
        }
    }
    return file;
}

// Device and Dropbox folders are addressed by path from the top, the other two by id, which is
// only filled in once placeSource has run.
FolderAddress StorageWorld::inbox(Storage storage) const {
    switch (storage) {
        case Storage::Device:
        case Storage::Dropbox: return {storage, m_inboxName};
        case Storage::SkyDrive: return {storage, m_skyInboxId};
        case Storage::GoogleDrive: return {storage, m_driveInboxId};
    }
    return {};
}

FolderAddress StorageWorld::rootOf(Storage storage) { return DestinationFolders::rootOf(storage); }

ListedItem StorageWorld::listedNow(const FolderAddress& folder, const std::string& name) {
    ListedItem item({folder.storage, folder.folder, name, {}, {}}, false, {});
    auto requests = StorageRequests::create();
    requests->list(folder, [&](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
        if (!listed.ok()) return;
        for (const auto& entry : listed.value())
            if (entry.name == name) item = StorageRequests::listedItem(folder, entry);
    });
    // The callback writes to the local item, so the answer has to arrive before the return.
    env.runUntilIdle();
    return item;
}

std::optional<std::string> StorageWorld::fileAt(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    return readFile(path);
}

// A missing folder and a missing file both give nullopt, while an empty file gives an empty
// string, so a test can tell "never arrived" from "arrived empty".
std::optional<std::string> StorageWorld::inboxFile(Storage storage) {
    switch (storage) {
        case Storage::Device: return fileAt(documents() / m_inboxName / m_fileName);
        case Storage::Dropbox: return fileAt(emulator->serviceRoot("dropbox") / "files" / m_inboxName / m_fileName);
        case Storage::SkyDrive: {
            auto folder = graph->childId(graph->rootId(), m_inboxName);
            auto id = folder ? graph->childId(*folder, m_fileName) : std::nullopt;
            return id ? graph->contentOf(*id) : std::nullopt;
        }
        case Storage::GoogleDrive: {
            auto folder = childNamed("root", m_inboxName);
            auto item = folder ? childNamed(folder->identifier, m_fileName) : std::nullopt;
            return item ? std::optional<std::string>(contentOf(*item)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> StorageWorld::rootFile(Storage storage) {
    switch (storage) {
        case Storage::Device: return fileAt(documents() / m_fileName);
        case Storage::Dropbox: return fileAt(emulator->serviceRoot("dropbox") / "files" / m_fileName);
        case Storage::SkyDrive: {
            auto id = graph->childId(graph->rootId(), m_fileName);
            return id ? graph->contentOf(*id) : std::nullopt;
        }
        case Storage::GoogleDrive: {
            auto item = childNamed("root", m_fileName);
            return item ? std::optional<std::string>(contentOf(*item)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<std::string> StorageWorld::scratchLeft() {
    std::vector<std::string> left;
    for (const char* folder : {"TempFilesFolder", "TempFolder"}) {
        const fs::path root = env.home().documents() / folder;
        if (!fs::exists(root)) continue;
        // Folders count as well as files, and paths start at the scratch folder's own name: a
        // leftover relay in "cancel" gives "TempFilesFolder/cancel" and
        // "TempFilesFolder/cancel/relay".
        for (const auto& entry : fs::recursive_directory_iterator(root))
            left.push_back(fs::relative(entry.path(), root.parent_path()).string());
    }
    return left;
}

// A xorshift generator with a fixed seed, so equal sizes give equal bytes on every run and a
// shorter sample is the start of a longer one. The seed must not be zero, as the state would then
// stay zero. The first step turns 2463534242 into 723471715, whose low eight bits give the byte
// 99.
std::string StorageWorld::sampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

std::string StorageWorld::listingRequest(Storage storage) {
    switch (storage) {
        case Storage::Dropbox: return "files/list_folder";
        case Storage::SkyDrive: return "/children";
        case Storage::GoogleDrive: return "/drive/v3/files";
        case Storage::Device: break;
    }
    return {};
}

}  // namespace velt::testing
