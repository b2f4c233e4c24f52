#pragma once

#include "platform/foundation/Error.h"

class PSSkyDriveObject;

// What a SkyDrive folder node tells its delegate: the parent node for a child, the transfer
// destination screen for the root. Every operation is optional.
class PSSkyDriveContentLoaderDelegate {
public:
    virtual ~PSSkyDriveContentLoaderDelegate() = default;
    virtual void folderContentLoaded(PSSkyDriveObject& /*node*/) {}
    // The node's whole tree is listed.
    virtual void fullFolderTreeLoaded(PSSkyDriveObject& /*node*/) {}
    virtual void folderContentLoadingFailedSender(const platform::foundation::Error& /*error*/,
                                                  PSSkyDriveObject& /*sender*/) {}
    virtual void fileContentLoaded(PSSkyDriveObject& /*node*/) {}
    virtual void fileContentLoadingFailedSender(const platform::foundation::Error& /*error*/,
                                                PSSkyDriveObject& /*sender*/) {}
    // The root's progress, 0 to 1, for a move. A copy reports on "SyncingFolderNotification" as work
    // that is not a run: only while no run holds the banner (StatusBannerHold::postAside).
    virtual void progressState(float /*progress*/) {}
    // Exactly once per root, cancel included, before any "nextSkyDriveFolder": the root says whether
    // every file arrived and which did not, so that a move deletes only what is confirmed.
    virtual void folderDownloadEnded(PSSkyDriveObject& /*root*/) {}
};
