#include "transfer/InterruptedReplaces.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/FolderAddress.h"
#include "actions/ItemStanding.h"
#include "actions/MovedSourceTexts.h"
#include "actions/ReplaceTexts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NameFolding.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"
#include "state/SyncedDeleteJournal.h"
#include "transfer/ReplaceSettle.h"
#include "transfer/SyncAttach.h"
#include "transfer/UnzipPlacement.h"
#include "transfer/UnzipTexts.h"

namespace {

std::string placeOf(const ReplaceRecord& record) { return placeName(record.storage); }

// A move's item that stands whole under its name now: its source, removed only once the stopped run
// had seen it there, is still all in its old place. A service's own move took its source with it.
bool leftItsSource(const ReplaceRecord& record, const ReplaceSettle::Outcome& outcome) {
    return record.byMove && !record.move && outcome.way == ReplaceSettle::Way::Finish && !outcome.nameTaken &&
           !outcome.changedSinceListed;
}

// What the stopped work was, as the person started it.
std::string stoppedWork(const ReplaceRecord& record) {
    if (!record.syncedWith.empty()) return "Syncing \"" + record.name + "\" here";
    if (!record.unzippedFrom.empty()) return "Unzipping \"" + record.unzippedFrom + "\"";
    // Named by what the work was: the folder's own name may be one of the program's scratch names.
    if (record.deleting && record.ownFolder) return "Taking away a folder that a stopped copy had made on " + placeOf(record);
    if (record.deleting && record.byMove) return "Removing the moved folder's emptied \"" + record.name + "\" from " + placeOf(record);
    if (record.deleting) return "Deleting \"" + record.name + "\" on " + placeOf(record);
    if (record.old) return "Replacing \"" + record.name + "\" on " + placeOf(record);
    return (record.byMove ? "Moving \"" : "Copying \"") + record.name + "\" to " + placeOf(record);
}

// A folder that had no old item to replace: it stands whole under its name, or nothing of it is left.
std::string whatArrived(const ReplaceRecord& record, const ReplaceSettle::Outcome& outcome) {
    if (outcome.nameTaken)
        return stoppedWork(record) + " was stopped after it was complete, but an item of that name came in meanwhile; "
               "that item was left as it is and the copy taken away.";
    if (outcome.way == ReplaceSettle::Way::PutBack)
        return stoppedWork(record) + " was stopped before it was complete; what had arrived has been taken away.";
    return stoppedWork(record) + " was stopped after it was complete; it now stands under its name" +
           (record.syncedWith.empty() ? "" : ", synced with Dropbox") +
           (record.unzippedFrom.empty() ? "." : ", \"" + record.name + "\".");
}

std::string whatReplaced(const ReplaceRecord& record, const ReplaceSettle::Outcome& outcome) {
    const std::string name = "\"" + record.name + "\"";
    if (outcome.keptNewer)
        return "Replacing " + name + " on " + placeOf(record) + " was stopped after the new one was complete; " +
               oldKeptNewerText(record.name, outcome.kept(), record.storage);
    if (outcome.nameTaken)
        return "Replacing " + name + " on " + placeOf(record) +
               " was stopped after the new one was complete, but an item of that name came in meanwhile; that item was "
               "left as it is and the new one taken away. " +
               (outcome.newKeptBecause.empty() ? "" : outcome.newKeptBecause + " ") + oldKeptAsideText(record.name, outcome.kept(), record.storage);
    if (outcome.keptOld)
        return "Replacing " + name + " on " + placeOf(record) + " was stopped; " +
               (outcome.newKeptBecause.empty() ? "" : outcome.newKeptBecause + " ") + oldKeptAsideText(record.name, outcome.kept(), record.storage);
    if (outcome.changedSinceListed)
        return "Replacing " + name + " on " + placeOf(record) + " was stopped; the old " + name +
               " was changed meanwhile, so it was left as it is and the new one taken away.";
    if (outcome.way == ReplaceSettle::Way::PutBack)
        return "Replacing " + name + " on " + placeOf(record) + " was stopped before the new one was complete; the old " +
               name + " has been put back.";
    return "Replacing " + name + " on " + placeOf(record) + " was stopped after the new one was complete; it now stands in the old one's place.";
}

// A synced folder's delete stopped on Dropbox: the start's look at that delete (SyncedDeleteSettle) tells
// the person of both sides in one message, which this record's step alone would half contradict.
bool toldWithASyncedDelete(const ReplaceRecord& record) {
    if (!record.deleting || record.storage != Storage::Dropbox || !record.old) return false;
    const std::string path = platform::foundation::foldedName(dropboxPathOf(record.folder, record.name));
    const auto records = SyncedDeleteJournal::pending();
    return std::any_of(records.begin(), records.end(), [&](const SyncedDeleteRecord& synced) {
        if (synced.step != SyncedDeleteRecord::Step::OnDropbox) return false;
        if (!synced.dropboxId.empty() && !record.old->id.empty()) return synced.dropboxId == record.old->id;
        std::string syncedPath = synced.dropboxPath;
        while (syncedPath.size() > 1 && syncedPath.back() == '/') syncedPath.pop_back();
        return platform::foundation::foldedName(syncedPath) == path;
    });
}

// A folder delete stopped while the folder stood aside: it is put back, nothing in it deleted.
std::string whatDeleteLeft(const ReplaceRecord& record, const ReplaceSettle::Outcome& outcome) {
    // A move's emptied source was only ever to go empty: what came into it meanwhile is back with it.
    if (record.byMove && !outcome.keptOld)
        return stoppedWork(record) + " was stopped; \"" + record.name + "\" has been put back in its place with what it holds.";
    if (outcome.keptOld)
        return stoppedWork(record) + " was stopped; nothing was deleted. " + oldKeptAsideText(record.name, outcome.kept(), record.storage);
    return stoppedWork(record) + " was stopped; nothing was deleted, and \"" + record.name + "\" has been put back as it was.";
}

std::string whatWasDone(const ReplaceRecord& record, const ReplaceSettle::Outcome& outcome) {
    if (record.deleting) return whatDeleteLeft(record, outcome);
    std::string done = record.old ? whatReplaced(record, outcome) : whatArrived(record, outcome);
    // What another device saved into the new one stays with it, named (a replace that kept the old one
    // beside the name tells it with that).
    const bool toldWithTheOld = record.old && outcome.keptOld && !outcome.keptNewer;
    if (!toldWithTheOld && !outcome.newKeptBecause.empty()) done += " " + outcome.newKeptBecause;
    return done;
}

// An unzip into a folder that stands: all of the archive's tree stands there now, or none of it.
std::string whatSpread(const ReplaceRecord& record, const unzip_placement::Outcome& outcome) {
    std::string told;
    const std::string folder = record.folder.empty() ? "Documents" : std::filesystem::path(record.folder).filename().string();
    if (outcome.way == unzip_placement::Way::Finish) {
        told = stoppedWork(record) + " was stopped after it was complete; what it holds now stands in \"" + folder + "\".";
        if (!outcome.kept.empty()) told += " " + keptBesideText(outcome.kept);
        if (!outcome.leftStanding.empty()) told += " " + leftStandingText(outcome.leftStanding);
        return told;
    }
    if (!outcome.turnedBackBecause.empty())
        told = stoppedWork(record) + " was stopped after it was complete, but " + outcome.turnedBackBecause +
               "; what had arrived has been taken away.";
    // A take-back of a whole tree, stopped on its way: its reason went with the run.
    else if (record.step == ReplaceRecord::Step::Undoing)
        told = stoppedWork(record) + " was stopped after it was complete, while it was being taken back; nothing of it stands in \"" +
               folder + "\" now.";
    else
        told = stoppedWork(record) + " was stopped before it was complete; what had arrived has been taken away.";
    if (!outcome.kept.empty()) told += " " + keptWhileTakenBackText(outcome.kept);
    if (!outcome.leftStanding.empty()) told += " " + leftStandingText(outcome.leftStanding);
    return told;
}

std::string whyNotNow(const std::string& work, const std::vector<std::string>& notes) {
    std::string why;
    for (std::string_view note : notes) {
        // A service's own message may end its sentence; the reasons sit inside one.
        if (note.ends_with('.')) note.remove_suffix(1);
        why += (why.empty() ? "" : "; ") + std::string(note);
    }
    return work + " was stopped and can't be put right now" +
           (why.empty() ? "" : " (" + why + ")") + ". It will be tried again at the next start.";
}

// What the start gathers of every record it settles, told once, after the last one answered.
struct Gathered {
    std::size_t left = 0;
    std::vector<std::string> told;
    // A told line that goes on with where a moved item's source is, once the start has looked.
    struct SourceToFind {
        std::size_t line;
        std::string name;
        std::optional<Storage> from;
        std::optional<FileAddress> at;
    };
    std::vector<SourceToFind> sources;
    std::vector<MovedSourceRecord> moves;
    // The records a synced delete's own look tells of, read before any settle: that look forgets its
    // record once it has told.
    std::set<std::string> toldElsewhere;
    InterruptedReplaces::Tell tell;
    // Said once, after every replace is settled: only then does each place hold what it will, so a
    // move's item is said to be where the start finds it then. A move's record goes as soon as the
    // message that explains it is given.
    void tellIfLast(const std::shared_ptr<Gathered>& self) {
        if (left > 0) return;
        std::vector<std::optional<FileAddress>> places;
        for (const auto& source : sources) places.push_back(source.at);
        for (const auto& move : moves) {
            places.push_back(move.source);
            places.push_back(move.arrival);
        }
        lookWhereItemsStand(std::move(places), [self](std::vector<Standing> found) { self->tellAsFound(found); });
    }
    void tellAsFound(const std::vector<Standing>& found) {
        std::size_t next = 0;
        for (const auto& source : sources) told[source.line] += " " + sourceFoundText(source.name, source.from, found[next++]);
        for (const auto& move : moves) {
            const Standing source = found[next++];
            told.push_back(stoppedTransferText(move, source, found[next++]));
        }
        if (told.empty()) return;
        std::string message;
        for (const auto& line : told) message += (message.empty() ? "" : "\n") + line;
        for (const auto& move : moves) MovedSourceJournal::forget(move.tag);
        if (tell) tell(message);
    }
    void answered(const std::shared_ptr<Gathered>& self) {
        --left;
        tellIfLast(self);
    }
};

// A folder of the program's own that a clean-up set aside to remove it: back where the work it
// belongs to made it. That work's own settling then takes it away and tells the person what the work
// was; this is told only when it can't be done now.
void settleOwnFolder(const std::shared_ptr<Gathered>& gathered, const ReplaceRecord& record, std::function<void()> then) {
    ReplaceSettle::run(record, ReplaceSettle::Way::PutBack, [gathered, record, then](const ReplaceSettle::Outcome& outcome) {
        if (outcome.folderGone) {
            ReplaceJournal::forget(record.tag);
        } else if (!outcome.settled) {
            platform::foundation::log("a folder of the program's own stays to be put back at a later start");
            gathered->told.push_back(whyNotNow(stoppedWork(record), outcome.notes));
        }
        then();
    });
}

void settleOne(const std::shared_ptr<Gathered>& gathered, const ReplaceRecord& record) {
    if (record.spreads) {
        const auto outcome = unzip_placement::settle(record, unzip_placement::wayAfterStop(record));
        if (!outcome.settled) gathered->told.push_back(whyNotNow(stoppedWork(record), outcome.notes));
        else if (outcome.changedAnything) gathered->told.push_back(whatSpread(record, outcome));
        return gathered->answered(gathered);
    }
    const bool toldElsewhere = gathered->toldElsewhere.contains(record.tag);
    ReplaceSettle::run(record, ReplaceSettle::wayAfterStop(record), [gathered, record, toldElsewhere](const ReplaceSettle::Outcome& outcome) {
        if (outcome.folderGone) {
            // What the replace set aside or made there went with its folder: told once, as found.
            ReplaceJournal::forget(record.tag);
            gathered->told.push_back(stoppedWork(record) + " was stopped; the folder it was in is no longer there.");
        } else if (!outcome.settled) {
            std::string why;
            for (const auto& note : outcome.notes) why += " " + note + ".";
            platform::foundation::log("Replacing \"" + record.name + "\" stays to be settled at a later start:" + why);
            // Its old item may be aside under a name no list shows: the person hears why it is not
            // where it was.
            gathered->told.push_back(whyNotNow(stoppedWork(record), outcome.notes));
        } else {
            // A first sync's folder stopped once whole takes its pair now (a copy has none).
            if (outcome.way == ReplaceSettle::Way::Finish && !outcome.nameTaken) SyncAttach::registerPair(record);
            // A moved item put in place whole before the stop, its source not yet touched, is told even
            // when nothing was left to do.
            if ((outcome.changedAnything || leftItsSource(record, outcome)) && !toldElsewhere)
                gathered->told.push_back(whatWasDone(record, outcome));
            if (leftItsSource(record, outcome))
                gathered->sources.push_back({gathered->told.size() - 1, record.name, record.movedFrom, record.movedSource});
        }
        gathered->answered(gathered);
    });
}

void settleOwnFoldersThenWork(const std::shared_ptr<Gathered>& gathered, std::vector<ReplaceRecord> ownFolders,
                              std::vector<ReplaceRecord> work) {
    if (ownFolders.empty()) {
        for (const auto& record : work) settleOne(gathered, record);
        return;
    }
    const ReplaceRecord record = ownFolders.back();
    ownFolders.pop_back();
    settleOwnFolder(gathered, record, [gathered, ownFolders = std::move(ownFolders), work = std::move(work)]() mutable {
        gathered->answered(gathered);
        settleOwnFoldersThenWork(gathered, std::move(ownFolders), std::move(work));
    });
}

}  // namespace

void InterruptedReplaces::settle(Tell tell) {
    SyncAttach::forgetStoppedRuns();
    const auto records = ReplaceJournal::pending();
    const auto moves = MovedSourceJournal::pending();
    if (records.empty() && moves.empty()) return;
    auto gathered = std::make_shared<Gathered>();
    gathered->left = records.size();
    gathered->moves = moves;
    gathered->tell = std::move(tell);
    if (records.empty()) return gathered->tellIfLast(gathered);
    // The program's own folders set aside go back first, one after another, and only then is any work
    // settled: each finds then what it made where it made it.
    std::vector<ReplaceRecord> ownFolders;
    std::vector<ReplaceRecord> work;
    for (const auto& record : records) {
        if (toldWithASyncedDelete(record)) gathered->toldElsewhere.insert(record.tag);
        (record.deleting && record.ownFolder ? ownFolders : work).push_back(record);
    }
    settleOwnFoldersThenWork(gathered, std::move(ownFolders), std::move(work));
}
