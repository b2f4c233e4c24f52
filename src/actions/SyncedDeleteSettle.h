#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/StorageRequests.h"
#include "state/SyncedDeleteJournal.h"

// The start's look at synced folders' deletes a stopped run left in the middle (SyncedDeleteJournal):
// the pair is off; a device folder found under its scratch name has what it held as listed removed
// there, and what was saved in it after the listing takes a free name again (so nothing partial ever
// stands under its name); the Dropbox folder is looked for by its identifier. The person is told once,
// in one message, what stands where on each side. A record whose Dropbox folder can't be read now, or
// whose device rest can't take its name, stays for the next start, and the person is told why.
// Main run loop only; the settling holds itself until the last answer.
class SyncedDeleteSettle : public std::enable_shared_from_this<SyncedDeleteSettle> {
public:
    using Tell = std::function<void(const std::string& message)>;
    // `tell` runs once, after the last record was settled, and only when there is something to say.
    static void settle(Tell tell);
    // The name what stays of a device folder emptied aside takes again: its own while that is free,
    // else "<name> (old)", "<name> (old 2)"...
    static std::string freeNameForRest(const SyncedDeleteRecord& record);

private:
    SyncedDeleteSettle(std::vector<SyncedDeleteRecord> records, Tell tell);
    void next();
    void settleDevice();
    void deviceRestNamed();
    void lookOnDropbox();
    // Ends the record in hand with what the person reads of it.
    void told(const std::string& dropbox);

    std::vector<SyncedDeleteRecord> m_records;
    std::size_t m_index = 0;
    SyncedDeleteRecord m_record;
    std::string m_device;
    bool m_keepRecord = false;
    std::vector<std::string> m_told;
    Tell m_tell;
    std::shared_ptr<StorageRequests> m_requests = StorageRequests::create();
};
