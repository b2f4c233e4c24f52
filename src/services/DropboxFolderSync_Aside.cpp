#include "platform/foundation/Log.h"
#include "services/DropboxFolderSync.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncPaths.h"

using platform::clouds::dropbox::DBMetadata;
using platform::foundation::Status;

Status DropboxFolderSync::recordGoingAside(TaskUnderWay& underWay) {
    const SyncTask& task = underWay.task;
    SyncAsideRecord record;
    record.tag = SyncAsideJournal::freshTag();
    record.pairFolder = m_dropBoxPath;
    record.original = dropboxPathFor(task.remotePath);
    record.aside = dropboxPathFor(deletingAsidePath(task));
    const std::size_t cut = task.key.size() + 1;
    for (const auto& [key, file] : m_status.files)
        if (sync_paths::isBelow(key, task.key) && file.exact) record.files[key.substr(cut)] = file.rev;
    for (const auto& [key, date] : m_status.folders)
        if (sync_paths::isBelow(key, task.key)) record.folders.insert(key.substr(cut));
    underWay.asideTag = record.tag;
    return SyncAsideJournal::record(record);
}

void DropboxFolderSync::recordAside(const TaskUnderWay& underWay, const DBMetadata& moved) {
    auto record = SyncAsideJournal::recordTagged(underWay.asideTag);
    if (!record || moved.id().empty()) return;
    record->id = moved.id();
    // Without it the settle still finds the folder at its place aside.
    if (auto written = SyncAsideJournal::record(*record); !written)
        platform::foundation::log("Sync could not keep the id of " + record->original + ": " + written.error().message);
}
