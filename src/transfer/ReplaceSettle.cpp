#include "transfer/ReplaceSettle.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/NameFolding.h"

using platform::foundation::Result;
using platform::foundation::Status;
using Entry = StorageRequests::Entry;

namespace {

std::optional<Entry> findEntry(const std::vector<Entry>& entries, const std::function<bool(const Entry&)>& matches) {
    const auto found = std::find_if(entries.begin(), entries.end(), matches);
    if (found == entries.end()) return std::nullopt;
    return *found;
}

// Dropbox and SkyDrive tell names apart without regard to case: "Shared" there takes "shared"'s place.
bool sameName(Storage storage, const std::string& a, const std::string& b) {
    if (storage == Storage::Device || storage == Storage::GoogleDrive) return a == b;
    return platform::foundation::foldedName(a) == platform::foundation::foldedName(b);
}

}  // namespace

ReplaceSettle::Way ReplaceSettle::wayAfterStop(const ReplaceRecord& record) {
    if (record.step == ReplaceRecord::Step::Complete) return Way::Finish;
    // An item that came in whole in one step is finished when it is there: the moved source it may
    // be is the only copy, and a copy that arrived is what the person asked for.
    if (record.style == ReplaceRecord::Style::InPlace && record.step == ReplaceRecord::Step::Building) return Way::Finish;
    return Way::PutBack;
}

void ReplaceSettle::run(const ReplaceRecord& record, Way way, Done done, Record keep, CloudSignIns signIns) {
    std::shared_ptr<ReplaceSettle>(new ReplaceSettle(record, way, std::move(done), keep, std::move(signIns)))->start();
}

ReplaceSettle::ReplaceSettle(ReplaceRecord record, Way way, Done done, Record keep, CloudSignIns signIns)
    : m_record(std::move(record)),
      m_way(way),
      m_done(std::move(done)),
      m_keep(keep),
      m_requests(StorageRequests::create(std::move(signIns))) {
    m_outcome.way = way;
}

void ReplaceSettle::start() {
    const FolderAddress folder{m_record.storage, m_record.folder};
    m_requests->list(folder, [self = shared_from_this()](Result<std::vector<Entry>> listed) {
        if (!listed.ok()) {
            self->m_outcome.notes.push_back("its folder could not be read: " + listed.error().message);
            return self->end();
        }
        self->listed(listed.value());
    });
}

void ReplaceSettle::listed(const std::vector<Entry>& entries) {
    if (m_way == Way::Finish) {
        finish(entries);
    } else {
        putBack(entries);
    }
    m_outcome.changedAnything = !m_steps.empty();
    runSteps();
}

bool ReplaceSettle::isOld(const Entry& entry) const {
    const ReplaceRecord& r = m_record;
    if (entry.isFolder != r.oldIsFolder) return false;
    if (!r.oldId.empty() && entry.id != r.oldId) return false;
    return r.oldInode == 0 || !entry.device || static_cast<std::uint64_t>(entry.device->inode) == r.oldInode;
}

void ReplaceSettle::arrive(const std::vector<Entry>& entries) {
    const ReplaceRecord& r = m_record;
    const auto arriving = findEntry(entries, [&](const Entry& e) {
        return e.name == r.arrivingName() && (r.arrivingId.empty() || e.id.empty() || e.id == r.arrivingId);
    });
    // Never made, or already under its name.
    if (!arriving) return;
    const Entry arrivingEntry = *arriving;
    if (findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, r.name); })) {
        // What took the name meanwhile is not the person's to lose, and a copy under a name they never
        // chose is not what they asked for: the new one goes, and its source, never removed before the
        // new one stands under its name, still holds all of it.
        m_outcome.way = Way::PutBack;
        m_outcome.nameTaken = true;
        m_steps.push_back([this, arrivingEntry](Next next) {
            removeItem(arrivingEntry, "the new one could not be removed", std::move(next));
        });
        return;
    }
    m_steps.push_back([this, arrivingEntry](Next next) {
        renameItem(arrivingEntry, m_record.name, "the new one could not take its name", std::move(next));
    });
}

void ReplaceSettle::finish(std::vector<Entry> entries) {
    const ReplaceRecord& r = m_record;
    if (!r.hasOld) return arrive(entries);
    const auto aside = findEntry(entries, [&](const Entry& e) { return e.name == r.asideName() && isOld(e); });
    const auto arriving = findEntry(entries, [&](const Entry& e) {
        return e.name == r.arrivingName() && (r.arrivingId.empty() || e.id.empty() || e.id == r.arrivingId);
    });
    const auto underName = findEntry(entries, [&](const Entry& e) { return e.name == r.name; });
    const auto oldUnderName = findEntry(entries, [&](const Entry& e) { return e.name == r.name && isOld(e); });
    if (arriving) {
        if (!aside && !oldUnderName) {
            // The item listed is gone from the folder, moved away or replaced by another: it is not
            // the one the person agreed to replace, so nothing takes its place and nothing is removed.
            m_outcome.way = Way::PutBack;
            m_outcome.changedSinceListed = true;
            const Entry arrivingEntry = *arriving;
            m_steps.push_back([this, arrivingEntry](Next next) {
                removeItem(arrivingEntry, "the new one could not be removed", std::move(next));
            });
            return;
        }
        std::optional<Entry> old = aside;
        if (!old) {
            const Entry oldEntry = *oldUnderName;
            m_steps.push_back([this, oldEntry](Next next) {
                renameItem(oldEntry, m_record.asideName(), "the old one could not be set aside", std::move(next));
            });
            old = oldEntry;
            old->name = r.asideName();
        }
        const Entry arrivingEntry = *arriving;
        m_steps.push_back([this, arrivingEntry](Next next) {
            renameItem(arrivingEntry, m_record.name, "the new one could not take its place", std::move(next));
        });
        // Read again: a rename may give the item a new version (SkyDrive's eTag), by which it is removed.
        m_steps.push_back([this](Next next) { removeAside("the old one could not be removed", std::move(next)); });
        return;
    }
    if (!aside) return;
    const Entry asideEntry = *aside;
    // With nothing under the name, no new item ever came in: the old one takes its name back.
    if (!underName) {
        m_outcome.way = Way::PutBack;
        m_steps.push_back([this, asideEntry](Next next) {
            renameItem(asideEntry, m_record.name, "the old one could not be put back", std::move(next));
        });
        return;
    }
    m_steps.push_back([this, asideEntry](Next next) { removeItem(asideEntry, "the old one could not be removed", std::move(next)); });
}

void ReplaceSettle::putBack(std::vector<Entry> entries) {
    const ReplaceRecord& r = m_record;
    const auto aside = findEntry(entries, [&](const Entry& e) { return e.name == r.asideName() && isOld(e); });
    // With the old item aside, what stands under the name is the new one this replace put there.
    const bool knowsOld = !r.oldId.empty() || r.oldInode != 0;
    const auto newUnderName = findEntry(entries, [&](const Entry& e) {
        return e.name == r.name && (!knowsOld || !isOld(e));
    });
    for (const Entry& arriving : entries) {
        if (arriving.name != r.arrivingName() || !(r.arrivingId.empty() || arriving.id.empty() || arriving.id == r.arrivingId))
            continue;
        m_steps.push_back([this, arriving](Next next) {
            removeItem(arriving, "the new one could not be removed", std::move(next));
        });
    }
    const bool arrivingHere = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == r.arrivingId; });
    if (r.storage == Storage::Dropbox && !r.arrivingId.empty() && !arrivingHere)
        m_steps.push_back([this](Next next) { removeArrivingElsewhere(std::move(next)); });
    if (!aside) return;
    const Entry asideEntry = *aside;
    if (newUnderName) {
        if (r.move && r.style == ReplaceRecord::Style::InPlace) {
            // The new item is the person's moved source, now in its only place: the replace is finished instead.
            m_outcome.way = Way::Finish;
            m_steps.push_back([this, asideEntry](Next next) { removeItem(asideEntry, "the old one could not be removed", std::move(next)); });
            return;
        }
        const Entry newEntry = *newUnderName;
        m_steps.push_back([this, newEntry](Next next) { removeItem(newEntry, "the new one could not be removed", std::move(next)); });
    }
    m_steps.push_back([this, asideEntry](Next next) {
        renameItem(asideEntry, m_record.name, "the old one could not be put back", std::move(next));
    });
}

void ReplaceSettle::removeArrivingElsewhere(Next then) {
    m_requests->removeDropboxItemById(m_record.arrivingId, m_record.arrivingName(), [self = shared_from_this(), then = std::move(then)](
                                                                                        Status removed) {
        // Gone already, or renamed by someone, whose it is now.
        if (removed.ok() || StorageRequests::isGone(removed.error()) || StorageRequests::isChangedSinceListed(removed.error()))
            return then();
        platform::foundation::log("replace settle: " + removed.error().message);
        self->m_outcome.notes.push_back("the new one, hidden as \"" + self->m_record.arrivingName() +
                                        "\" where its folder was moved, could not be removed: " + removed.error().message);
        self->end();
    });
}

void ReplaceSettle::removeAside(const std::string& note, Next then) {
    m_requests->list(FolderAddress{m_record.storage, m_record.folder}, [self = shared_from_this(), note, then = std::move(then)](
                                                                        Result<std::vector<Entry>> listed) {
        if (!listed.ok()) {
            self->m_outcome.notes.push_back(note + ": " + listed.error().message);
            return self->end();
        }
        const auto aside = findEntry(listed.value(), [&](const Entry& e) { return e.name == self->m_record.asideName() && self->isOld(e); });
        if (!aside) return then();
        self->removeItem(*aside, note, then);
    });
}

void ReplaceSettle::renameItem(const Entry& entry, const std::string& newName, const std::string& note, Next then) {
    m_requests->rename(StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry), newName,
                       [self = shared_from_this(), note, then = std::move(then)](Result<std::string> renamed) {
                           if (!renamed.ok()) {
                               platform::foundation::log("replace settle: " + renamed.error().message);
                               self->m_outcome.notes.push_back(note + ": " + renamed.error().message);
                               return self->end();
                           }
                           then();
                       });
}

void ReplaceSettle::removeItem(const Entry& entry, const std::string& note, Next then) {
    // What a replace removes on Google Drive goes to the trash, as a person's own delete there would.
    m_requests->remove(StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry),
                       [self = shared_from_this(), note, then = std::move(then)](Status removed) {
        if (!removed.ok()) {
            platform::foundation::log("replace settle: " + removed.error().message);
            self->m_outcome.notes.push_back(note + ": " + removed.error().message);
            return self->end();
        }
        then();
    }, StorageRequests::Removal::ToTrash);
}

void ReplaceSettle::runSteps() {
    if (m_nextStep >= m_steps.size()) {
        m_outcome.settled = true;
        return end();
    }
    auto step = m_steps[m_nextStep++];
    step([self = shared_from_this()] { self->runSteps(); });
}

void ReplaceSettle::end() {
    // A step that failed leaves the record, so the next start tries again from what it finds then.
    if (m_outcome.settled && m_keep == Record::ForgetWhenSettled) ReplaceJournal::forget(m_record.tag);
    m_steps.clear();
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done) done(m_outcome);
}
