#pragma once

#include <memory>
#include <string>

#include "actions/StorageRequests.h"
#include "platform/foundation/Error.h"
#include "state/ReplaceJournal.h"

// A file upload under a replace's scratch name that a Cancel left to answer, as every byte of it had
// gone and the service may be making the file from them. Whenever its answer comes, the file the
// service made is recorded as the program's in the version the service answered with (WrittenLog), and
// removed by that record while it still bears the scratch name; one renamed meanwhile is left where it
// is, as someone else's now, and one saved over from elsewhere stays with the record, for the next
// start to give it a name of its own and tell the person. The replace's
// record is forgotten once that is done and the run's put-back has settled the folder; until then it
// stays, so that the next start removes what bears the scratch name if no answer ever comes (the
// program stopped) or the file could not be removed now. The upload's pending answer and the
// put-back's completion hold it; it owns its removal's requests.
class CancelledUploadLanding : public std::enable_shared_from_this<CancelledUploadLanding> {
public:
    // Its requests belong to `signIns`, those of the run whose upload it waits for.
    static std::shared_ptr<CancelledUploadLanding> create(ReplaceRecord record, CloudSignIns signIns);

    // The upload's answer: the file the service made, or why none.
    void landed(platform::foundation::Result<StorageRequests::Entry> made);
    // The put-back's end, and whether it left the folder settled.
    void putBackEnded(bool settled);

private:
    CancelledUploadLanding(ReplaceRecord record, CloudSignIns signIns)
        : m_record(std::move(record)), m_requests(StorageRequests::create(std::move(signIns))) {}
    FolderAddress folder() const { return {m_record.storage, m_record.folder}; }
    // Where `entry` of that folder lies, as a record of what was written there names it.
    FileAddress fileAt(const StorageRequests::Entry& entry) const {
        return {m_record.storage, m_record.folder, entry.name, m_record.storage == Storage::Dropbox ? std::string() : entry.id, {}};
    }
    void removeWhileStillScratch(const std::string& id);
    void removed(platform::foundation::Status status);
    void forgetWhenBothEnded();

    ReplaceRecord m_record;
    bool m_landingEnded = false;
    bool m_putBackSettled = false;
    bool m_putBackEnded = false;
    std::shared_ptr<StorageRequests> m_requests;
};
