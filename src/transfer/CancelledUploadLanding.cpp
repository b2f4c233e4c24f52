#include "transfer/CancelledUploadLanding.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "state/WrittenLog.h"

using platform::foundation::Result;
using platform::foundation::Status;
using Entry = StorageRequests::Entry;

std::shared_ptr<CancelledUploadLanding> CancelledUploadLanding::create(ReplaceRecord record, CloudSignIns signIns) {
    return std::shared_ptr<CancelledUploadLanding>(new CancelledUploadLanding(std::move(record), std::move(signIns)));
}

void CancelledUploadLanding::landed(Result<Entry> made) {
    if (!made.ok() || made.value().id.empty()) {
        // A refusal may still have left a file (one that arrived damaged and could not be removed), and
        // a lost answer says nothing: the record stays for the next start.
        platform::foundation::log("cancelled upload of \"" + m_record.name + "\": " +
                                  (made.ok() ? std::string("no identifier came back") : made.error().message) +
                                  "; the next start looks for what it left");
        return;
    }
    // What the service made is the program's only in the version it answered with.
    const Entry& file = made.value();
    if (auto recorded = WrittenLog::wroteInCloud(m_record.tag, "", false, file.id, file.revision); !recorded.ok()) {
        platform::foundation::log("cancelled upload of \"" + m_record.name + "\" went unrecorded: " + recorded.error().message +
                                  "; the next start looks for what it left");
        return;
    }
    removeWhileStillScratch(file.id);
}

void CancelledUploadLanding::removeWhileStillScratch(const std::string& id) {
    // The file counts as this upload's only while it bears the identifier the service answered with and
    // the scratch name: someone who renamed it since (in the service's own pages) made it theirs; a
    // version recorded can't tell that, as some services keep it through a rename. The removal is
    // bound to the version recorded: one saved over since stays.
    m_requests->list(folder(), [self = shared_from_this(), id](Result<std::vector<Entry>> listed) {
        if (!listed.ok()) return self->removed(listed.error());
        const auto& entries = listed.value();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
        // Gone already: the put-back found it first.
        if (found == entries.end()) return self->removed(Status::success());
        if (found->name != self->m_record.arrivingName()) {
            platform::foundation::log("cancelled upload of \"" + self->m_record.name + "\" is left as \"" +
                                      found->name + "\": it no longer bears its scratch name");
            return self->removed(Status::success());
        }
        const auto written = WrittenLog::recordedItem(self->m_record.tag, self->fileAt(*found), id);
        // Its record unread: it stays with the replace's record, for the next start.
        if (!written) return platform::foundation::log("cancelled upload of \"" + self->m_record.name + "\": its record could not be read");
        self->m_requests->remove(*written, [self](RemovalOutcome outcome) {
            if (outcome.failure) return self->removed(*outcome.failure);
            // Saved over from elsewhere since the service made it: it stays, and so does the record, by
            // which the next start gives it a name of its own and tells the person.
            if (!outcome.removedAll()) {
                platform::foundation::log("cancelled upload of \"" + self->m_record.name +
                                          "\" was saved over from elsewhere; the next start names what stays");
                return;
            }
            self->removed(Status::success());
        }, StorageRequests::Removal::ToTrash);
    });
}

void CancelledUploadLanding::removed(Status status) {
    if (!status.ok()) {
        platform::foundation::log("cancelled upload of \"" + m_record.name + "\" could not be removed: " +
                                  status.error().message + "; the next start removes it");
        return;
    }
    m_landingEnded = true;
    forgetWhenBothEnded();
}

void CancelledUploadLanding::putBackEnded(bool settled) {
    m_putBackEnded = true;
    m_putBackSettled = settled;
    forgetWhenBothEnded();
}

void CancelledUploadLanding::forgetWhenBothEnded() {
    if (m_landingEnded && m_putBackEnded && m_putBackSettled) ReplaceJournal::forget(m_record.tag);
}
