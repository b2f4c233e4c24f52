#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/StorageRequests.h"
#include "state/ReplaceJournal.h"

// Brings a destination folder that a replace has begun to change back to one whole item under the
// name: either the new one (finishing the replace) or the old one (putting it back). It reads the
// folder first and acts on what it finds under the replace's own names, so it is right whatever
// step the replace had reached: it serves a run that failed or was cancelled, and the start after a
// run that was stopped outright. Only the items the replace made or set aside are touched, and the
// item under the name only where the replace's own record says the new item stands there. Putting
// back removes every item under the new one's scratch name (ours by construction: an upload that
// landed after the run stopped may have made one more), and on Dropbox the new one by its identifier
// where a folder moved or renamed meanwhile took it. A record with no old item only ever
// renames or removes the new one. Once the
// folder is settled the record is forgotten; a step that fails keeps the record for the next start.
// It owns its requests; a pending request keeps it alive until it has answered once.
class ReplaceSettle : public std::enable_shared_from_this<ReplaceSettle> {
public:
    enum class Way { Finish, PutBack };
    struct Outcome {
        // Whether the folder now holds one whole item under the name and nothing of the replace beside it.
        bool settled = false;
        // The way taken: a put-back asked for finishes instead when the new item is a moved source
        // that already stands under the name (it is never removed).
        Way way = Way::PutBack;
        // Whether anything needed doing (a stop before the replace touched the folder needs nothing).
        bool changedAnything = false;
        // The old item is no longer the one listed (changed, moved away, removed, or another item has
        // its name): the new one was taken away again and nothing of the old one touched.
        bool changedSinceListed = false;
        // A new item with no old one to replace found its name taken by another item that came in
        // meanwhile: that one was left as it is and the new one taken away.
        bool nameTaken = false;
        // What could not be done, in the person's words.
        std::vector<std::string> notes;
    };
    using Done = std::function<void(const Outcome&)>;
    // Whether a settled folder's record goes: it stays while something of the replace may still come
    // into the folder (an upload a Cancel left to answer), for whoever learns its end to forget.
    enum class Record { ForgetWhenSettled, Keep };

    // The way a stopped replace is settled at the next start: undone while the new item may be
    // partial, finished once it was complete.
    static Way wayAfterStop(const ReplaceRecord& record);
    // Its requests belong to `signIns`: a run's settle gives those the run began under.
    static void run(const ReplaceRecord& record, Way way, Done done, Record keep = Record::ForgetWhenSettled,
                    CloudSignIns signIns = CloudSignIns::current());

private:
    using Next = std::function<void()>;

    ReplaceSettle(ReplaceRecord record, Way way, Done done, Record keep, CloudSignIns signIns);
    void start();
    void listed(const std::vector<StorageRequests::Entry>& entries);
    void finish(std::vector<StorageRequests::Entry> entries);
    // A new item with no old one: it takes its name only while the name is free.
    void arrive(const std::vector<StorageRequests::Entry>& entries);
    void putBack(std::vector<StorageRequests::Entry> entries);
    void renameItem(const StorageRequests::Entry& entry, const std::string& newName, const std::string& note, Next then);
    void removeItem(const StorageRequests::Entry& entry, const std::string& note, Next then);
    // The new item on Dropbox, carried off with a folder above it moved or renamed meanwhile: found by
    // its identifier wherever it lies, and removed while it still has its scratch name.
    void removeArrivingElsewhere(Next then);
    // Finds the old item under its scratch name afresh and removes it.
    void removeAside(const std::string& note, Next then);
    void runSteps();
    void end();
    // Whether an entry is the old item as the person's listing showed it.
    bool isOld(const StorageRequests::Entry& entry) const;

    ReplaceRecord m_record;
    Way m_way;
    Done m_done;
    Record m_keep;
    Outcome m_outcome;
    std::vector<std::function<void(Next)>> m_steps;
    std::size_t m_nextStep = 0;
    std::shared_ptr<StorageRequests> m_requests;
};
