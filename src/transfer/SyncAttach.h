#pragma once

#include <functional>
#include <memory>
#include <string>

#include "state/KeptUntilAnswered.h"
#include "state/StatusBannerHold.h"
#include "services/DropboxFolderSync.h"

// Attaches a Dropbox folder to a new device folder of the same name: a first two-way sync run fills
// the device copy, and when it ends the pair goes into the sync registry (also after a failed first
// run: the next push sync completes it). The pair is fixed when the attach is made, so what is
// registered is what the person confirmed. The attach keeps itself alive until its engine answers.
class SyncAttach : public DropboxFolderSyncDelegate, public std::enable_shared_from_this<SyncAttach> {
public:
    struct Pair {
        // The Dropbox folder, "/A/B", and the device folder below Documents that receives its copy
        // ("" for Documents itself).
        std::string dropboxPath;
        std::string deviceParent;
    };

    static std::shared_ptr<SyncAttach> create(Pair pair);
    // The device folder the copy goes to, below Documents.
    std::string deviceFolder() const;
    void start(std::function<void()> finished);
    void syncComplete(DropboxFolderSync&) override;

private:
    explicit SyncAttach(Pair pair) : m_pair(std::move(pair)) {}

    Pair m_pair;
    std::shared_ptr<DropboxFolderSync> m_syncer;
    KeptUntilAnswered m_keptUntilAnswered{"sync attach: let go at the end"};
    // From the first sync's "Show" to its "Hide".
    StatusBannerHold m_bannerHold;
    std::function<void()> m_finished;
};
