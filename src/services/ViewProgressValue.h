#pragma once

class UploadFolders;

// What the transfer destination screen hears from a Dropbox folder upload.
class ViewProgressValue {
public:
    virtual ~ViewProgressValue() = default;
    // The folder's progress, 0 to 1; sent for a move. A copy reports on "SyncingFolderNotification" as
    // work that is not a run: only while no run holds the banner (StatusBannerHold::postAside).
    virtual void valueOfProgressView(float progress) = 0;
    // Exactly once per job, cancel included, before any "ReloadForUploadData": the sender says whether
    // everything arrived and which items did not, so that a move deletes only what is confirmed.
    virtual void folderUploadEnded(UploadFolders& /*sender*/) {}
};
