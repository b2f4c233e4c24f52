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
    record.aside = dropboxPathFor(underWay.asidePath);
    record.id = underWay.asideId;
    const std::size_t cut = task.key.size() + 1;
    for (const auto& [key, file] : m_status.files)
        if (sync_paths::isBelow(key, task.key) && file.exact) record.files[key.substr(cut)] = file.rev;
    for (const auto& [key, date] : m_status.folders)
        if (sync_paths::isBelow(key, task.key)) record.folders.insert(key.substr(cut));
    return record;
}

Status DropboxFolderSync::recordGoingAside(TaskUnderWay& underWay) {
    // Known by its id alone wherever it goes: without one, a stop would leave nothing to find it by.
    const auto listed = m_remoteTree.folders.find(underWay.task.key);
    if (listed == m_remoteTree.folders.end() || listed->second.id.empty())
        return platform::foundation::Error{"SyncAsideJournal", 0, "Dropbox listed no id for it."};
    // A name taken before: the record of that try goes, and the folder never stood under it.
    if (!underWay.asideTag.empty()) SyncAsideJournal::forget(underWay.asideTag);
    underWay.asideId = listed->second.id;
    underWay.asideTag = SyncAsideJournal::freshTag();
    underWay.asidePath = deletingAsidePath(underWay.task, underWay.asideTag);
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
