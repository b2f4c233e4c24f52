/*
 * Fills the store of one emulated service with a list of folders and files. Each of the three
 * functions opens a store over the service's folder and walks the items in order: it checks the
 * names and finds the parent through SeededFolders, copies a file's bytes to a scratch path and
 * gives that copy to the store. The first error ends the walk and is returned. The Drive store
 * also has to be loaded before the walk and saved after it.
 */
#include "cloud-emulator/AccountSeed.h"

#include <chrono>
#include <map>
#include <optional>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/DropboxStore.h"
#include "cloud-emulator/GraphStore.h"
#include "platform/foundation/PathSafety.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

// The type given to a Drive file whose item names none.
constexpr const char* kOctetStream = "application/octet-stream";

// Every failure found here has the same domain and code, so only the message tells them apart.
Error seedError(const std::string& message) { return Error{"AccountSeed", 1, message}; }

// Joins the first `count` names with slashes: {"a", "b", "c"} with 2 gives "a/b", the folder of
// the item. A count of 0 gives the empty text, which is the key of the root.
std::string joined(const std::vector<std::string>& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "/" : "") + path[i];
    return text;
}

// The folders seeded so far, by their path, with the ids their store gave them.
class SeededFolders {
public:
    // The root is stored under the empty path, so an item with a single name finds its parent like
    // any other.
    explicit SeededFolders(std::string rootId) { m_ids[""] = std::move(rootId); }

    // The id of the item's folder, once its names are plain components and that folder has been seeded.
    Result<std::string> parentOf(const SeedItem& item) const {
        // Must come before the lookup, where size() - 1 would wrap around for an empty path.
        if (item.path.empty()) return seedError("A seeded item has no name.");
        for (const auto& name : item.path) {
            if (!platform::foundation::safePathComponent(name))
                return seedError("The seeded item \"" + joined(item.path, item.path.size()) + "\" has a name that is not plain.");
        }
        const auto parent = m_ids.find(joined(item.path, item.path.size() - 1));
        // Only folders are added by the callers, so an item placed below a file ends here too.
        if (parent == m_ids.end())
            return seedError("The seeded item \"" + joined(item.path, item.path.size()) + "\" comes before its folder.");
        return parent->second;
    }
    void add(const SeedItem& item, std::string id) { m_ids[joined(item.path, item.path.size())] = std::move(id); }

private:
    std::map<std::string, std::string> m_ids;
};

// A copy of the item's bytes that the store may move into place, leaving the source as it was.
Status copyContent(const SeedItem& item, const fs::path& scratch) {
    // A folder that cannot be made needs no check of its own, since the copy into it then fails
    // and sets `ec`.
    std::error_code ec;
    fs::create_directories(scratch.parent_path(), ec);
    // Overwriting lets a scratch name be used again when an earlier copy is still there.
    fs::copy_file(item.content, scratch, fs::copy_options::overwrite_existing, ec);
    if (ec) return seedError("Cannot copy " + item.content.string() + ": " + ec.message());
    return Status::success();
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// This store is addressed by whole paths, so the folders are kept with empty ids and parentOf
// serves only as a check of names and order.
Status seedDropboxAccount(const fs::path& serviceRoot, const std::vector<SeedItem>& items) {
    DropboxStore store(serviceRoot, [] { return std::chrono::system_clock::now(); });
    SeededFolders folders("");
    std::size_t counter = 0;
    for (const auto& item : items) {
        if (auto parent = folders.parentOf(item); !parent) return parent.error();
        if (item.content.empty()) {
            if (auto made = store.createFolder(item.path); !made) return made.error();
            folders.add(item, "");
            continue;
        }
        // The counter gives each file its own scratch name, seed-1, seed-2 and so on. Folders do
        // not advance it.
        const fs::path scratch = store.tempFolder() / ("seed-" + std::to_string(++counter));
        if (auto copied = copyContent(item, scratch); !copied) return copied;
        if (auto stored = store.storeFile(item.path, scratch, {}); !stored) return stored.error();
    }
    return Status::success();
}

Status seedGraphAccount(const fs::path& serviceRoot, const std::vector<SeedItem>& items) {
    GraphStore store(serviceRoot);
    SeededFolders folders(store.rootId());
    std::size_t counter = 0;
    for (const auto& item : items) {
        auto parent = folders.parentOf(item);
        if (!parent) return parent.error();
        if (item.content.empty()) {
            // Here an item is placed by its parent's id and its last name, so the id returned for
            // a folder must be kept for the items inside it.
            auto made = store.createFolder(parent.value(), item.path.back(), nowMs());
            if (!made) return made.error();
            folders.add(item, made.value());
            continue;
        }
        const fs::path scratch = store.scratchPath("seed-" + std::to_string(++counter));
        if (auto copied = copyContent(item, scratch); !copied) return copied;
        if (auto stored = store.storeFile(parent.value(), item.path.back(), scratch, nowMs()); !stored) return stored.error();
    }
    return Status::success();
}

Status seedDriveAccount(const fs::path& serviceRoot, const std::vector<SeedItem>& items) {
    DriveStore store(serviceRoot);
    // An error on the way returns before save() is reached.
    if (auto loaded = store.load(); !loaded) return loaded;
    SeededFolders folders(store.rootId());
    for (const auto& item : items) {
        auto parent = folders.parentOf(item);
        if (!parent) return parent.error();
        DriveItem entry;
        entry.name = item.path.back();
        entry.parents = {parent.value()};
        std::optional<fs::path> content;
        if (item.content.empty()) {
            entry.mimeType = kDriveFolderType;
        } else {
            entry.mimeType = item.mimeType.empty() ? kOctetStream : item.mimeType;
            // Files of the same name in different folders share this scratch path, which works
            // because they are handled one after another and the copy overwrites.
            content = store.scratchPath("seed-" + entry.name);
            if (auto copied = copyContent(item, *content); !copied) return copied;
        }
        auto created = store.create(std::move(entry), content);
        if (!created) return created.error();
        // The store chooses the id in create(), so a folder can be recorded only after that.
        if (item.content.empty()) folders.add(item, created.value().id);
    }
    return store.save();
}

}  // namespace cloud_emulator
