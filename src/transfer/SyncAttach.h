#pragma once

#include <functional>
#include <memory>
#include <string>

#include "actions/StorageRequests.h"
#include "state/KeptUntilAnswered.h"
#include "state/ReplaceJournal.h"
#include "state/StatusBannerHold.h"
#include "services/DropboxFolderSync.h"
#include "transfer/ReplaceSettle.h"

// Attaches a Dropbox folder to a new device folder of the same name, only while the Dropbox folder
// still stands as the person chose it (same identifier at the same path). A first two-way sync run fills
// the device copy under a scratch name, recorded in the application home as a folder with no old item
// (ReplaceJournal); once the run ends whole, the copy takes its name while the name is free and only
// then goes into the sync registry. A run that fails leaves nothing: what had arrived is taken away,
// and one stopped outright is settled at the next start the same way. The pair is fixed when the
// attach is made, so what is registered is what the person confirmed. The attach keeps itself alive
// until its engine and its settle have answered.
class SyncAttach : public DropboxFolderSyncDelegate, public std::enable_shared_from_this<SyncAttach> {
public:
    struct Pair {
        // The Dropbox folder, "/A/B", and the device folder below Documents that receives its copy
        // ("" for Documents itself).
        std::string dropboxPath;
        std::string deviceParent;
        // The identifier the Dropbox folder's row had when the person chose it: the first sync starts
        // only while that folder still stands at that path (empty: nothing to check).
        std::string listedId;
    };
    struct Outcome {
        bool attached = false;
        // What the person is told.
        std::string message;
    };
    using Finished = std::function<void(const Outcome&)>;

    // `dropboxSignIn`: the sign-in the Dropbox folder's listing was read under; the first run fails
    // as an unlinked one does once Dropbox no longer holds it.
    static std::shared_ptr<SyncAttach> create(Pair pair, platform::net::SignIn dropboxSignIn);
    // The device folder the copy goes to, below Documents.
    std::string deviceFolder() const;
    void start(Finished finished);
    void syncComplete(DropboxFolderSync&) override;
    // A first sync's folder that stands whole under its name goes into the sync registry.
    static void registerPair(const ReplaceRecord& record);
    // A sync stopped outright (a first sync or a push sync) left the engine's folders in the defaults:
    // nothing runs at the start, so they go, or every later sync would wait for that run for ever.
    static void forgetStoppedRuns();

private:
    SyncAttach(Pair pair, platform::net::SignIn dropboxSignIn)
        : m_pair(std::move(pair)), m_dropboxSignIn(std::move(dropboxSignIn)), m_record(firstSyncRecord()) {}

    // The record of the folder the first sync fills, arriving where nothing stood.
    ReplaceRecord firstSyncRecord() const;

    void beginSync();
    void refuseChosenFolder(const platform::foundation::Error& error);
    // The engine takes its folders from shared defaults, which also tell others a sync runs.
    void claimEngineFolders() const;
    static void releaseEngineFolders();
    // `whole`: the run ended with the whole copy, recorded so.
    void settled(const ReplaceSettle::Outcome& outcome, bool whole);
    void end(Outcome outcome);

    Pair m_pair;
    platform::net::SignIn m_dropboxSignIn;
    ReplaceRecord m_record;
    std::shared_ptr<StorageRequests> m_requests;
    std::shared_ptr<DropboxFolderSync> m_syncer;
    // What the run's engine had to tell, told in the end's message.
    std::string m_syncProblems;
    KeptUntilAnswered m_keptUntilAnswered{"sync attach: let go at the end"};
    // From the first sync's "Show" to its "Hide".
    StatusBannerHold m_bannerHold;
    Finished m_finished;
};
