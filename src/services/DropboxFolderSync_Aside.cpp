#include "platform/foundation/Log.h"
#include "services/DropboxFolderSync.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncPaths.h"

using platform::clouds::dropbox::DBMetadata;
using platform::foundation::Status;

SyncAsideRecord DropboxFolderSync::asideRecordOf(const TaskUnderWay& underWay) const {
    const SyncTask& task = underWay.task;
    SyncAsideRecord record;
    record.tag = underWay.asideTag;
    record.pairFolder = m_dropBoxPath;
    record.original = dropboxPathFor(task.remotePath);
    record.aside = dropboxPathFor(deletingAsidePath(task));
    const std::size_t cut = task.key.size() + 1;
    for (const auto& [key, file] : m_status.files)
        if (sync_paths::isBelow(key, task.key) && file.exact) record.files[key.substr(cut)] = file.rev;
    for (const auto& [key, date] : m_status.folders)
        if (sync_paths::isBelow(key, task.key)) record.folders.insert(key.substr(cut));
    return record;
}

Status DropboxFolderSync::recordGoingAside(TaskUnderWay& underWay) {
    underWay.asideTag = SyncAsideJournal::freshTag();
    return SyncAsideJournal::record(asideRecordOf(underWay));
}

void DropboxFolderSync::recordAside(const TaskUnderWay& underWay, const DBMetadata& moved) {
    // Written whole again: a settle of the pair turned off meanwhile may have found nothing aside yet, and
    // let go of the record written before the move.
    SyncAsideRecord record = asideRecordOf(underWay);
    record.id = moved.id();
    // Without it the next start still finds the folder at its place aside, by its record written before.
    if (auto written = SyncAsideJournal::record(record); !written)
        platform::foundation::log("Sync could not record " + record.original + " aside: " + written.error().message);
}
