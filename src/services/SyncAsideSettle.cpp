#include "services/SyncAsideSettle.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "services/DropboxRecordedRequests.h"
#include "services/SyncAsideTexts.h"
#include "services/SyncPaths.h"
#include "services/SyncPlan.h"
#include "services/SyncStatusStore.h"
#include "state/DeviceFaultText.h"

using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;

namespace {

// Names tried for the folder to go back under: each may be taken meanwhile by another device.
constexpr int kNamesTried = 3;

bool isNotThere(const DBError& error) { return error.hasTag("not_found"); }

// "/Trip/Album" -> "Trip/Album": the folder as the person knows it in their Dropbox.
std::string shownPath(const std::string& dropboxPath) {
    return dropboxPath.starts_with('/') ? dropboxPath.substr(1) : dropboxPath;
}

// A name below the folder aside that the sync never syncs (a leading "." or a replace's scratch name in
// its path): it counts for nothing new, as at its own name.
bool isHiddenBelow(const std::string& keyBelow) {
    for (std::size_t start = 0; start <= keyBelow.size();) {
        const auto end = std::min(keyBelow.find('/', start), keyBelow.size());
        if (sync_paths::isHiddenName(keyBelow.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

namespace {

// Settles its records one after another (two of one pair may go back to names beside each other). Held
// by the settle under way alone: a program that ends meanwhile lets go of both.
struct SettleBatch : std::enable_shared_from_this<SettleBatch> {
    std::vector<SyncAsideRecord> records;
    std::vector<SyncAsideSettle::Outcome> outcomes;
    SyncAsideSettle::Settled settled;
    std::size_t next = 0;

    void settleNext() {
        if (next == records.size()) {
            if (settled) settled(outcomes);
            return;
        }
        SyncAsideSettle::run(records[next++], [batch = shared_from_this()](const SyncAsideSettle::Outcome& outcome) {
            batch->outcomes.push_back(outcome);
            batch->settleNext();
        });
    }
};

}  // namespace

void SyncAsideSettle::settle(std::vector<SyncAsideRecord> records, Settled settled) {
    auto batch = std::make_shared<SettleBatch>();
    batch->records = std::move(records);
    batch->settled = std::move(settled);
    batch->settleNext();
}

void SyncAsideSettle::settleAndTell(std::vector<SyncAsideRecord> records) {
    if (records.empty()) return;
    settle(std::move(records), [](const std::vector<Outcome>& outcomes) {
        const std::string message = told(outcomes);
        if (message.empty()) return;
        std::make_shared<platform::ui::AlertView>("Sync Error", message, std::weak_ptr<platform::ui::AlertViewDelegate>{}, "Ok")
            ->show();
    });
}

void SyncAsideSettle::run(SyncAsideRecord record, Done done) {
    std::shared_ptr<SyncAsideSettle> settle(new SyncAsideSettle(std::move(record), std::move(done)));
    settle->m_kept.keep(settle);
    settle->start();
}

std::string SyncAsideSettle::told(const std::vector<Outcome>& outcomes) {
    std::map<std::string, std::string> elsewhere;
    std::string notSettled;
    for (const auto& outcome : outcomes) {
        if (outcome.way == Outcome::Way::PutBackElsewhere) elsewhere[outcome.shown] = outcome.now;
        if (outcome.way == Outcome::Way::LeftAsIs)
            notSettled += (notSettled.empty() ? "" : "\n") + asideLeftAsItIsText(outcome.shown);
        if (outcome.way == Outcome::Way::NotNow)
            notSettled += (notSettled.empty() ? "" : "\n") + asideNotSettledText(outcome.shown, outcome.why);
    }
    std::string message = elsewhere.empty() ? std::string() : putBackUnderAnotherNameText(elsewhere);
    if (!notSettled.empty()) message += (message.empty() ? "" : "\n\n") + notSettled;
    return message;
}

void SyncAsideSettle::start() {
    m_step = Step::Finding;
    const auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) {
        end(Outcome::Way::NotNow, "Dropbox isn't linked.");
        return;
    }
    if (!m_client) {
        m_client = DBRestClient::create(session);
        m_client->setDelegate(weak_from_this());
    }
    // Known by its id, the folder is found wherever it is now. A record of an earlier version may have
    // none (a stop before the move's answer): whatever stands under the name it was to have aside may be
    // anyone's, and is only looked at.
    if (!m_record.id.empty()) {
        m_client->loadItemMetadataWithId(m_record.id);
        return;
    }
    m_step = Step::FindingWithoutId;
    m_client->loadItemMetadata(m_record.aside);
}

void SyncAsideSettle::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    switch (m_step) {
        case Step::Finding: {
            if (!metadata.isDirectory()) return end(Outcome::Way::NothingLeft);
            const std::string at = sync_paths::keyOf(metadata.path());
            if (at == sync_paths::keyOf(m_record.aside)) return look();
            // A stop came after the folder was put back, before the record went.
            if (!m_record.puttingBackTo.empty() && at == sync_paths::keyOf(m_record.puttingBackTo))
                return end(m_record.puttingBackTo == m_record.original ? Outcome::Way::PutBack : Outcome::Way::PutBackElsewhere);
            // Still under the name it was given aside, in a folder above it moved or renamed meanwhile: it
            // is settled where it is now, and goes back beside itself there.
            if (metadata.path().starts_with('/') &&
                PathString::lastPathComponent(metadata.path()) == PathString::lastPathComponent(m_record.aside)) {
                log("Sync settles " + m_record.original + " at " + sync_paths::parentOf(metadata.path()) + ": a folder above it moved");
                m_record.original = PathString::appendingPathComponent(sync_paths::parentOf(metadata.path()),
                                                                       PathString::lastPathComponent(m_record.original));
                m_record.aside = metadata.path();
                m_record.puttingBackTo.clear();
                return look();
            }
            // Renamed by someone: no longer the sync's to settle.
            log("Sync leaves " + m_record.original + " where it is now: it is no longer aside");
            return end(Outcome::Way::NothingLeft);
        }
        case Step::FindingWithoutId: {
            log("Sync leaves what stands at " + m_record.aside + " as it is: its record does not say which folder went there");
            return end(Outcome::Way::LeftAsIs);
        }
        case Step::Looking: return decide(metadata);
        case Step::Choosing: {
            const std::string name = PathString::lastPathComponent(m_record.original);
            std::set<std::string> taken;
            for (const auto& child : metadata.contents()) taken.insert(sync_paths::keyOf(child.filename()));
            // An entry the listing left out may hold any name: only a name listed free is taken.
            for (const auto& entry : metadata.leftOut()) taken.insert(sync_paths::keyOf(PathString::lastPathComponent(entry.path)));
            if (!taken.contains(sync_paths::keyOf(name))) return putBackAt(m_record.original);
            const WallTime date = m_newest != WallTime{} ? m_newest : RunLoop::main().clock().now();
            const std::string copy = conflictedCopyName(name, date);
            std::string free = copy;
            for (int number = 2; taken.contains(sync_paths::keyOf(free)); ++number) free = numberedName(copy, number);
            return putBackAt(PathString::appendingPathComponent(sync_paths::parentOf(m_record.original), free));
        }
        default: return;
    }
}

void SyncAsideSettle::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    if (m_step == Step::Choosing && isNotThere(error)) {
        // The folder that held it is gone: it goes back to its name, which makes that folder again.
        putBackAt(m_record.original);
        return;
    }
    if (isNotThere(error) && (m_step == Step::Finding || m_step == Step::FindingWithoutId || m_step == Step::Looking)) {
        end(Outcome::Way::NothingLeft);
        return;
    }
    notNow(error);
}

void SyncAsideSettle::look() {
    m_step = Step::Looking;
    m_client->loadTree(m_record.aside);
}

void SyncAsideSettle::decide(const DBMetadata& listing) {
    const std::string asideKey = sync_paths::keyOf(m_record.aside);
    struct Seen {
        std::string path, rev, id;
        bool isFolder, synced;
    };
    std::map<std::string, Seen> below;  // by key below the folder
    std::vector<std::string> fresh;     // keys of what arrived in it, or changed, since it was synced
    for (const DBMetadata& entry : listing.contents()) {
        const std::string key = sync_paths::keyOf(entry.pathLower().empty() ? entry.path() : entry.pathLower());
        if (!sync_paths::isBelow(key, asideKey)) continue;
        const std::string rest = key.substr(asideKey.size() + 1);
        bool synced = false;
        if (entry.isDirectory()) synced = m_record.folders.contains(rest);
        else if (const auto recorded = m_record.files.find(rest); recorded != m_record.files.end()) synced = recorded->second == entry.rev();
        below[rest] = {entry.path(), entry.rev(), entry.id(), entry.isDirectory(), synced};
        if (synced || isHiddenBelow(rest)) continue;
        fresh.push_back(rest);
        m_newest = std::max(m_newest, entry.lastModifiedDate());
    }
    // What the listing left out is there all the same, and may be anything.
    const bool leftOut = !listing.leftOut().empty();
    if (fresh.empty() && !leftOut) {
        log("Sync deletes " + m_record.original + ", left aside by a stopped run: it holds nothing new");
        m_step = Step::Deleting;
        // By the id it was found under: a folder that took its aside name since is not this one.
        dropbox_recorded::deleteFolder(*m_client, dropbox_recorded::ReadFolder(m_record.id));
        return;
    }
    log("Sync puts " + m_record.original + ", left aside by a stopped run, back: it holds items that arrived meanwhile");
    const auto holdsFresh = [&](const std::string& folder) {
        return std::any_of(fresh.begin(), fresh.end(), [&](const std::string& key) { return sync_paths::isBelow(key, folder); });
    };
    std::vector<std::string> cleared;  // folders that go whole
    if (!leftOut) {
        for (const auto& [rest, seen] : below) {
            if (!seen.synced) continue;
            const std::string& at = rest;
            const bool inCleared = std::any_of(cleared.begin(), cleared.end(),
                                               [&](const std::string& folder) { return sync_paths::isBelow(at, folder); });
            if (inCleared || (seen.isFolder && holdsFresh(at))) continue;
            if (seen.isFolder) cleared.push_back(at);
            m_toClear.push_back(seen.isFolder ? Clearing{dropbox_recorded::ReadFolder(seen.id), std::nullopt}
                                              : Clearing{std::nullopt, dropbox_recorded::RecordedFile::of(seen.path, seen.rev)});
        }
    }
    clearNext();
}

void SyncAsideSettle::clearNext() {
    m_step = Step::Clearing;
    if (m_toClear.empty()) {
        choose();
        return;
    }
    const Clearing next = m_toClear.front();
    m_toClear.erase(m_toClear.begin());
    // A file only in the version synced: one saved over since is new, and stays. A folder by the id it was
    // read under.
    if (next.folder) dropbox_recorded::deleteFolder(*m_client, *next.folder);
    else if (next.file) dropbox_recorded::deleteFile(*m_client, *next.file);
    else clearNext();
}

void SyncAsideSettle::choose() {
    if (++m_choices > kNamesTried) {
        end(Outcome::Way::NotNow, "Its name and the free names beside it were taken on Dropbox as it was put back.");
        return;
    }
    m_step = Step::Choosing;
    m_client->loadMetadata(sync_paths::parentOf(m_record.original));
}

void SyncAsideSettle::putBackAt(const std::string& destination) {
    m_record.puttingBackTo = destination;
    if (auto recorded = SyncAsideJournal::record(m_record); !recorded) {
        end(Outcome::Way::NotNow, errorCause(recorded.error()));
        return;
    }
    m_step = Step::PuttingBack;
    m_client->movePath(m_record.aside, destination);
}

void SyncAsideSettle::restClientDeletedPath(DBRestClient&, const std::string&) {
    if (m_step == Step::Clearing) clearNext();
    else if (m_step == Step::Deleting) end(Outcome::Way::Deleted);
}

void SyncAsideSettle::restClientDeletePathFailedWithError(DBRestClient&, const DBError& error) {
    if (m_step == Step::Clearing && (isNotThere(error) || error.hasTag("conflict") || error.hasTag("not_file"))) {
        // Gone meanwhile, or saved over: what is left of it stays in the folder.
        clearNext();
        return;
    }
    if (m_step == Step::Deleting && isNotThere(error)) {
        end(Outcome::Way::NothingLeft);
        return;
    }
    notNow(error);
}

void SyncAsideSettle::restClientMovedPathTo(DBRestClient&, const std::string&, const DBMetadata&) {
    if (m_step != Step::PuttingBack) return;
    end(m_record.puttingBackTo == m_record.original ? Outcome::Way::PutBack : Outcome::Way::PutBackElsewhere);
}

void SyncAsideSettle::restClientMovePathFailedWithError(DBRestClient&, const DBError& error) {
    if (m_step != Step::PuttingBack) return;
    // The name was taken meanwhile: another is chosen. Not there: the folder is looked for anew, wherever
    // it is now (a move whose answer was lost may have put it in place).
    if (error.hasTag("conflict")) return choose();
    if (isNotThere(error) && m_choices <= kNamesTried) return start();
    notNow(error);
}

void SyncAsideSettle::notNow(const DBError& error) {
    log("Sync cannot settle " + m_record.original + " now: " + error.description());
    std::string cause = errorCause(error);
    if (cause.empty()) cause = "Dropbox did not answer as expected.";
    end(Outcome::Way::NotNow, cause);
}

void SyncAsideSettle::end(Outcome::Way way, std::string why) {
    if (!m_done) return;
    Outcome outcome{way, shownPath(m_record.original), shownPath(m_record.puttingBackTo), std::move(why)};
    if (way != Outcome::Way::NotNow) {
        // What was recorded of that name belongs to the folder that went: a run of the pair merges whatever
        // stands there now, deleting nothing for it. Forgotten before the record, which a stop in between
        // leaves for the next start to find settled.
        if (way != Outcome::Way::NothingLeft && way != Outcome::Way::LeftAsIs) SyncStatusStore::forgetBelow(sync_paths::keyOf(m_record.original));
        SyncAsideJournal::forget(m_record.tag);
    }
    if (m_client) m_client->cancelAllRequests();
    const Done done = std::move(m_done);
    m_done = nullptr;
    // Told from the loop: the answer that ended it is still on the stack.
    RunLoop::main().post([done, outcome] { done(outcome); }, "a folder left aside is settled");
    m_kept.letGo();
}
