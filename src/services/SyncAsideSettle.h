#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "services/DropboxRecordedRequests.h"
#include "services/SyncAsideJournal.h"
#include "state/KeptUntilAnswered.h"

// Settles the Dropbox folders a stopped sync run left aside (SyncAsideJournal) when no run of their pair
// may come to do it: as the pair's sync is turned off, and at each start. The same rules as a run's: the
// folder is found by the id its record keeps; one holding nothing newer than what its record says was
// synced in it is deleted, as the stopped run meant to; otherwise what was synced in it goes and what is
// new goes back under its name, or under a free name beside it when that name was taken meanwhile, which
// the person is told. The pair's status keeps nothing of that name, so that a run of a pair still on merges
// whatever stands there now and deletes nothing. A folder that cannot be settled now (Dropbox unlinked or
// out of reach) keeps its record for the next start, and the person is told why, in words without the
// name it has aside. Each step is recorded before it is sent, so that a stop anywhere leaves a record the
// next start settles from. Main run loop only; each settle holds itself until its last answer.
class SyncAsideSettle : public platform::clouds::dropbox::DBRestClientDelegate,
                        public std::enable_shared_from_this<SyncAsideSettle> {
public:
    struct Outcome {
        // LeftAsIs: a record of an earlier version without the folder's id, and an item stands where it
        // would have been set aside: it may be the person's, and nothing is done to it.
        enum class Way { NothingLeft, Deleted, PutBack, PutBackElsewhere, NotNow, LeftAsIs };
        Way way = Way::NothingLeft;
        std::string shown;  // the folder, as the person knew it: its Dropbox path without the leading "/"
        std::string now;    // PutBackElsewhere: where it is now, alike
        std::string why;    // NotNow: the cause, as a sentence
    };
    using Done = std::function<void(const Outcome&)>;

    // Settles one folder; `done` runs once, from the run loop, with how.
    static void run(SyncAsideRecord record, Done done);
    using Settled = std::function<void(const std::vector<Outcome>& outcomes)>;
    // Settles the folders of `records` one after another; `settled` runs once at the end, also for none.
    static void settle(std::vector<SyncAsideRecord> records, Settled settled);
    // The same, told in a "Sync Error" alert when there is something to tell.
    static void settleAndTell(std::vector<SyncAsideRecord> records);
    // The start's settle of every record, told so.
    static void settleLeftAtStart() { settleAndTell(SyncAsideJournal::pending()); }
    // What the person is told of the outcomes, or nothing.
    static std::string told(const std::vector<Outcome>& outcomes);

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientDeletedPath(platform::clouds::dropbox::DBRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;
    void restClientMovedPathTo(platform::clouds::dropbox::DBRestClient&, const std::string& fromPath,
                               const platform::clouds::dropbox::DBMetadata& result) override;
    void restClientMovePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                           const platform::clouds::dropbox::DBError& error) override;

private:
    enum class Step { Finding, FindingWithoutId, Looking, Clearing, Deleting, Choosing, PuttingBack };

    SyncAsideSettle(SyncAsideRecord record, Done done) : m_record(std::move(record)), m_done(std::move(done)) {}
    void start();
    // The folder stands aside, as its record says: what it holds is read.
    void look();
    void decide(const platform::clouds::dropbox::DBMetadata& listing);
    // Removes what was synced in it, one item after another, then puts the rest back.
    void clearNext();
    void choose();
    void putBackAt(const std::string& destination);
    void end(Outcome::Way way, std::string why = {});
    void notNow(const platform::clouds::dropbox::DBError& error);

    SyncAsideRecord m_record;
    Done m_done;
    KeptUntilAnswered m_kept{"a folder left aside is settled"};
    Step m_step = Step::Finding;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_client;
    // What was synced in it and is still as synced: a file by its path and revision, a folder by the id
    // it was read under; the outermost only, since a folder goes with what it holds. A file whose listing
    // gave no revision has no record to delete by, and stays.
    struct Clearing {
        std::optional<dropbox_recorded::ReadFolder> folder;
        std::optional<dropbox_recorded::RecordedFile> file;
    };
    std::vector<Clearing> m_toClear;
    // The newest date of what is new in it, which names its copy when its name is taken.
    platform::foundation::WallTime m_newest{};
    int m_choices = 0;  // names tried for it; another may take each meanwhile
};
