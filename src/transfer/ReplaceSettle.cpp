#include "transfer/ReplaceSettle.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "actions/FailureCause.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NameFolding.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/PathSafety.h"
#include "platform/net/ContentDigest.h"
#include "platform/net/HttpTransport.h"
#include "services/SyncPlan.h"
#include "state/KeptOldName.h"
#include "platform/clouds/gdrive/GDriveFile.h"
#include "state/CloudAccess.h"
#include "state/RemovalGate.h"
#include "state/ScratchFolder.h"
#include "state/WrittenLog.h"

using platform::foundation::Result;
using platform::foundation::Status;
using Entry = StorageRequests::Entry;
using platform::foundation::DeviceItemState;

namespace {

// How many numbered names a new item kept for what another device saved in it is offered.
constexpr int kNamesTried = 100;

// The device folder a device replace's record names.
std::filesystem::path deviceFolderOf(const ReplaceRecord& record) {
    const auto documents = platform::foundation::AppHome::current().documents();
    return record.folder.empty() ? documents : documents / record.folder;
}

std::optional<Entry> findEntry(const std::vector<Entry>& entries, const std::function<bool(const Entry&)>& matches) {
    const auto found = std::find_if(entries.begin(), entries.end(), matches);
    if (found == entries.end()) return std::nullopt;
    return *found;
}

// Whether `file` holds the content the service's checksum `contentHash` names, as `storage` computes it.
bool sameContent(Storage storage, const std::filesystem::path& file, const std::string& contentHash) {
    if (contentHash.empty() || storage == Storage::Device) return false;
    using Kind = platform::net::ContentDigest::Kind;
    const auto digest = platform::net::ContentDigest::ofFile(storage == Storage::Dropbox    ? Kind::DropboxContentHash
                                                             : storage == Storage::SkyDrive ? Kind::QuickXorHash
                                                                                            : Kind::Md5,
                                                             file);
    return digest && digest->matches(contentHash);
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

std::shared_ptr<ReplaceSettle> ReplaceSettle::run(const ReplaceRecord& record, Way way, Done done, Record keep,
                                                  CloudSignIns signIns) {
    auto settle = std::shared_ptr<ReplaceSettle>(new ReplaceSettle(record, way, std::move(done), keep, std::move(signIns)));
    settle->start();
    return settle;
}

void ReplaceSettle::recordAsideVersion(const std::shared_ptr<StorageRequests>& requests, ReplaceRecord record,
                                       std::function<void(Result<ReplaceRecord>)> done) {
    if (record.storage != Storage::SkyDrive) return done(record);
    requests->list(FolderAddress{record.storage, record.folder}, [record, done](Result<std::vector<Entry>> listed) mutable {
        if (!listed.ok()) return done(listed.error());
        const auto aside = findEntry(listed.value(), [&](const Entry& e) {
            return e.name == record.asideName() && record.old && !record.old->id.empty() && e.id == record.old->id;
        });
        if (!aside) return done(platform::foundation::Error{"ReplaceSettle", 0, "the old one was not found where it was set aside"});
        record.asideRevision = aside->revision;
        if (auto recorded = ReplaceJournal::record(record); !recorded.ok()) return done(recorded.error());
        done(record);
    });
}

ReplaceSettle::ReplaceSettle(ReplaceRecord record, Way way, Done done, Record keep, CloudSignIns signIns)
    : m_record(std::move(record)),
      m_way(way),
      m_done(std::move(done)),
      m_keep(keep),
      m_outcome{.way = way, .record = m_record},
      m_requests(StorageRequests::create(std::move(signIns))) {}

void ReplaceSettle::start() {
    m_requests->whenWaiting([weak = weak_from_this()](Storage storage, const platform::net::RetryWait& wait) {
        const auto self = weak.lock();
        if (!self) return;
        self->m_waits += wait.length.count() > 0 ? 1 : -1;
        // Through a copy: the owner may stop the settle as it hears.
        if (const auto tell = self->m_waiting) tell(storage, wait);
    });
    readFolder();
}

void ReplaceSettle::readFolder() {
    const FolderAddress folder{m_record.storage, m_record.folder};
    m_requests->list(folder, [self = shared_from_this()](Result<std::vector<Entry>> listed) {
        if (!listed.ok()) {
            self->m_outcome.folderGone = StorageRequests::isGone(listed.error());
            self->m_outcome.notes.push_back("its folder could not be read: " + causeClause(listed.error()));
            return self->end();
        }
        self->listed(listed.value());
    });
}

void ReplaceSettle::listed(const std::vector<Entry>& entries) {
    // What was on its way under the new one's name when an answer was cut off, as the log says now.
    const auto cutOff = WrittenLog::cutOff(m_record.tag);
    const auto sent = cutOff.find("");
    m_sentFile = sent != cutOff.end() ? sent->second : std::nullopt;
    if (m_way == Way::Finish) {
        finish(entries);
    } else {
        putBack(entries);
    }
    // A stop came right after the old item kept took its own name: it is found there.
    if (!m_record.keptAs.empty() && !m_outcome.keptOld) {
        const auto named = findEntry(entries, [&](const Entry& e) { return e.name == m_record.keptAs && isOldItem(e); });
        const bool aside = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.name == m_record.asideName() && isOldItem(e);
        });
        if (named && !aside) {
            m_outcome.keptOld = true;
            m_outcome.keptNewer = m_record.keptNewer;
            m_outcome.changedSinceListed = !m_record.keptNewer;
            m_outcome.keptAs = m_record.keptAs;
            m_namingKept = true;
        }
    }
    // An old item kept beside the name is news to the person even where nothing else was done.
    m_outcome.changedAnything = !m_steps.empty() || m_outcome.keptOld;
    runSteps();
}

bool ReplaceSettle::isOldItem(const Entry& entry) const {
    const ReplaceRecord& r = m_record;
    if (!r.old || entry.isFolder != r.old->isFolder) return false;
    const ReplacedItem& old = *r.old;
    if (r.storage == Storage::Device)
        return old.device && entry.device && entry.device->kind == old.device->kind &&
               entry.device->device == old.device->device && entry.device->inode == old.device->inode;
    return !old.id.empty() && entry.id == old.id;
}

bool ReplaceSettle::isOld(const Entry& entry) const {
    const ReplaceRecord& r = m_record;
    if (!isOldItem(entry)) return false;
    const ReplacedItem& old = *r.old;
    if (r.storage == Storage::Device) return old.device->isSameItem(*entry.device);
    // A SkyDrive rename gives the item a new version but keeps its content's: so it is known aside
    // whether or not the version its setting aside gave it was read.
    return entry.revision == old.revision || (!r.asideRevision.empty() && entry.revision == r.asideRevision) ||
           (!old.contentRevision.empty() && entry.contentRevision == old.contentRevision);
}

bool ReplaceSettle::isArriving(const Entry& entry) const {
    const ReplaceRecord& r = m_record;
    if (r.storage == Storage::Device) return r.arrivingDevice && entry.device && r.arrivingDevice->isSameItem(*entry.device);
    return !r.arrivingId.empty() && entry.id == r.arrivingId;
}

bool ReplaceSettle::isUnansweredArrival(const Entry& entry) const {
    const ReplaceRecord& r = m_record;
    const bool named = !r.arrivingId.empty() || r.arrivingDevice;
    return !named && r.step != ReplaceRecord::Step::Complete && entry.name == r.arrivingName();
}

void ReplaceSettle::arrive(const std::vector<Entry>& entries) {
    const ReplaceRecord& r = m_record;
    const auto arriving = findEntry(entries, [&](const Entry& e) { return e.name == r.arrivingName() && isArriving(e); });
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
            removeOwnItem(arrivingEntry, "the new one could not be removed", std::move(next));
        });
        return;
    }
    m_steps.push_back([this, arrivingEntry](Next next) {
        renameOwnFile(arrivingEntry, m_record.name, "the new one could not take its name", std::move(next));
    });
}

void ReplaceSettle::keepAside() {
    m_outcome.changedSinceListed = true;
    m_outcome.keptOld = true;
}

void ReplaceSettle::nameKept(Next then) {
    m_requests->list(FolderAddress{m_record.storage, m_record.folder}, [self = shared_from_this(), then = std::move(then)](
                                                                        Result<std::vector<Entry>> listed) {
        const ReplaceRecord& r = self->m_record;
        if (!listed.ok()) {
            self->keptUnnamed("its folder could not be read: " + causeClause(listed.error()));
            return then();
        }
        const auto& entries = listed.value();
        // By its identity: under its scratch name, or, on Google Drive, where two items may share a name,
        // under the name beside the new one (a stop came once it had its own name back on its way to the trash).
        const auto sharesTheName = [&](const Entry& old) {
            return old.name == r.name && std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                       return e.name == r.name && e.id != old.id;
                   });
        };
        const auto kept = findEntry(entries, [&](const Entry& e) {
            return self->isOldItem(e) && (e.name == r.asideName() || sharesTheName(e));
        });
        if (!kept) {
            // Moved or renamed by someone meanwhile: it is where they put it, which the person is told
            // while it is still in the folder; nothing of the replace is left.
            if (const auto elsewhere = findEntry(entries, [&](const Entry& e) { return self->isOldItem(e); }))
                self->m_outcome.keptAs = elsewhere->name;
            return then();
        }
        std::string name;
        for (int number = 1; name.empty(); ++number) {
            const std::string candidate = keptOldName(r.name, r.old->isFolder, number);
            if (!findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, candidate); })) name = candidate;
        }
        // Recorded first: a stop right after the rename still finds it under that name.
        self->m_record.keptAs = name;
        self->m_record.keptNewer = self->m_outcome.keptNewer;
        if (!ReplaceJournal::record(self->m_record).ok()) {
            self->keptUnnamed("its record could not be written");
            return then();
        }
        // Bound to the item as just listed: one saved over or taken away since stays as it is.
        self->m_requests->rename(StorageRequests::listedItem(FolderAddress{r.storage, r.folder}, *kept), name,
                                 [self, name, then](Result<std::string> renamed) {
                                     if (!renamed.ok()) {
                                         platform::foundation::log("replace settle: " + renamed.error().message);
                                         self->keptUnnamed(causeClause(renamed.error()));
                                         return then();
                                     }
                                     self->m_outcome.keptAs = name;
                                     then();
                                 });
    });
}

void ReplaceSettle::keptUnnamed(std::string why) {
    // A refusal names the item as the request knew it: under the scratch name, which is never shown.
    const std::string scratch = m_record.asideName();
    for (auto at = why.find(scratch); at != std::string::npos; at = why.find(scratch, at + m_record.name.size()))
        why.replace(at, scratch.size(), m_record.name);
    m_outcome.keptUnnamedBecause = why;
    m_keptUnderScratch = true;
}

void ReplaceSettle::returnChangedAside(const std::vector<Entry>& entries) {
    const ReplaceRecord& r = m_record;
    const auto changed = findEntry(entries, [&](const Entry& e) { return e.name == r.asideName() && isOldItem(e) && !isOld(e); });
    if (!changed) return;
    m_outcome.way = Way::PutBack;
    // On SkyDrive, where the listing gave no content version, a stop between the setting aside and the
    // reading of its version leaves the replace's own rename unexplained: the item is only ever given
    // its name back, so nothing is lost either way.
    m_outcome.changedSinceListed = !(r.storage == Storage::SkyDrive && r.asideRevision.empty() && r.old->contentRevision.empty());
    if (findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, r.name); })) return keepAside();
    const Entry changedEntry = *changed;
    m_steps.push_back([this, changedEntry](Next next) {
        renameItem(changedEntry, m_record.name, "the old one could not be put back", std::move(next));
    });
}

void ReplaceSettle::finish(std::vector<Entry> entries) {
    const ReplaceRecord& r = m_record;
    if (!r.old) return arrive(entries);
    const auto aside = findEntry(entries, [&](const Entry& e) { return e.name == r.asideName() && isOld(e); });
    const auto arriving = findEntry(entries, [&](const Entry& e) { return e.name == r.arrivingName() && isArriving(e); });
    const auto underName = findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, r.name); });
    const bool oldUnderName = underName && isOld(*underName);
    if (arriving) {
        const Entry arrivingEntry = *arriving;
        const bool nameTaken = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return sameName(r.storage, e.name, r.name) && !isOldItem(e) && !isArriving(e);
        });
        if (aside && nameTaken) {
            // Another item took the name while the old one stood aside: it is not the replace's to
            // remove, and a new one under a name the person never chose is not what they asked for. The
            // new one goes, as an arrival's does (its source, never removed before it stands under its
            // name, still holds all of it), and the old one keeps a free name of its own beside the name.
            m_outcome.way = Way::PutBack;
            m_outcome.nameTaken = true;
            m_steps.push_back([this, arrivingEntry](Next next) {
                removeOwnItem(arrivingEntry, "the new one could not be removed", std::move(next));
            });
            return keepAside();
        }
        if (!aside && !oldUnderName) {
            // The item listed is saved over, gone from the folder, moved away or replaced by another:
            // it is not the one the person agreed to replace, so nothing takes its place and nothing
            // of it is removed; one saved over under its scratch name takes its name back.
            m_outcome.way = Way::PutBack;
            m_outcome.changedSinceListed = true;
            m_steps.push_back([this, arrivingEntry](Next next) {
                removeOwnItem(arrivingEntry, "the new one could not be removed", std::move(next));
            });
            returnChangedAside(entries);
            return;
        }
        if (!aside) {
            const Entry oldEntry = *underName;
            m_steps.push_back([this, oldEntry](Next next) { setAside(oldEntry, std::move(next)); });
        }
        m_steps.push_back([this, arrivingEntry](Next next) {
            renameOwnFile(arrivingEntry, m_record.name, "the new one could not take its place", std::move(next));
        });
        // Read again, as it stands aside now.
        m_steps.push_back([this](Next next) { removeAside("the old one could not be removed", std::move(next)); });
        return;
    }
    if (!aside) {
        // Stopped on Google Drive while the old one, given its own name back, was on its way to the trash.
        const auto oldBeside = findEntry(entries, [&](const Entry& e) { return e.name == r.name && isOld(e); });
        const bool newUnderName = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == r.name && isArriving(e); });
        if (oldBeside && newUnderName) {
            const Entry oldEntry = *oldBeside;
            m_steps.push_back([this, oldEntry](Next next) { removeOld(oldEntry, "the old one could not be removed", std::move(next)); });
            return;
        }
        return returnChangedAside(entries);
    }
    const Entry asideEntry = *aside;
    // With nothing under the name, no new item ever came in: the old one takes its name back.
    if (!underName) {
        m_outcome.way = Way::PutBack;
        m_steps.push_back([this, asideEntry](Next next) {
            renameItem(asideEntry, m_record.name, "the old one could not be put back", std::move(next));
        });
        return;
    }
    // Another item took the name, not the new one as the storage answered for it: neither is ours to remove.
    if (!isArriving(*underName)) {
        m_outcome.way = Way::PutBack;
        return keepAside();
    }
    m_steps.push_back([this](Next next) { removeAside("the old one could not be removed", std::move(next)); });
}

void ReplaceSettle::putBack(std::vector<Entry> entries) {
    const ReplaceRecord& r = m_record;
    const auto aside = findEntry(entries, [&](const Entry& e) { return e.name == r.asideName() && isOld(e); });
    const auto underName = findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, r.name); });
    for (const Entry& arriving : entries) {
        if (arriving.name != r.arrivingName() || !(isArriving(arriving) || isUnansweredArrival(arriving))) continue;
        m_steps.push_back([this, arriving](Next next) {
            removeOwnItem(arriving, "the new one could not be removed", std::move(next));
        });
    }
    const bool arrivingHere = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return isArriving(e); });
    if (r.storage == Storage::Dropbox && !r.arrivingId.empty() && !arrivingHere)
        m_steps.push_back([this](Next next) { removeArrivingElsewhere(std::move(next)); });
    if (!aside) return returnChangedAside(entries);
    const Entry asideEntry = *aside;
    if (underName) {
        // What stands under the name is not the new one as the storage answered for it: it came from
        // someone else, and stays, and so does the old one beside it.
        if (!isArriving(*underName)) return keepAside();
        if (r.move && r.style == ReplaceRecord::Style::InPlace) {
            // The new item is the person's moved source, now in its only place: the replace is finished instead.
            m_outcome.way = Way::Finish;
            m_steps.push_back([this](Next next) { removeAside("the old one could not be removed", std::move(next)); });
            return;
        }
        const Entry newEntry = *underName;
        m_steps.push_back([this, newEntry](Next next) { removeOwnItem(newEntry, "the new one could not be removed", std::move(next)); });
    }
    m_steps.push_back([this, asideEntry](Next next) {
        renameItem(asideEntry, m_record.name, "the old one could not be put back", std::move(next));
    });
}

void ReplaceSettle::setAside(const Entry& entry, Next then) {
    auto recordVersion = [self = shared_from_this(), then] {
        recordAsideVersion(self->m_requests, self->m_record, [self, then](Result<ReplaceRecord> recorded) {
            if (!recorded.ok()) {
                self->m_outcome.notes.push_back("the old one could not be read where it was set aside: " + causeClause(recorded.error()));
                return self->end();
            }
            self->m_record = recorded.value();
            then();
        });
    };
    const std::string note = "the old one could not be set aside";
    m_requests->rename(StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry), m_record.asideName(),
                       [self = shared_from_this(), note, recordVersion](Result<std::string> renamed) {
                           if (renamed.ok()) return recordVersion();
                           // Another device saved into it, or over it, since it was read: no step decided
                           // on that reading is taken.
                           if (StorageRequests::isChangedSinceListed(renamed.error()) && !self->m_readAgain) {
                               self->m_readAgain = true;
                               self->m_steps.clear();
                               self->m_nextStep = 0;
                               return self->readFolder();
                           }
                           platform::foundation::log("replace settle: " + renamed.error().message);
                           self->m_outcome.notes.push_back(note + ": " + causeClause(renamed.error()));
                           self->end();
                       });
}

void ReplaceSettle::removeArrivingElsewhere(Next then) {
    m_requests->removeDropboxItemById(m_record.arrivingId, m_record.arrivingName(), [self = shared_from_this(), then = std::move(then)](
                                                                                        Status removed) {
        // Gone already, or renamed by someone, whose it is now.
        if (removed.ok() || StorageRequests::isGone(removed.error()) || StorageRequests::isChangedSinceListed(removed.error()))
            return then();
        platform::foundation::log("replace settle: " + self->m_record.arrivingName() + " not removed: " + removed.error().message);
        // Its hidden name is the program's own, which the person never sees in a listing: the log has it.
        self->m_outcome.notes.push_back("the new one, kept hidden in the folder it was moved to, could not be removed: " +
                                        causeClause(removed.error()));
        self->end();
    });
}

void ReplaceSettle::removeAside(const std::string& note, Next then) {
    m_requests->list(FolderAddress{m_record.storage, m_record.folder}, [self = shared_from_this(), note, then = std::move(then)](
                                                                        Result<std::vector<Entry>> listed) {
        if (!listed.ok()) {
            self->m_outcome.notes.push_back(note + ": " + causeClause(listed.error()));
            return self->end();
        }
        const ReplaceRecord& r = self->m_record;
        const auto aside = findEntry(listed.value(), [&](const Entry& e) { return e.name == r.asideName() && self->isOld(e); });
        if (!aside) {
            // Saved over under its scratch name since it was set aside: it stays, and the person hears where.
            if (findEntry(listed.value(), [&](const Entry& e) { return e.name == r.asideName() && self->isOldItem(e); }))
                self->keepAside();
            return then();
        }
        if (r.storage != Storage::GoogleDrive) return self->removeOld(*aside, note, then);
        // It reaches the person's trash under its own name (Google Drive lets two items share one),
        // renamed and trashed each only while it is still the version listed; one that holds something
        // newer than the listing takes its scratch name back, and stays there.
        Entry named = *aside;
        named.name = r.name;
        self->renameItem(*aside, r.name, note, [self, named, note, then] {
            self->removeOld(named, note, then, [self, named, note, then] {
                self->renameItem(named, self->m_record.asideName(), note, then);
            });
        });
    });
}

void ReplaceSettle::renameItem(const Entry& entry, const std::string& newName, const std::string& note, Next then) {
    m_requests->rename(StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry), newName,
                       [self = shared_from_this(), note, then = std::move(then)](Result<std::string> renamed) {
                           if (!renamed.ok()) {
                               platform::foundation::log("replace settle: " + renamed.error().message);
                               self->m_outcome.notes.push_back(note + ": " + causeClause(renamed.error()));
                               return self->end();
                           }
                           then();
                       });
}

void ReplaceSettle::removeOwnItem(const Entry& entry, const std::string& note, Next then) {
    if (m_record.storage == Storage::Device) return removeWrittenOnDevice(entry, note, std::move(then));
    if (m_record.storage == Storage::Dropbox && entry.isFolder && m_record.arrivingFiles) {
        // Its identity as just read; no listing time of the person's is compared.
        const ListedItem own = StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry);
        return m_requests->removeWrittenDropboxFolder(own, *m_record.arrivingFiles, [self = shared_from_this(), note, then](Status removed) {
            if (removed.ok()) return then();
            if (StorageRequests::isChangedSinceListed(removed.error())) {
                // Another device saved into the new folder: it stays under the name with that, and
                // nothing more is done but keep the old one beside it under a name of its own.
                self->m_outcome.newKeptBecause = removed.error().message;
                self->m_steps.resize(self->m_nextStep);
                self->keepAside();
                return then();
            }
            platform::foundation::log("replace settle: " + removed.error().message);
            self->m_outcome.notes.push_back(note + ": " + causeClause(removed.error()));
            self->end();
        });
    }
    if (entry.isFolder && m_record.style == ReplaceRecord::Style::Scratch) return removeWrittenInCloud(entry, note, std::move(then));
    removeWrittenItem(entry, note, std::move(then));
}

void ReplaceSettle::removeWrittenItem(const Entry& entry, const std::string& note, Next then) {
    const bool byPath = m_record.storage == Storage::Dropbox;
    const FileAddress top{m_record.storage, m_record.folder, entry.name, byPath ? std::string() : entry.id, {}};
    if (const auto written = WrittenLog::recordedItem(m_record.tag, top, entry.id))
        return removeAsWritten(entry, *written, note, std::move(then));
    const RemovalOutcome notWritten{{{entry.name, RemovalOutcome::Why::NotWritten}}, std::nullopt};
    // No answer named it: it is what was sent there only while it holds what was sent.
    if (entry.isFolder || !m_sentFile) return keepWhatOthersSavedInCloud(entry, notWritten, std::move(then));
    readSentFile(*m_sentFile, [self = shared_from_this(), entry, note, then = std::move(then), notWritten](
                                  const std::filesystem::path& sent) {
        if (sent.empty()) {
            self->m_outcome.notes.push_back(note + ": what was sent to it could not be read again");
            return self->end();
        }
        if (!sameContent(self->m_record.storage, sent, entry.contentHash)) return self->keepWhatOthersSavedInCloud(entry, notWritten, then);
        if (auto recorded = WrittenLog::wroteInCloud(self->m_record.tag, "", false, entry.id, entry.revision); !recorded.ok()) {
            self->m_outcome.notes.push_back(note + ": " + causeClause(recorded.error()));
            return self->end();
        }
        self->removeWrittenItem(entry, note, then);
    });
}

void ReplaceSettle::renameOwnFile(const Entry& entry, const std::string& newName, const std::string& note, Next then) {
    // A SkyDrive rename gives the file a new version: the record of what was written takes it while the
    // content is still the one written (its content version outlives the rename), so the file goes
    // by that record should the replace be put back after all.
    const bool newVersion = m_record.storage == Storage::SkyDrive && !entry.isFolder && !entry.contentRevision.empty();
    const auto written = newVersion ? WrittenLog::recordedItem(m_record.tag, FileAddress{m_record.storage, m_record.folder, entry.name, entry.id, {}}, entry.id)
                                    : std::nullopt;
    if (!written || written->entries().front().version != entry.revision) return renameItem(entry, newName, note, std::move(then));
    renameItem(entry, newName, note, [self = shared_from_this(), entry, then = std::move(then)] {
        self->m_requests->list(FolderAddress{self->m_record.storage, self->m_record.folder}, [self, entry, then](
                                                                                            Result<std::vector<Entry>> listed) {
            const auto now = listed.ok() ? findEntry(listed.value(), [&](const Entry& e) { return e.id == entry.id; }) : std::nullopt;
            // Unread, or saved over since: the record keeps the version written, and a removal by it
            // leaves the file and names it.
            if (now && now->contentRevision == entry.contentRevision)
                (void)WrittenLog::wroteInCloud(self->m_record.tag, "", false, now->id, now->revision);
            then();
        });
    });
}

void ReplaceSettle::removeWrittenInCloud(const Entry& entry, const std::string& note, Next then) {
    auto cutOff = std::make_shared<CutOff>();
    for (const auto& [path, from] : WrittenLog::cutOff(m_record.tag))
        if (!path.empty()) cutOff->emplace_back(path, from);
    // A folder before what it holds.
    std::stable_sort(cutOff->begin(), cutOff->end(), [](const auto& a, const auto& b) {
        return std::count(a.first.begin(), a.first.end(), '/') < std::count(b.first.begin(), b.first.end(), '/');
    });
    adoptCutOff(entry, cutOff, 0, [self = shared_from_this(), entry, note, then = std::move(then)] {
        self->removeRecorded(entry, note, then);
    });
}

void ReplaceSettle::adoptCutOff(const Entry& top, const std::shared_ptr<CutOff>& cutOff, std::size_t index, Next then) {
    if (index >= cutOff->size()) return then();
    const std::string path = (*cutOff)[index].first;
    const std::optional<FileAddress> from = (*cutOff)[index].second;
    const auto slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    FolderAddress folder{m_record.storage, {}};
    if (m_record.storage == Storage::Dropbox) {
        const std::string item = m_record.folder.empty() ? top.name : m_record.folder + "/" + top.name;
        folder.folder = parent.empty() ? item : item + "/" + parent;
    } else if (parent.empty()) {
        folder.folder = top.id;
    } else {
        const WrittenRecord written = WrittenLog::recorded(m_record.tag, FileAddress{m_record.storage, m_record.folder, top.name, top.id, {}});
        for (const auto& e : written.entries())
            if (e.path == parent && e.isFolder) folder.folder = e.id;
        // Its folder is not known as the program's: nor is what it holds.
        if (folder.folder.empty()) return adoptCutOff(top, cutOff, index + 1, std::move(then));
    }
    m_requests->list(folder, [self = shared_from_this(), top, cutOff, index, then = std::move(then), path, from, leaf](
                                 Result<std::vector<Entry>> listed) {
        std::vector<Entry> found;
        for (const Entry& e : listed.ok() ? listed.value() : std::vector<Entry>{})
            if (e.name == leaf && e.isFolder == !from.has_value()) found.push_back(e);
        const auto next = [self, top, cutOff, index, then] { self->adoptCutOff(top, cutOff, index + 1, then); };
        if (found.empty()) return next();
        // A folder it was making goes only once empty.
        if (!from) {
            (void)WrittenLog::wroteInCloud(self->m_record.tag, path, true, found.front().id, "");
            return next();
        }
        // A file only while its content is the sent file's.
        self->readSentFile(*from, [self, found, path, next](const std::filesystem::path& sent) {
            for (const Entry& e : found) {
                if (!sameContent(self->m_record.storage, sent, e.contentHash)) continue;
                (void)WrittenLog::wroteInCloud(self->m_record.tag, path, false, e.id, e.revision);
                break;
            }
            next();
        });
    });
}

void ReplaceSettle::readSentFile(const FileAddress& from, std::function<void(const std::filesystem::path&)> read) {
    if (from.storage == Storage::Device) {
        const std::filesystem::path documents = platform::foundation::AppHome::current().documents();
        const std::filesystem::path file = (documents / from.folder / from.name).lexically_normal();
        return read(platform::foundation::isPathInside(documents, file) ? file : std::filesystem::path());
    }
    auto scratch = ScratchFolder::create();
    if (!scratch.ok()) return read({});
    const std::filesystem::path into = scratch.value()->path() / "sent";
    // A Google Drive file's content address is the service's of now: the one of the run stopped may be gone.
    FileAddress source = from;
    if (source.storage == Storage::GoogleDrive)
        source.downloadUrl = platform::clouds::gdrive::GDriveFile::contentAddress(CloudAccess::gdriveEndpoints().apiBase, source.itemId);
    m_requests->fetch(source, into, {}, [scratch = scratch.value(), into, read](Status fetched) {
        read(fetched.ok() ? into : std::filesystem::path());
    });
}

void ReplaceSettle::removeRecorded(const Entry& entry, const std::string& note, Next then) {
    const bool byPath = m_record.storage == Storage::Dropbox;
    const FileAddress top{m_record.storage, m_record.folder, entry.name, byPath ? std::string() : entry.id, {}};
    WrittenRecord written = WrittenLog::recorded(m_record.tag, top);
    const auto& entries = written.entries();
    if (std::none_of(entries.begin(), entries.end(), [](const WrittenRecord::Entry& e) { return e.path.empty(); })) {
        // A stop cut off the answer that made it: the folder bearing this replace's own tag is what it
        // sent, and goes only once nothing is left in it.
        if (auto recorded = WrittenLog::wroteInCloud(m_record.tag, "", true, entry.id, ""); !recorded.ok()) {
            m_outcome.notes.push_back(note + ": " + causeClause(recorded.error()));
            return end();
        }
        written = WrittenLog::recorded(m_record.tag, top);
    }
    removeAsWritten(entry, written, note, std::move(then));
}

void ReplaceSettle::removeAsWritten(const Entry& entry, const WrittenRecord& written, const std::string& note, Next then) {
    m_requests->remove(written, [self = shared_from_this(), entry, note, then = std::move(then)](RemovalOutcome removal) {
        if (removal.failure) {
            platform::foundation::log("replace settle: " + removal.failure->message);
            self->m_outcome.notes.push_back(note + ": " + causeClause(*removal.failure));
            return self->end();
        }
        if (removal.removedAll()) return then();
        self->keepWhatOthersSavedInCloud(entry, removal, then);
    }, StorageRequests::Removal::ToTrash);
}

void ReplaceSettle::keepWhatOthersSavedInCloud(const Entry& entry, const RemovalOutcome& removal, Next then) {
    const FolderAddress folder{m_record.storage, m_record.folder};
    m_requests->list(folder, [self = shared_from_this(), folder, entry, removal, then](Result<std::vector<Entry>> listed) {
        const ReplaceRecord& r = self->m_record;
        // Nothing more of the replace is done: the old one, set aside, is kept beside it under a name of its own.
        self->m_steps.resize(self->m_nextStep);
        const auto keptUnderScratch = [self, then](const std::string& why) {
            self->m_outcome.notes.push_back("what another device saved in the new one could not be given a name of its own: " + why);
            self->m_keptUnderScratch = true;
            then();
        };
        if (!listed.ok()) return keptUnderScratch(causeClause(listed.error()));
        const auto& entries = listed.value();
        if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == r.asideName() && self->isOldItem(e); }))
            self->keepAside();
        const auto now = findEntry(entries, [&](const Entry& e) { return e.id == entry.id && e.name == entry.name; });
        // Moved or renamed by someone meanwhile: it is where they put it, with what it holds.
        if (!now) return then();
        // Under the name already (a service's copy, or the new file that had taken its place).
        if (now->name == r.name) {
            self->m_outcome.newKeptBecause = self->keptInCloudText(entry, r.name, removal);
            self->m_outcome.newKeptAs = r.name;
            return then();
        }
        std::string name;
        for (int number = 1; name.empty() && number <= kNamesTried; ++number) {
            const std::string candidate = numberedName(r.name, number);
            if (!findEntry(entries, [&](const Entry& e) { return sameName(r.storage, e.name, candidate); })) name = candidate;
        }
        if (name.empty()) return keptUnderScratch("every name beside it is taken");
        // Bound to the folder as just listed.
        self->m_requests->rename(StorageRequests::listedItem(folder, *now), name,
                                 [self, entry, removal, name, then, keptUnderScratch](Result<std::string> renamed) {
                                     if (!renamed.ok()) {
                                         platform::foundation::log("replace settle: " + renamed.error().message);
                                         return keptUnderScratch(causeClause(renamed.error()));
                                     }
                                     self->m_outcome.newKeptBecause = self->keptInCloudText(entry, name, removal);
                                     self->m_outcome.newKeptAs = name;
                                     then();
                                 });
    });
}

std::string ReplaceSettle::keptInCloudText(const Entry& entry, const std::string& name, const RemovalOutcome& removal) const {
    if (!entry.isFolder) return newKeptText(name, false, {});
    const std::string& scratchName = entry.name;
    // What stays, named as it stands now: what was on its way when the copy stopped apart from the rest.
    const auto cutOff = WrittenLog::cutOff(m_record.tag);
    RemovalOutcome others;
    RemovalOutcome sending;
    for (RemovalOutcome::Left item : removal.left) {
        const bool below = item.path.starts_with(scratchName + "/");
        const bool wasSent = below && cutOff.contains(item.path.substr(scratchName.size() + 1));
        if (item.path.starts_with(scratchName)) item.path = name + item.path.substr(scratchName.size());
        (wasSent ? sending : others).left.push_back(std::move(item));
    }
    std::string text = others.left.empty() ? std::string() : newKeptText(name, true, others.leftNames());
    if (!sending.left.empty()) text += (text.empty() ? "" : " ") + cutOffKeptText(name, !text.empty(), sending.leftNames());
    return text;
}

void ReplaceSettle::removeWrittenOnDevice(const Entry& entry, const std::string& note, Next then) {
    const FileAddress top{Storage::Device, m_record.folder, entry.name};
    RemovalOutcome removal;
    if (!m_record.unzippedFrom.empty() && entry.device) {
        removal = RemovalGate::remove(ScratchPlan{top, *entry.device, m_record.unzipPlannedFiles, m_record.unzipPlannedFolders});
    } else {
        removal = RemovalGate::remove(WrittenLog::recorded(m_record.tag, top));
    }
    // What the record does not know stands: the item itself, when its record holds nothing of it.
    const bool stands = DeviceItemState::of(deviceFolderOf(m_record) / entry.name).has_value();
    if (stands && removal.left.empty() && !removal.failure) removal.left.push_back({entry.name, RemovalOutcome::Why::NotWritten});
    // Answered on a later turn, as every request of the settle is.
    platform::foundation::RunLoop::main().post([self = shared_from_this(), entry, removal, note, then = std::move(then)] {
        if (removal.failure) {
            platform::foundation::log("replace settle: " + removal.failure->message);
            self->m_outcome.notes.push_back(note + ": " + causeClause(*removal.failure));
            return self->end();
        }
        if (removal.removedAll()) return then();
        self->keepWhatOthersSaved(entry, removal);
        then();
    }, "replace settle device removal");
}

void ReplaceSettle::keepWhatOthersSaved(const Entry& entry, const RemovalOutcome& removal) {
    const auto folder = deviceFolderOf(m_record);
    // Under the name when it is free, else under a numbered name of its own beside it ("Shared 2").
    std::string name = entry.name;
    for (int number = 1; name == entry.name && entry.name != m_record.name && number <= kNamesTried; ++number) {
        const std::string candidate = numberedName(m_record.name, number);
        const int error = platform::foundation::renameIntoFreeName(folder / entry.name, folder / candidate);
        if (error == 0) name = candidate;
        else if (error != EEXIST && error != ENOTEMPTY) break;
    }
    if (name == m_record.arrivingName()) {
        // Left under the scratch name with its record, for the next start to name.
        m_outcome.notes.push_back("what another device saved in the new one could not be given a name of its own");
        m_keptUnderScratch = true;
    }
    // What stays, named as it stands now.
    RemovalOutcome left = removal;
    for (auto& item : left.left)
        if (item.path.starts_with(entry.name)) item.path = name + item.path.substr(entry.name.size());
    m_outcome.newKeptBecause = newKeptText(name, entry.isFolder, left.leftNames());
    if (name != m_record.arrivingName()) m_outcome.newKeptAs = name;
    // Nothing more of the replace is done: the old one, set aside, is kept beside it under a name of its own.
    m_steps.resize(m_nextStep);
    if (m_record.old && DeviceItemState::of(folder / m_record.asideName())) keepAside();
}

void ReplaceSettle::stop() {
    m_stopping = true;
    if (m_waits <= 0 || !m_done) return;
    m_waits = 0;
    m_requests->cancel();
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this()] {
            self->m_outcome.stopped = true;
            self->end();
        },
        "replace settle stopped in a wait");
}

void ReplaceSettle::removeOld(const Entry& entry, const std::string& note, Next then, Next keptNewer) {
    // Bound to the person's listing, whenever this settle reads the folder: a folder holding anything
    // newer than that listing is not theirs to lose.
    ListedItem old = StorageRequests::listedItem(FolderAddress{m_record.storage, m_record.folder}, entry);
    old.listedAt = m_record.old->listedAt();
    m_requests->removeSetAside(old, [self = shared_from_this(), note, then = std::move(then), keptNewer = std::move(keptNewer),
                             folder = entry.isFolder](Status removed) {
        if (removed.ok()) return then();
        if (folder && StorageRequests::isChangedSinceListed(removed.error())) {
            // Another device saved into the old folder after the listing: it stays, with what it holds
            // (on the device only what is newer), and takes a name of its own the person hears.
            self->m_outcome.keptOld = true;
            self->m_outcome.keptNewer = true;
            return keptNewer ? keptNewer() : then();
        }
        platform::foundation::log("replace settle: " + removed.error().message);
        self->m_outcome.notes.push_back(note + ": " + causeClause(removed.error()));
        self->end();
    }, StorageRequests::Removal::ToTrash);
}

void ReplaceSettle::runSteps() {
    // An old item kept takes its own name last, once nothing else of the replace stands beside it.
    if (m_nextStep >= m_steps.size() && m_outcome.keptOld && !m_namingKept) {
        m_namingKept = true;
        m_steps.push_back([this](Next next) { nameKept(std::move(next)); });
    }
    if (m_stopping && m_nextStep < m_steps.size()) {
        m_outcome.stopped = true;
        return end();
    }
    if (m_nextStep >= m_steps.size()) {
        m_outcome.settled = true;
        return end();
    }
    auto step = m_steps[m_nextStep++];
    step([self = shared_from_this()] { self->runSteps(); });
}

void ReplaceSettle::end() {
    // A step that failed leaves the record, so the next start tries again from what it finds then;
    // so does an old item kept that could not take its own name, which only the record tells apart.
    if (m_outcome.settled && m_keep == Record::ForgetWhenSettled && !m_keptUnderScratch) ReplaceJournal::forget(m_record.tag);
    m_steps.clear();
    m_outcome.record = m_record;
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done) done(m_outcome);
}
