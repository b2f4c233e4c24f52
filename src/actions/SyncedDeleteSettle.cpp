/*
 * Brings deletes of synced folders that were stopped midway to an end, one record after another.
 * next() turns the pair off and goes to settleDevice, which leads, through deviceRestNamed when
 * something stays, to lookOnDropbox and then told(). told() adds the record's line, drops the
 * record unless it must be kept, and calls next() again, which sends all lines as one message
 * after the last record. m_record, m_device and m_keepRecord belong to the record in hand, so two
 * records must never be settled at once.
 */
#include "actions/SyncedDeleteSettle.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "actions/FailureCause.h"
#include "actions/StorageRequestsErrors.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxFolderSync.h"
#include "state/KeptOldName.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

std::string quoted(const std::string& name) { return "\"" + platform::foundation::displayableName(name) + "\""; }

// The device entry `name` of the record's folder, while it is still the folder the person listed.
std::optional<fs::path> stillTheFolder(const SyncedDeleteRecord& record, const std::string& name) {
    // Without a recorded device state there is nothing to compare with, so the answer is no. The
    // same test below keeps another folder that has since taken the name from being mistaken for
    // the listed one.
    if (!record.device || name.empty()) return std::nullopt;
    const auto path = storage_requests::deviceFile(record.folder, name);
    if (!path.ok()) return std::nullopt;
    const auto now = DeviceItemState::of(path.value());
    if (!now || !record.device->isSameItem(*now)) return std::nullopt;
    return path.value();
}

// Describes the folder under the name it has now but with the recorded listing time and device
// state, so that a removal or rename is judged against what the person saw.
ListedItem listedAs(const SyncedDeleteRecord& record, const std::string& name) {
    ListedItem item({Storage::Device, record.folder, name, {}, {}}, true, record.listedAt);
    item.device = record.device;
    return item;
}

// The Dropbox folder's parent and name, from the pair's path ("/Photos/2024").
FolderAddress dropboxParentOf(const std::string& path, std::string& name) {
    // "/Photos/2024/" is trimmed to "Photos/2024", giving the parent "Photos" and the name "2024".
    // "/Photos" gives an empty parent, the top. The name comes back through the reference.
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(trimmed.begin());
    const auto slash = trimmed.rfind('/');
    name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return {Storage::Dropbox, slash == std::string::npos ? std::string() : trimmed.substr(0, slash)};
}

constexpr const char* kPairOff = "Sync is off for this folder: what stays of it is an ordinary folder.";

}  // namespace

std::string SyncedDeleteSettle::freeNameForRest(const SyncedDeleteRecord& record) {
    const auto taken = [&](const std::string& name) {
        const auto path = storage_requests::deviceFile(record.folder, name);
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // taking the name.
        return path.ok() && fs::exists(fs::symlink_status(path.value()));
    };
    std::string name = record.name;
    // Each try is built from the recorded name, not from the try before, so the endings do not
    // pile up.
    for (int number = 1; taken(name); ++number) name = keptOldName(record.name, true, number);
    return name;
}

void SyncedDeleteSettle::settle(Tell tell) {
    auto records = SyncedDeleteJournal::pending();
    if (records.empty()) return;
    // The object must be owned by a shared_ptr before next() runs, because the steps call
    // shared_from_this(). After this line only the pending answers keep it alive.
    std::shared_ptr<SyncedDeleteSettle>(new SyncedDeleteSettle(std::move(records), std::move(tell)))->next();
}

SyncedDeleteSettle::SyncedDeleteSettle(std::vector<SyncedDeleteRecord> records, Tell tell)
    : m_records(std::move(records)), m_tell(std::move(tell)) {}

void SyncedDeleteSettle::next() {
    if (m_index >= m_records.size()) {
        if (m_told.empty() || !m_tell) return;
        std::string message;
        for (const auto& line : m_told) message += (message.empty() ? "" : "\n") + line;
        return m_tell(message);
    }
    // Everything kept for one record is reset here, so nothing said of the last record slips into
    // this one's line.
    m_record = m_records[m_index++];
    m_device.clear();
    m_keepRecord = false;
    // The person asked for the delete, of which turning the pair off is the first step: a stop may
    // have come before it was done.
    const auto local = storage_requests::deviceFile(m_record.folder, m_record.name);
    if (local.ok()) CountFolderToSync::unregister(local.value().string());
    if (!m_record.dropboxPath.empty()) DropboxFolderSync::forgetStatusBelow(m_record.dropboxPath);
    settleDevice();
}

// Reads from what stands on the device how far the delete had come. deviceKeptAs is looked at
// before the folder's own name because the two can be equal: what stayed may have got its old name
// back, and it must not be reported as untouched.
void SyncedDeleteSettle::settleDevice() {
    const SyncedDeleteRecord& r = m_record;
    if (stillTheFolder(r, r.asideName())) {
        // Stopped while it was being emptied: what it held as listed goes, as the person asked.
        return m_requests->remove(listedAs(r, r.asideName()), [self = shared_from_this()](const Status& removed) {
            if (removed.ok()) {
                self->m_device = "On the device it was deleted.";
                return self->lookOnDropbox();
            }
            // A change since the listing is an expected outcome and is not logged. Either way the
            // folder still stands under its scratch name, so it goes on to be renamed.
            if (!StorageRequests::isChangedSinceListed(removed.error()))
                platform::foundation::log("synced delete settle: " + removed.error().message);
            self->deviceRestNamed();
        });
    }
    if (!r.deviceKeptAs.empty() && stillTheFolder(r, r.deviceKeptAs)) {
        m_device = "On the device, what was saved in it after it was listed stays, in " + quoted(r.deviceKeptAs) + ".";
    } else if (stillTheFolder(r, r.name)) {
        m_device = "On the device it stays as it was.";
    } else if (!r.device) {
        // With no device state recorded the folder was not on the device to begin with.
        m_device = "It was not on the device.";
    } else if (r.step == SyncedDeleteRecord::Step::TurningOff) {
        // The stop came while the pair was still being turned off, so the message does not claim
        // that this delete removed the folder.
        m_device = "It is no longer on the device.";
    } else {
        m_device = "On the device it was deleted.";
    }
    lookOnDropbox();
}

void SyncedDeleteSettle::deviceRestNamed() {
    // What stays of it is what was saved in it after the listing: it takes its name, or a free one, again.
    const std::string name = freeNameForRest(m_record);
    // The chosen name is recorded before the rename: if a stop falls after the rename, the next
    // start finds the folder through deviceKeptAs. When recording fails the rename is not tried,
    // and the record stays for another start.
    m_record.deviceKeptAs = name;
    if (!SyncedDeleteJournal::record(m_record).ok()) {
        m_keepRecord = true;
        m_device = "On the device, what was saved in it after it was listed stays, but could not take its name back yet; "
                   "that is done at the next start.";
        return lookOnDropbox();
    }
    m_requests->rename(listedAs(m_record, m_record.asideName()), name, [self = shared_from_this(), name](Result<std::string> renamed) {
        if (renamed.ok()) {
            self->m_device = "On the device, what was saved in it after it was listed stays, in " + quoted(name) + ".";
        } else {
            // The folder is still under its scratch name, so the record must outlive this run for
            // the next start to find it.
            self->m_keepRecord = true;
            self->m_device = "On the device, what was saved in it after it was listed stays, but could not take its name back "
                             "yet (" + causeClause(renamed.error()) + "); that is done at the next start.";
        }
        self->lookOnDropbox();
    });
}

void SyncedDeleteSettle::lookOnDropbox() {
    const SyncedDeleteRecord& r = m_record;
    // No Dropbox path means no Dropbox side to report; told() leaves the empty text out of the
    // line.
    if (r.dropboxPath.empty()) return told({});
    const std::string shown = quoted(r.dropboxPath);
    // Nothing was asked of Dropbox before this step was recorded.
    if (r.step != SyncedDeleteRecord::Step::OnDropbox) return told("On Dropbox, " + shown + " was not deleted.");
    std::string name;
    const FolderAddress parent = dropboxParentOf(r.dropboxPath, name);
    m_requests->list(parent, [self = shared_from_this(), shown, name](Result<std::vector<StorageRequests::Entry>> listed) {
        if (!listed.ok()) {
            // A failed listing says nothing about the folder, so neither "deleted" nor "not
            // deleted" is claimed and the record is kept.
            self->m_keepRecord = true;
            return self->told("What stands of it on Dropbox could not be read now (" + causeClause(listed.error()) +
                              "); it is looked at again at the next start.");
        }
        const std::string& id = self->m_record.dropboxId;
        // By its identifier, under its name or the scratch name its delete stepped it aside under.
        const bool stands = std::any_of(listed.value().begin(), listed.value().end(), [&](const StorageRequests::Entry& e) {
            // Only folders count. Where an identifier was recorded the name is not looked at;
            // where none was, the last part of the pair's path decides.
            return e.isFolder && (id.empty() ? e.name == name : e.id == id);
        });
        self->told("On Dropbox, " + shown + (stands ? " was not deleted." : " was deleted."));
    });
}

void SyncedDeleteSettle::told(const std::string& dropbox) {
    const SyncedDeleteRecord& r = m_record;
    std::string line = "Deleting the synced folder " + quoted(r.name) + " was stopped. " + m_device;
    if (!dropbox.empty()) line += " " + dropbox;
    m_told.push_back(line + " " + kPairOff);
    // Forgotten before next() runs, because `r` refers to m_record, which next() overwrites with
    // the following record.
    if (!m_keepRecord) SyncedDeleteJournal::forget(r.tag);
    next();
}
