/*
 * Weighs the chosen items against a destination folder; a refusal is an alert text, and nullopt
 * means no objection. One check compares the folders themselves, another pairs chosen items with
 * entries of the same name, and the last looks at the folders among those pairs, so nameClashes
 * has to run before replaceRefusal. Both refusals go by path text or by identifier, as the
 * storage's namesByPath trait says.
 */
#include "transfer/TransferChecks.h"

#include <algorithm>

namespace {

constexpr const char* kSameFolder = "The chosen items are already in this folder. Please choose another folder.";
constexpr const char* kInsideSelection =
    "A folder can't be copied or moved into itself. Please choose a folder outside the chosen folders.";

// Paths are compared as text, so outer slashes must go first: "/Docs/" becomes "Docs", and the
// root "/" becomes empty.
std::string trimmedPath(std::string path) {
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

bool isPathStorage(Storage storage) { return traits(storage).namesByPath; }

}  // namespace

Storage fileStorageOf(Storage storage) {
    switch (storage) {
        case Storage::Device: return Storage::Device;
        case Storage::Dropbox: return Storage::Dropbox;
        case Storage::SkyDrive: return Storage::SkyDrive;
        case Storage::GoogleDrive: return Storage::GoogleDrive;
    }
    // Reached only by a value outside the cases above.
    return Storage::Device;
}

std::optional<std::string> destinationRefusal(const TransferHandOver& handOver, const FolderAddress& destination,
                                              const std::vector<FolderAddress>& opened,
                                              const std::vector<StorageRequests::Entry>& listing) {
    const Storage source = fileStorageOf(handOver.source);
    // A folder on another storage can be neither the source folder nor inside a chosen one.
    if (destination.storage != source) return std::nullopt;
    if (isPathStorage(source)) {
        const std::string from = trimmedPath(handOver.sourceFolder);
        const std::string to = trimmedPath(destination.folder);
        if (from == to) return kSameFolder;
        for (const auto& item : handOver.items) {
            if (!item.listed.isFolder) continue;
            // At the root the name stands alone, since a leading slash would never match the
            // trimmed destination.
            const std::string chosen = from.empty() ? item.listed.name() : from + "/" + item.listed.name();
            // The added slash keeps siblings apart: with "Docs" chosen, "Docs/2020" is refused but
            // "Docs2" passes.
            if (to == chosen || to.starts_with(chosen + "/")) return kInsideSelection;
        }
        return std::nullopt;
    }
    // Cloud folders are known by identifier: the destination is the source folder when it is the
    // folder the items came from, or when it lists one of the chosen items.
    if (destination.folder == handOver.sourceFolder) return kSameFolder;
    for (const auto& item : handOver.items)
        for (const auto& entry : listing)
            if (!entry.id.empty() && entry.id == item.listed.address.itemId) return kSameFolder;
    for (const auto& item : handOver.items) {
        if (!item.listed.isFolder) continue;
        // An identifier doesn't show its parents, so the folders opened on the way down stand in
        // for the path.
        const bool inside = std::any_of(opened.begin(), opened.end(),
                                        [&](const FolderAddress& folder) { return folder.folder == item.listed.address.itemId; });
        if (inside) return kInsideSelection;
    }
    return std::nullopt;
}

std::vector<NameClash> nameClashes(const TransferHandOver& handOver, const std::vector<StorageRequests::Entry>& listing) {
    std::vector<NameClash> clashes;
    for (std::size_t index = 0; index < handOver.items.size(); ++index) {
        // Names must match exactly, case included; the first entry with the name is taken.
        const auto existing = std::find_if(listing.begin(), listing.end(), [&](const StorageRequests::Entry& entry) {
            return entry.name == handOver.items[index].listed.name();
        });
        // The index points into handOver.items, so it holds only while that order stays unchanged.
        if (existing != listing.end()) clashes.push_back({index, *existing});
    }
    return clashes;
}

std::optional<std::string> replaceRefusal(const TransferHandOver& handOver, const FolderAddress& destination,
                                          const std::vector<NameClash>& clashes) {
    const Storage source = fileStorageOf(handOver.source);
    if (destination.storage != source) return std::nullopt;
    const std::string from = trimmedPath(handOver.sourceFolder);
    for (const auto& clash : clashes) {
        if (!clash.existing.isFolder) continue;
        bool holdsSelection = false;
        if (isPathStorage(source)) {
            const std::string to = trimmedPath(destination.folder);
            // With items from "Work/Docs" going to the root, a clash on "Work" is refused, because
            // "Work/Docs" starts with "Work/".
            const std::string replaced = to.empty() ? clash.existing.name : to + "/" + clash.existing.name;
            holdsSelection = from == replaced || from.starts_with(replaced + "/");
        } else {
            // Without the empty check, an entry lacking an identifier would match an empty source
            // folder.
            holdsSelection = !clash.existing.id.empty() && clash.existing.id == handOver.sourceFolder;
        }
        if (holdsSelection)
            return "\"" + clash.existing.name +
                   "\" can't be replaced: it holds the chosen items. Please choose another folder.";
    }
    return std::nullopt;
}
