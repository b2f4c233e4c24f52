/*
 * Removes what the program wrote, as noted in a WrittenRecord, while sparing what was changed or
 * added since. remove() leaves device items to RemovalGate; for other storages it builds a
 * WrittenRemoval, and removeNextWritten takes one entry at a time from it, each answer starting
 * the next step. Files go through removeAsRecorded and folders through removeWrittenFolder, which
 * keeps a folder that still holds something. The shared outcome gathers what stays and why, and is
 * handed over at the end or at the first real failure.
 */
#include "actions/StorageRequests.h"

#include <algorithm>
#include <set>

#include "actions/StorageRequestsErrors.h"

using platform::foundation::Error;
using platform::foundation::Result;
using Why = RemovalOutcome::Why;
using namespace storage_requests;

// The state of one removal, shared by its steps through the pending answers. It keeps its own copy
// of the record, as the caller's may be gone before the last answer.
struct StorageRequests::WrittenRemoval {
    explicit WrittenRemoval(const WrittenRecord& written) : written(written), order(written.entries()) {
        for (const auto& entry : order) recorded.insert(entry.path);
        // Deepest first, so each folder comes after what it holds.
        const auto depth = [](const std::string& path) {
            // The top is the empty path with depth 0, "a" has 1 and "a/b" has 2, so they go as
            // "a/b", "a", top. The stable sort keeps the recorded order among equals.
            return path.empty() ? 0 : 1 + std::count(path.begin(), path.end(), '/');
        };
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) { return depth(a.path) > depth(b.path); });
    }

    // `path` below the top as a person reads it: the top's own name first.
    std::string shown(const std::string& path) const {
        return path.empty() ? written.top().name : written.top().name + "/" + path;
    }

    WrittenRecord written;
    std::vector<WrittenRecord::Entry> order;
    // Every written path, by which removeWrittenFolder tells the program's own items from those
    // that came from elsewhere.
    std::set<std::string> recorded;
    // Moved on before an entry's request starts, so the entry in hand is at `next - 1`.
    std::size_t next = 0;
    RemovalOutcome outcome;
};

namespace {

// An empty part adds no slash: joining "" with "a", or "a" with "", gives "a". The top's empty
// path can therefore stand on either side.
std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : name.empty() ? folder : folder + "/" + name;
}

// A written entry as the record a check compares: its place (by path, or its folder's identifier), its
// identity and the version it was written in. Its listing time is never compared.
ListedItem writtenItem(const WrittenRecord& written, const WrittenRecord::Entry& entry) {
    const FileAddress& top = written.top();
    // "a/b.jpg" splits into the parent "a" and the name "b.jpg". "b.jpg" has no slash, so its
    // parent is empty, meaning the top. The top's own empty path takes the recorded name instead.
    const auto slash = entry.path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
    const std::string name = entry.path.empty() ? top.name : entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
    FileAddress address{top.storage, top.folder, name};
    if (traits(top.storage).namesByPath) {
        // With the top "Trip" in "Docs", the entry "a/b.jpg" gets the folder "Docs/Trip/a".
        if (!entry.path.empty()) address.folder = joined(joined(top.folder, top.name), parent);
    } else {
        address.itemId = entry.id;
        if (!entry.path.empty()) {
            const auto& entries = written.entries();
            const auto holder = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == parent; });
            // Where identifiers name the place, an entry right below the top is held by the top's
            // identifier, a deeper one by that of its recorded parent.
            address.folder = parent.empty() ? top.itemId : holder != entries.end() ? holder->id : std::string();
        }
    }
    ListedItem item(std::move(address), entry.isFolder, platform::foundation::WallTime{});
    item.id = entry.id;
    item.revision = entry.version;
    return item;
}

}  // namespace

void StorageRequests::remove(const WrittenRecord& written, Removed removed, Removal how) {
    auto finish = guarded(std::move(removed));
    // RemovalGate::remove runs at once, while the lambda is being built; only its outcome goes
    // through answerSoon.
    if (written.top().storage == Storage::Device)
        return answerSoon([finish, outcome = RemovalGate::remove(written)] { finish(outcome); }, "written device items removed");
    removeNextWritten(std::make_shared<WrittenRemoval>(written), how, finish);
}

void StorageRequests::removeNextWritten(const std::shared_ptr<WrittenRemoval>& removal, Removal how, Removed finish) {
    if (removal->next == removal->order.size()) return finish(removal->outcome);
    const WrittenRecord::Entry& entry = removal->order[removal->next++];
    const ListedItem item = writtenItem(removal->written, entry);
    // Decides whether the run goes on. Success, an item already gone and a changed item all lead
    // to the next entry, the last with a note in the outcome. Any other error ends the run, and
    // entries not yet reached are not named in the outcome.
    Stored answer = [self = shared_from_this(), removal, how, finish, shown = removal->shown(entry.path)](Result<std::string> result) {
        // Gone already is no loss; one changed since it was written is someone's, and stays.
        if (!result.ok() && !isGone(result.error())) {
            if (!isGoneOrChanged(result.error()) && !isChangedSinceListed(result.error())) {
                removal->outcome.left.push_back({shown, Why::Failed});
                removal->outcome.failure = result.error();
                return finish(removal->outcome);
            }
            removal->outcome.left.push_back({shown, Why::Changed});
        }
        self->removeNextWritten(removal, how, finish);
    };
    if (entry.isFolder) return removeWrittenFolder(removal, item, how, answer);
    removeAsRecorded(item, answer, how);
}

void StorageRequests::removeAsRecorded(const ListedItem& item, Stored answer, Removal how) {
    switch (item.address.storage) {
        // Never the device's: RemovalGate removes those.
        case Storage::Device:
        case Storage::Dropbox: return removeFromDropbox(item, answer);
        case Storage::SkyDrive: return removeFromSkyDrive(item, answer);
        // removeFromSkyDrive makes this check itself; for Drive it is made here, before
        // removeDriveItem.
        case Storage::GoogleDrive:
            return whileListed(item, "deleted", [self = shared_from_this(), item, answer, how] {
                self->removeDriveItem(item, answer, how);
            }, [answer](Error error) { answer(std::move(error)); });
    }
}

// Removes a written folder only when a fresh listing shows it empty. Entries go deepest first, so
// whatever it holds by now was either spared on the way or not written by the program.
void StorageRequests::removeWrittenFolder(const std::shared_ptr<WrittenRemoval>& removal, const ListedItem& folder,
                                          Removal how, Stored answer) {
    // Copied now, since `next` will have moved on once later steps run.
    const std::string path = removal->order[removal->next - 1].path;
    // Still that folder, in its place: then what it holds, read just before it goes.
    whileListed(folder, "deleted", [self = shared_from_this(), removal, folder, path, how, answer] {
        // What the program wrote and left is named where it stands; the rest by its own name.
        const auto nameWhatItHolds = [removal, path, answer, name = folder.name()](const Listing& now) {
            for (const Entry& entry : now.entries) {
                const std::string below = joined(path, entry.name);
                if (!removal->recorded.contains(below)) removal->outcome.left.push_back({removal->shown(below), Why::NotWritten});
            }
            // Items the listing left out have no entry to name them by, so the folder is named in
            // their place.
            if (!now.leftOut.empty()) removal->outcome.left.push_back({removal->shown(path), Why::NotWritten});
            // Answers as a success although the folder stays: the outcome already names what keeps
            // it, and a failed result would add the folder as changed or end the run.
            answer(name);
        };
        self->listWithLeftOut(placeOf(folder), [self, folder, how, answer, nameWhatItHolds](Result<Listing> listed) {
            if (!listed.ok()) return answer(listed.error());
            if (!listed.value().entries.empty() || !listed.value().leftOut.empty()) return nameWhatItHolds(listed.value());
            switch (folder.address.storage) {
                case Storage::Device:
                case Storage::Dropbox: return self->removeEmptiedDropboxFolder(folder, answer);
                case Storage::SkyDrive:
                    // Refused because something came into it after the read: named by what it holds now.
                    return self->removeEmptySkyDriveFolder(folder, [self, folder, answer, nameWhatItHolds](Result<std::string> removed) {
                        // Only a refusal because of a change is worth a second listing; success
                        // and other errors are passed straight on.
                        if (removed.ok() || (!isGoneOrChanged(removed.error()) && !isChangedSinceListed(removed.error())))
                            return answer(removed);
                        self->listWithLeftOut(placeOf(folder), [answer, removed, nameWhatItHolds](Result<Listing> now) {
                            // With nothing found to name, or no listing to read, the first refusal
                            // stands and the folder itself is judged by it.
                            if (!now.ok() || (now.value().entries.empty() && now.value().leftOut.empty())) return answer(removed);
                            nameWhatItHolds(now.value());
                        });
                    });
                case Storage::GoogleDrive: return self->removeDriveItem(folder, answer, how);
            }
        });
    }, [answer](Error error) { answer(std::move(error)); }, Bound::ToPlace);
}
