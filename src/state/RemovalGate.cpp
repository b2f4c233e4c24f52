#include "state/RemovalGate.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/FileSystemClock.h"
#include "platform/foundation/PosixError.h"
#include "state/DeviceEntryPath.h"
#include "state/GateOpening.h"
#include "state/KeptOldName.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceCall;
using platform::foundation::DeviceFaults;
using platform::foundation::DeviceItemState;
using platform::foundation::FileSystemClock;
using platform::foundation::WallTime;
using Why = RemovalOutcome::Why;

namespace {

using RawCall = int (*)(const fs::path&);

// How many kept names an item set aside tries before giving up.
constexpr int kKeptNames = 50;

bool notEmpty(int error) { return error == ENOTEMPTY || error == EEXIST; }

void failed(RemovalOutcome& outcome, const std::string& shown, int error) {
    outcome.left.push_back({shown, Why::Failed});
    if (!outcome.failure) outcome.failure = platform::foundation::posixError(error, "Cannot remove " + shown);
}

RemovalOutcome failedAt(const std::string& shown, int error) {
    RemovalOutcome outcome;
    failed(outcome, shown, error);
    return outcome;
}

// The entry `now` (changed at `changedAt`) is still the item as listed.
bool stillListed(const ListedItem& item, const DeviceItemState& now, std::int64_t changedAt) {
    return item.device && item.device->isSameItem(now) && (!item.deviceChanged || *item.deviceChanged == changedAt);
}

RemovalOutcome changed(const std::string& shown) {
    RemovalOutcome outcome;
    outcome.left.push_back({shown, Why::Changed});
    return outcome;
}

// `path` below an item named `name`, as a person reads it: the item's own name first (none for Documents).
std::string shownBelow(const std::string& name, const std::string& path) {
    return path.empty() ? name : name.empty() ? path : name + "/" + path;
}

// The device item `address` names, and `below` it; only a device address names one.
platform::foundation::Result<fs::path> onDevice(const FileAddress& address, std::string_view below = {}) {
    if (address.storage != Storage::Device) return platform::foundation::Error{"RemovalGate", EINVAL, "Not a device item."};
    return deviceEntryPath(address, below);
}

// The entries of `folder`; none when it can't be read, which `outcome` then holds.
std::vector<fs::path> entriesOf(const fs::path& folder, const std::string& shown, RemovalOutcome& outcome) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) entries.push_back(it->path());
    if (error) failed(outcome, shown, error.value());
    return entries;
}

}  // namespace

// The device (this file): every raw removal and rename over of the person's items is one of these three.
// Each asks the device's fault switch first, as every device call of the program does, so that a test
// can make it fail, or stop the program at it.
int RemovalGate::unlinkEntry(const fs::path& path) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Remove, path)) return refused;
    const GateOpening opening(path);
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RemovalGate::removeEmptyFolder(const fs::path& path) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Remove, path)) return refused;
    const GateOpening opening(path);
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int RemovalGate::exchange(const fs::path& own, const fs::path& target) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Rename, target)) return refused;
    const GateOpening opening(target);
    return ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int RemovalGate::putBack(const fs::path& from, const fs::path& target) {
    const GateOpening opening(target);
    return platform::foundation::renameIntoFreeName(from, target);
}

namespace {

// Removes what `folder` holds that is older than `listedAt`, deepest first: a file only while its
// stamps are older, a folder only once empty (rmdir refuses one that anything came into meanwhile).
// Answers whether the folder was emptied.
bool removeOlderEntries(const fs::path& folder, const std::string& shown, WallTime listedAt, RemovalOutcome& outcome,
                        RawCall unlinkEntry, RawCall removeEmptyFolder) {
    const auto own = FileSystemClock::stampsOf(folder, listedAt);
    // Read before anything in it is removed, which moves its own times.
    const bool entriesChanged = !own || own->writtenSince;
    const std::size_t before = outcome.left.size();
    const auto entries = entriesOf(folder, shown, outcome);
    if (outcome.left.size() != before) return false;
    bool emptied = true;
    for (const fs::path& entry : entries) {
        const std::string name = shown + "/" + entry.filename().string();
        const auto stamps = FileSystemClock::stampsOf(entry, listedAt);
        if (!stamps) continue;  // gone meanwhile
        struct stat info {};
        const bool isFolder = ::lstat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        // A folder made or moved in since is someone's whole: nothing in it is the listing's.
        const bool newer = isFolder ? stamps->bornSince || (entriesChanged && stamps->recordChangedSince)
                                    : FileSystemClock::arrivedSince(*stamps, entriesChanged);
        if (newer) {
            outcome.left.push_back({name, Why::Newer});
            emptied = false;
            continue;
        }
        if (isFolder && !removeOlderEntries(entry, name, listedAt, outcome, unlinkEntry, removeEmptyFolder)) {
            emptied = false;
            continue;
        }
        const int error = isFolder ? removeEmptyFolder(entry) : unlinkEntry(entry);
        if (error == 0 || error == ENOENT) continue;
        emptied = false;
        if (isFolder && notEmpty(error)) outcome.left.push_back({name, Why::Newer});
        else failed(outcome, name, error);
    }
    return emptied;
}

}  // namespace

RemovalOutcome RemovalGate::remove(const ListedItem& item, Folders folders) {
    const std::string& name = item.name();
    auto path = onDevice(item.address);
    if (!path.ok()) return failedAt(name, EINVAL);
    std::int64_t changedAt = 0;
    const auto now = DeviceItemState::of(path.value(), changedAt);
    if (!now || !stillListed(item, *now, changedAt)) return changed(name);
    RemovalOutcome outcome;
    if (now->kind != DeviceItemState::Kind::Folder) {
        if (const int error = unlinkEntry(path.value()); error != 0 && error != ENOENT) failed(outcome, name, error);
        return outcome;
    }
    const bool emptied = folders == Folders::OnlyIfEmpty ||
                         removeOlderEntries(path.value(), name, item.listedAt, outcome, unlinkEntry, removeEmptyFolder);
    if (!emptied) return outcome;
    if (const int error = removeEmptyFolder(path.value()); error != 0 && error != ENOENT) {
        if (!notEmpty(error)) return failedAt(name, error);
        // Something arrived in it since it was read: named by what it holds now.
        for (const fs::path& entry : entriesOf(path.value(), name, outcome))
            outcome.left.push_back({name + "/" + entry.filename().string(), Why::Newer});
        if (outcome.left.empty()) outcome.left.push_back({name, Why::Newer});
    }
    return outcome;
}

RemovalOutcome RemovalGate::remove(const WrittenRecord& written) {
    RemovalOutcome outcome;
    const std::string& name = written.top().name;
    std::set<std::string> recorded;
    std::vector<const WrittenRecord::Entry*> order;
    for (const auto& entry : written.entries()) {
        recorded.insert(entry.path);
        order.push_back(&entry);
    }
    // Deepest first, so each folder comes after what it holds.
    const auto depth = [](const std::string& path) {
        return path.empty() ? 0 : 1 + std::count(path.begin(), path.end(), '/');
    };
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) { return depth(a->path) > depth(b->path); });
    for (const WrittenRecord::Entry* entry : order) {
        const std::string shown = shownBelow(name, entry->path);
        auto path = onDevice(written.top(), entry->path);
        if (!path.ok()) {
            failed(outcome, shown, EINVAL);
            continue;
        }
        const auto now = DeviceItemState::of(path.value());
        if (!now) continue;  // gone already
        // A folder the program was making when stopped is known only as one to be made empty.
        const bool wasMaking = !entry->device && entry->isFolder && now->kind == DeviceItemState::Kind::Folder;
        if (!wasMaking && (!entry->device || !entry->device->isSameItem(*now))) {
            outcome.left.push_back({shown, Why::Changed});
            continue;
        }
        const int error = now->kind == DeviceItemState::Kind::Folder ? removeEmptyFolder(path.value()) : unlinkEntry(path.value());
        if (error == 0 || error == ENOENT) continue;
        if (!notEmpty(error)) {
            failed(outcome, shown, error);
            continue;
        }
        // What the program did not write, by name; what it wrote and left is named where it stands.
        for (const fs::path& child : entriesOf(path.value(), shown, outcome)) {
            const std::string below = (entry->path.empty() ? "" : entry->path + "/") + child.filename().string();
            if (!recorded.contains(below)) outcome.left.push_back({shownBelow(name, below), Why::NotWritten});
        }
    }
    return outcome;
}

RemovalOutcome RemovalGate::replace(const fs::path& own, const ListedItem& replaced) {
    auto target = onDevice(replaced.address);
    if (!target.ok()) return failedAt(replaced.name(), EINVAL);
    std::int64_t changedAt = 0;
    const auto now = DeviceItemState::of(target.value(), changedAt);
    if (!now || !stillListed(replaced, *now, changedAt)) return changed(replaced.name());
    // The change time moves with the exchange itself: what came out is known by what it is.
    return takePlace(own, target.value(), replaced.name(), [&](const DeviceItemState& out) {
        return replaced.device && replaced.device->isSameItem(out);
    });
}

RemovalOutcome RemovalGate::replace(const fs::path& own, const WrittenRecord& replaced) {
    const std::string& name = replaced.top().name;
    const auto& entries = replaced.entries();
    auto target = onDevice(replaced.top());
    // A file the program wrote, and only that: a record of a folder is removed, never replaced.
    if (!target.ok() || entries.size() != 1 || !entries.front().path.empty() || entries.front().isFolder)
        return failedAt(name, EINVAL);
    const auto& written = entries.front().device;
    const auto now = DeviceItemState::of(target.value());
    if (!now || !written || !written->isSameItem(*now)) return changed(name);
    return takePlace(own, target.value(), name, [&](const DeviceItemState& out) { return written->isSameItem(out); });
}

// The look before the step leaves a window in which another program may save over the name; the step
// itself therefore swaps the two names, so that what stood there is not destroyed but comes out under
// `own`, where it is looked at again: the item meant goes, anything else is swapped back and named.
RemovalOutcome RemovalGate::takePlace(const fs::path& own, const fs::path& target, const std::string& shown,
                                      const std::function<bool(const DeviceItemState&)>& isMeant) {
    const int swapped = exchange(own, target);
    if (swapped == EINVAL || swapped == ENOSYS) return takePlaceSetAside(own, target, shown, isMeant);
    // Gone since the look: the name is free, and is taken only while it still is.
    if (swapped == ENOENT) return putBack(own, target) == 0 ? RemovalOutcome{} : changed(shown);
    if (swapped != 0) return failedAt(shown, swapped);
    const auto out = DeviceItemState::of(own);
    if (out && isMeant(*out)) {
        if (const int error = unlinkEntry(own); error != 0 && error != ENOENT) return failedAt(shown, error);
        return {};
    }
    // Someone's save came between the look and the step: theirs goes back under its name.
    if (const int error = exchange(own, target); error != 0 && putBack(own, target) != 0) return failedAt(shown, error);
    return changed(shown);
}

// Where the file system can't swap two names (EINVAL: some FUSE and network file systems), the item
// standing is first renamed aside under a free name, looked at there, and only then is the name taken,
// never over anything: a save coming between two steps is never replaced, only left under the name it
// came to or its kept name, and named. A look followed by a plain rename over, the other way open, would
// destroy a save made between the two.
RemovalOutcome RemovalGate::takePlaceSetAside(const fs::path& own, const fs::path& target, const std::string& shown,
                                              const std::function<bool(const DeviceItemState&)>& isMeant) {
    const fs::path folder = target.parent_path();
    const auto aside = platform::foundation::renameIntoFirstFreeName(
        target, folder, kKeptNames, [&](int number) { return keptOldName(shown, false, number); });
    if (!aside.name.empty()) {
        const auto out = DeviceItemState::of(folder / aside.name);
        if (!out || !isMeant(*out)) {
            // Back under its name if that is still free; else it stays under its kept name, said so.
            if (platform::foundation::renameIntoFreeName(folder / aside.name, target) == 0) return changed(shown);
            return changed(aside.name);
        }
    } else if (aside.error != ENOENT) {
        return failedAt(shown, aside.error);
    }
    if (const int error = platform::foundation::renameIntoFreeName(own, target); error != 0) {
        // The name was taken in between: that item stays, and the one meant keeps its kept name.
        RemovalOutcome outcome = changed(shown);
        if (!aside.name.empty()) outcome.left.push_back({aside.name, Why::Changed});
        if (error != EEXIST && error != ENOTEMPTY) outcome.failure = platform::foundation::posixError(error, "Cannot replace " + shown);
        return outcome;
    }
    if (aside.name.empty()) return changed(shown);  // the item meant was gone before the step
    if (const int error = unlinkEntry(folder / aside.name); error != 0 && error != ENOENT) return failedAt(aside.name, error);
    return {};
}

namespace {

// A scratch plan read for looking up: its files by path, and every folder it makes or writes into.
struct PlanLookup {
    explicit PlanLookup(const ScratchPlan& plan) : made(plan.made) {
        for (const auto& file : plan.files) {
            files.emplace(file.path, &file);
            for (auto slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1))
                folders.insert(file.path.substr(0, slash));
        }
        folders.insert(plan.folders.begin(), plan.folders.end());
    }

    // Written as planned, whole, and after the folder was made (where the file system keeps birth times).
    bool asPlanned(const std::string& path, const DeviceItemState& now) const {
        const auto file = files.find(path);
        if (file == files.end() || now.kind != DeviceItemState::Kind::File) return false;
        const bool cameAfter = made.bornNanoseconds == 0 || now.bornNanoseconds >= made.bornNanoseconds;
        return cameAfter && now.size == file->second->size && now.modifiedSeconds == file->second->modifiedSeconds &&
               now.modifiedNanoseconds == 0;
    }

    DeviceItemState made;
    std::map<std::string, const ScratchPlan::File*> files;
    std::set<std::string> folders;
};

// Deepest first: what `folder` (at `below` in the plan's folder) holds as planned, each planned folder
// once emptied; the rest is left and named.
void removePlanned(const fs::path& folder, const std::string& below, const std::string& name, const PlanLookup& plan,
                   RemovalOutcome& outcome, RawCall unlinkEntry, RawCall removeEmptyFolder) {
    for (const fs::path& entry : entriesOf(folder, shownBelow(name, below), outcome)) {
        const std::string path = below.empty() ? entry.filename().string() : below + "/" + entry.filename().string();
        const std::string shown = shownBelow(name, path);
        const auto now = DeviceItemState::of(entry);
        if (!now) continue;  // gone meanwhile
        if (now->kind == DeviceItemState::Kind::Folder && plan.folders.contains(path)) {
            const std::size_t before = outcome.left.size();
            removePlanned(entry, path, name, plan, outcome, unlinkEntry, removeEmptyFolder);
            const int error = removeEmptyFolder(entry);
            if (error == 0 || error == ENOENT) continue;
            if (!notEmpty(error)) failed(outcome, shown, error);
            // Something came into it just now: the folder is named for it.
            else if (outcome.left.size() == before) outcome.left.push_back({shown, Why::NotWritten});
            continue;
        }
        if (!plan.asPlanned(path, *now)) {
            outcome.left.push_back({shown, plan.files.contains(path) ? Why::Changed : Why::NotWritten});
            continue;
        }
        if (const int error = unlinkEntry(entry); error != 0 && error != ENOENT) failed(outcome, shown, error);
    }
}

}  // namespace

RemovalOutcome RemovalGate::remove(const ScratchPlan& plan) {
    const std::string& name = plan.folder.name;
    auto path = onDevice(plan.folder);
    if (!path.ok()) return failedAt(name, EINVAL);
    const auto now = DeviceItemState::of(path.value());
    if (!now) return {};  // gone already
    if (!plan.made.isSameItem(*now)) return changed(name);
    RemovalOutcome outcome;
    const PlanLookup lookup(plan);
    removePlanned(path.value(), "", name, lookup, outcome, unlinkEntry, removeEmptyFolder);
    if (const int error = removeEmptyFolder(path.value()); error != 0 && error != ENOENT) {
        if (!notEmpty(error)) failed(outcome, name, error);
        else if (outcome.left.empty()) outcome.left.push_back({name, Why::NotWritten});
    }
    return outcome;
}
