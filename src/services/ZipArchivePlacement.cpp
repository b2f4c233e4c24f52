#include "services/ZipArchivePlacement.h"

#include <cerrno>
#include <filesystem>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/zip/ZipError.h"
#include "state/KeptOldName.h"
#include "state/RemovalGate.h"
#include "state/ReplaceJournal.h"
#include "state/WrittenRecord.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using platform::zip::ZipErrorCode;

namespace {

// Items set aside from under the name before the archive gives up: another program saving there
// again and again.
constexpr int kAttempts = 4;
// "(old)", "(old 2)"... tried before setting aside gives up.
constexpr int kKeptNames = 100;

Error placingFault(const fs::path& destination, int code) {
    return platform::zip::zipSystemError(ZipErrorCode::CannotWrite, destination.string(), code);
}

bool nameTaken(int code) { return code == EEXIST || code == ENOTEMPTY; }
bool nameTaken(const Status& taken) { return nameTaken(taken.error().systemCode); }

fs::path folderOf(const ZipPlacementRecord& record) {
    return platform::foundation::AppHome::current().documents() / record.folder;
}

// The zip's one removal: the item set aside from the archive's name, now `keptAs` beside it, goes only
// while it is the file the listing showed under the name, in that version, or the program's own
// earlier archive, as written. The gate compares it where the zip moved it: a rename keeps what makes
// it that item. Answers whether it went.
bool removeIfReplaceable(const ZipPlacementRecord& record, const std::string& keptAs) {
    if (record.listed) {
        ListedItem setAside({Storage::Device, record.folder, keptAs, {}, {}}, false, record.listedAt);
        setAside.device = record.listed;
        setAside.deviceChanged = record.listedChanged;
        if (RemovalGate::remove(setAside).removedAll()) return true;
    }
    if (!record.ownEarlier) return false;
    auto writing = WrittenRecord::Writing::onDevice(folderOf(record) / keptAs);
    if (!writing) return false;
    writing.value().recordedOnDevice("", *record.ownEarlier);
    return RemovalGate::remove(writing.value().record()).removedAll();
}

// The record of a placement about to set aside what has the name: what it may replace, and the
// archive as written.
Result<ZipPlacementRecord> recordFor(const fs::path& destination, const DeviceItemState& archive,
                                     const std::optional<ListedItem>& listed, const std::optional<DeviceItemState>& ownEarlier) {
    auto place = WrittenRecord::Writing::onDevice(destination);
    if (!place) return place.error();
    ZipPlacementRecord record;
    record.tag = ReplaceJournal::freshTag();
    record.folder = place.value().record().top().folder;
    record.name = place.value().record().top().name;
    record.archive = archive;
    const bool listedFile = listed && !listed->isFolder && listed->device && listed->device->kind != DeviceItemState::Kind::Folder &&
                            listed->name() == record.name;
    if (listedFile) {
        record.listed = listed->device;
        record.listedAt = listed->listedAt;
        record.listedChanged = listed->deviceChanged;
    }
    record.ownEarlier = ownEarlier;
    return record;
}

// Moves `standing`, what has the record's name, to the first free "(old)" name beside it, recorded
// before the rename is made. An item gone meanwhile leaves the name free again: nothing to set aside.
Status setAside(ZipPlacementRecord& record, const DeviceItemState& standing) {
    const fs::path folder = folderOf(record);
    record.setAside.push_back({{}, standing});
    int failure = EEXIST;
    for (int number = 1; number <= kKeptNames; ++number) {
        const std::string keptAs = keptOldName(record.name, false, number);
        if (DeviceItemState::of(folder / keptAs)) continue;
        record.setAside.back().keptAs = keptAs;
        if (auto recorded = ZipPlacementJournal::record(record); !recorded) {
            record.setAside.pop_back();
            return recorded;
        }
        failure = platform::foundation::renameIntoFreeName(folder / record.name, folder / keptAs);
        if (failure == 0) return Status::success();
        if (!nameTaken(failure)) break;
    }
    record.setAside.pop_back();
    ZipPlacementJournal::record(record);
    if (failure == ENOENT) return Status::success();
    return placingFault(folder / record.name, failure);
}

}  // namespace

std::vector<std::string> settleSetAside(const ZipPlacementRecord& record, bool named) {
    const fs::path folder = folderOf(record);
    std::vector<std::string> kept;
    for (auto aside = record.setAside.rbegin(); aside != record.setAside.rend(); ++aside) {
        const auto now = DeviceItemState::of(folder / aside->keptAs);
        if (!now) continue;  // never set aside, or gone already
        if (named ? removeIfReplaceable(record, aside->keptAs)
                  : aside->state.isSameItem(*now) &&
                        platform::foundation::renameIntoFreeName(folder / aside->keptAs, folder / record.name) == 0)
            continue;
        kept.insert(kept.begin(), aside->keptAs);
    }
    return kept;
}

ArchivePlacing placeArchive(platform::zip::WholeArchive archive, const std::optional<ListedItem>& listed,
                            const std::optional<DeviceItemState>& ownEarlier) {
    const fs::path destination = archive.destination();
    ArchivePlacing placing;
    const auto written = DeviceItemState::of(archive.scratch());
    if (!written) {
        placing.named = placingFault(destination, ENOENT);
        return placing;
    }
    // Made when an item first stands in the way, before anything is set aside.
    std::optional<ZipPlacementRecord> record;
    for (int attempt = 0;; ++attempt) {
        placing.named = archive.takeFreeName();
        if (placing.named || !nameTaken(placing.named) || attempt == kAttempts) break;
        const auto standing = DeviceItemState::of(destination);
        if (!standing) continue;  // gone meanwhile: the name is free again
        if (standing->kind == DeviceItemState::Kind::Folder) {
            placing.named = placingFault(destination, EISDIR);
            break;
        }
        if (!record) {
            auto made = recordFor(destination, *written, listed, ownEarlier);
            if (!made) {
                placing.named = made.error();
                break;
            }
            record = std::move(made.value());
        }
        // Under a name the person sees: a stop before the archive stands leaves it there, whole.
        if (auto aside = setAside(*record, *standing); !aside) {
            placing.named = aside.error();
            break;
        }
    }
    if (placing.named) placing.written = written;
    if (!record) return placing;
    placing.othersKeptAs = settleSetAside(*record, placing.named.ok());
    if (placing.othersKeptAs.empty()) {
        ZipPlacementJournal::forget(record->tag);
        return placing;
    }
    record->placed = true;
    ZipPlacementJournal::record(*record);
    placing.untoldRecord = record->tag;
    return placing;
}
