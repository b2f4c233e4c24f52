/*
 * Gives the upload and download jobs their shared means: sending a Drive query, showing an alert
 * and stopping the fetchers. A cancel stops the requests first and then ends the running upload
 * job through its own end method, so the delegate still gets an answer.
 */
#include "services/GDriveUpload.h"

#include "platform/ui/AlertView.h"

GDriveUpload::~GDriveUpload() {
    // The observer's handler holds a bare pointer to this worker, so it must be gone before the
    // memory is.
    if (m_observing) platform::foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void GDriveUpload::execute(const platform::clouds::gdrive::GDriveQuery& query, std::function<void(QueryResult)> then) {
    // The captured self keeps the worker alive until the answer, which is why callers' callbacks
    // may capture plain this.
    m_drive.service()->executeQuery(query, [self = shared_from_this(), then = std::move(then)](QueryResult answer) {
        then(std::move(answer));
    });
}

void GDriveUpload::showAlert(const std::string& title, const std::string& message) {
    std::make_shared<platform::ui::AlertView>(title, message, std::weak_ptr<platform::ui::AlertViewDelegate>(), "OK")->show();
}

void GDriveUpload::stopDownloading() {
    m_drive.service()->fetcherService()->stopAllFetchers();
    if (m_job == Job::None) return;
    // The stopped request never answers: the job's one answer is given here, on the next turn.
    platform::foundation::RunLoop::main().post(
        [self = shared_from_this()] {
            if (self->m_job == Job::FolderUpload) self->endFolderUpload(false);
            if (self->m_job == Job::FileListUpload) self->endFileListUpload(false);
        },
        "gdrive upload cancelled");
}
