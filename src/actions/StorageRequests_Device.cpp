#include "actions/StorageRequests.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "actions/FailureCause.h"
#include "actions/StorageRequestsErrors.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/LinkDestination.h"
#include "platform/foundation/PathSafety.h"
#include "services/CountFolderToSync.h"
#include "state/DeviceListingTime.h"
#include "state/RemovalGate.h"
#include "state/WrittenLog.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceCall;
using platform::foundation::DeviceFaults;
using platform::foundation::DeviceItemState;
using platform::foundation::Error;
using platform::foundation::LinkDestination;
using platform::foundation::WallTime;
using platform::foundation::Result;
using platform::foundation::Status;
using namespace storage_requests;

namespace {

// The device entry a listing showed, by its own bytes: one component of the folder, whatever
// characters it holds (it was read from the folder, so no cloud or archive made it up).
Result<fs::path> listedDeviceEntry(const fs::path& folder, const std::string& name) {
    return platform::foundation::listedEntryPath(folder, name);
}

// The device entry `name` of `folder` as it stands now, only while it is still the item a listing
// recorded as `listed`: else refused as changed since listed, for `notDone`.
struct EntryAsListed {
    fs::path path;
    DeviceItemState state;
};
Result<EntryAsListed> entryAsListed(const std::string& folder, const std::string& name,
                                    const std::optional<DeviceItemState>& listed, std::string_view notDone) {
    auto parent = deviceFolder(folder);
    if (!parent.ok()) return parent.error();
    auto entry = listedDeviceEntry(parent.value(), name);
    if (!entry.ok()) return entry.error();
    const auto now = DeviceItemState::of(entry.value());
    if (!now || !listed || !listed->isSameItem(*now)) return changedSinceListed(name, notDone);
    return EntryAsListed{std::move(entry.value()), *now};
}

// A write into the device folder `folder` (as the person names it) refused with `code`.
Error folderNotWritten(const std::string& folder, int code) {
    return deviceFault(code, folderNotWrittenText(folder, code));
}

// What a replace writes as its new item is recorded before it is put there (WrittenLog): `from` keeps
// its state at `to`, whether linked or renamed.
Status recordBeforePlacing(const fs::path& from, const fs::path& to) {
    const auto state = DeviceItemState::of(from);
    return state ? WrittenLog::willPlace(to, *state) : Status::success();
}

// Puts `from` at `to` without ever replacing what is at `to`: the hard link fails when the name is
// taken, and the destination only ever appears complete.
Status linkWithoutReplacing(const fs::path& from, const fs::path& to, const std::string& folder) {
    std::error_code error;
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::WriteFile, to)) error.assign(refused, std::generic_category());
    else fs::create_hard_link(from, to, error);
    if (error == std::errc::file_exists) return nameTaken();
    if (error) return folderNotWritten(folder, error.value());
    return Status::success();
}

// Moves `from` to `to` without replacing what has that name (platform::foundation::renameIntoFreeName).
Status moveWithoutReplacing(const fs::path& from, const fs::path& to, const std::string& folder) {
    int error = DeviceFaults::errnoFor(DeviceCall::WriteFile, to);
    if (error == 0) error = platform::foundation::renameIntoFreeName(from, to);
    if (error == 0) return Status::success();
    if (error == EEXIST || error == ENOTEMPTY) return nameTaken();
    return folderNotWritten(folder, error);
}

// What the gate's removal of the listed `name` left, as the request answers: the name when it is gone.
Result<std::string> removedAsListed(const RemovalOutcome& outcome, const std::string& name, RemovalGate::Folders folders) {
    using Why = RemovalOutcome::Why;
    const std::string shown = "\"" + platform::foundation::displayableName(name) + "\"";
    if (outcome.removedAll()) return name;
    if (outcome.leftAny(Why::Changed) && outcome.left.front().path == name) return changedSinceListed(name, "deleted");
    if (outcome.failure) {
        const int error = outcome.failure->systemCode;
        const bool itself = outcome.left.back().path == name;
        // The caller names the folder: the words say only that some of it stays, and why.
        return deviceFault(error, itself ? deviceFaultSentence(error)
                                         : "Some of what it holds could not be deleted: " + deviceFaultClause(error) + ".");
    }
    if (folders == RemovalGate::Folders::OnlyIfEmpty) return failure(shown + " is not empty.");
    return newerKept(shown + " was not wholly deleted: what was saved in it after it was listed stays there (" +
                     outcome.leftNames() + ").");
}

}  // namespace

void StorageRequests::fetchFromDevice(const FileAddress& file, const fs::path& into, Stored finish) {
    auto source = deviceFile(file.folder, file.name);
    std::error_code error;
    if (source.ok()) {
        if (const int refused = DeviceFaults::errnoFor(DeviceCall::ReadFile, source.value()))
            error.assign(refused, std::generic_category());
        else fs::copy_file(source.value(), into, fs::copy_options::none, error);
    }
    // Read from the person's folder into the program's own scratch place: a refusal is the source's
    // when it can't be read, else the device's.
    const bool unreadable = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    Result<std::string> result =
        !source.ok() ? Result<std::string>(source.error())
        : error      ? Result<std::string>(deviceFault(error.value(), unreadable ? unreadableText(file.name, error.value())
                                                                                : deviceFaultSentence(error.value())))
                     : Result<std::string>(into.string());
    answerSoon([finish, result]() mutable { finish(result); }, "device file copied");
}

void StorageRequests::storeOnDevice(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                    bool moveSource, Stored stored) {
    auto target = deviceFile(folder.folder, name);
    Status status = target.ok() ? Status::success() : Status(target.error());
    if (status.ok()) {
        if (auto recorded = recordBeforePlacing(from, target.value()); !recorded)
            status = folderNotWritten(folder.folder, recorded.error().code);
    }
    if (status.ok())
        status = moveSource ? moveWithoutReplacing(from, target.value(), folder.folder)
                            : linkWithoutReplacing(from, target.value(), folder.folder);
    Result<std::string> result = status.ok() ? Result<std::string>(name) : Result<std::string>(status.error());
    answerSoon([stored, result]() mutable { stored(result); }, "device file stored");
}

void StorageRequests::moveDeviceFolder(const fs::path& from, const FolderAddress& folder, const std::string& name,
                                       Stored stored) {
    auto target = deviceFile(folder.folder, name);
    Status status = target.ok() ? Status::success() : Status(target.error());
    // A plain rename would replace an empty folder of that name; the name must be free.
    if (status.ok()) status = moveWithoutReplacing(from, target.value(), folder.folder);
    if (status.ok()) CountFolderToSync::followDeviceFolder(from.string(), target.value().string());
    Result<std::string> result = status.ok() ? Result<std::string>(name) : Result<std::string>(status.error());
    answerSoon([stored, result]() mutable { stored(result); }, "device folder moved");
}

void StorageRequests::replaceOnDevice(const fs::path& from, const FolderAddress& folder, const Entry& replaced,
                                      Stored finish) {
    auto target = deviceFile(folder.folder, replaced.name);
    Status status = target.ok() ? Status::success() : Status(target.error());
    // A rename takes the old file's place in one step, and only the file listed's: one saved over,
    // replaced or become a folder since is another's work, and stays.
    if (status.ok()) {
        const int refused = DeviceFaults::errnoFor(DeviceCall::WriteFile, target.value());
        const RemovalOutcome outcome = refused ? RemovalOutcome{} : RemovalGate::replace(from, listedItem(folder, replaced));
        const int error = refused ? refused : outcome.failure ? outcome.failure->systemCode : 0;
        if (outcome.leftAny(RemovalOutcome::Why::Changed)) status = changedSinceListed(replaced.name, "replaced");
        else if (error != 0) status = folderNotWritten(folder.folder, error);
    }
    Result<std::string> result = status.ok() ? Result<std::string>(replaced.name) : Result<std::string>(status.error());
    answerSoon([finish, result]() mutable { finish(result); }, "device file replaced");
}

void StorageRequests::checkOnDevice(const ListedItem& item, std::string_view notDone, std::function<void()> then,
                                    Refused refused) {
    auto entry = entryAsListed(item.address.folder, item.name(), item.device, notDone);
    if (!entry.ok()) return answerSoon([refused, error = entry.error()] { refused(error); }, "device entry refused");
    then();
}

void StorageRequests::removeFromDevice(const ListedItem& item, Stored finish, RemovalGate::Folders folders) {
    const std::string name = item.name();
    const auto target = entryAsListed(item.address.folder, name, item.device, "deleted");
    Result<std::string> result = name;
    if (!target.ok()) {
        result = target.error();
    } else if (target.value().state.kind == DeviceItemState::Kind::Folder &&
               !CountFolderToSync::followDeviceFolder(target.value().path.string(), std::nullopt).empty()) {
        // A folder holding synced folders goes only once their sync is off: the screens ask first.
        result = failure("\"" + platform::foundation::displayableName(name) + "\" holds a folder synced with Dropbox. "
                         "Turn its sync off first.");
    } else {
        result = removedAsListed(RemovalGate::remove(item, folders), name, folders);
    }
    answerSoon([finish, result]() mutable { finish(result); }, "listed device item removed");
}

void StorageRequests::renameOnDevice(const ListedItem& item, const std::string& newName, Stored finish) {
    // The entry goes by its own bytes; the new name, checked above, is one plain name.
    auto folder = deviceFolder(item.address.folder);
    auto from = folder.ok() ? listedDeviceEntry(folder.value(), item.address.name) : Result<fs::path>(folder.error());
    auto to = deviceFile(item.address.folder, newName);
    Status status = !from.ok() ? Status(from.error()) : !to.ok() ? Status(to.error()) : Status::success();
    if (status.ok()) {
        const auto now = DeviceItemState::of(from.value());
        if (!now || !item.device || !item.device->isSameItem(*now)) status = changedSinceListed(item.name(), "renamed");
    }
    if (status.ok()) status = moveWithoutReplacing(from.value(), to.value(), item.address.folder);
    // A synced folder (or one holding one) keeps its sync under the new name.
    if (status.ok()) CountFolderToSync::followDeviceFolder(from.value().string(), to.value().string());
    Result<std::string> result = status.ok() ? Result<std::string>(newName) : Result<std::string>(status.error());
    answerSoon([finish, result]() mutable { finish(result); }, "device item renamed");
}

void StorageRequests::relocateOnDevice(const ListedItem& item, const FolderAddress& folder, bool move, Stored finish) {
    const FileAddress& file = item.address;
    auto source = deviceFile(file.folder, file.name);
    if (!source.ok()) return answerSoon([finish, error = source.error()] { finish(error); }, "device path refused");
    if (move && fs::is_directory(source.value())) return moveDeviceFolder(source.value(), folder, file.name, finish);
    storeOnDevice(source.value(), folder, file.name, move, finish);
}

void StorageRequests::listDevice(const FolderAddress& folder, ListedWhole finish) {
    auto path = deviceFolder(folder.folder);
    if (!path.ok()) return answerSoon([finish, error = path.error()] { finish(error); }, "device folder refused");
    std::vector<Entry> entries;
    // Before the folder is read: what the listing does not show is stamped at or after it.
    const WallTime listedAt = deviceListingTime();
    std::error_code error;
    for (fs::directory_iterator it(path.value(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == ".DS_Store") continue;
        Entry entry{name, false, {}};
        entry.device = DeviceItemState::of(it->path());
        entry.listedAt = listedAt;
        // An entry that cannot be looked up (a folder listed but not searched) is not one to copy
        // or replace: the folder counts as unreadable. One gone since the listing stays a name.
        struct stat info {};
        if (!entry.device && ::lstat(it->path().c_str(), &info) != 0 && errno != ENOENT) {
            error = std::error_code(errno, std::generic_category());
            break;
        }
        std::error_code target;
        // A link leading nowhere, back into itself or out of Documents is no folder to open or write
        // into: it stays a name of its own, and the rest of the folder is read as ever.
        entry.isFolder = it->is_directory(target);
        const auto leads = platform::foundation::linkDestination(platform::foundation::AppHome::current().documents(), it->path());
        if (leads == LinkDestination::Nowhere || leads == LinkDestination::ToItself || leads == LinkDestination::Outside) {
            entry.isFolder = false;
            target.clear();
        }
        if (target && target != std::errc::no_such_file_or_directory) {
            error = target;
            break;
        }
        entries.push_back(std::move(entry));
    }
    // A folder that vanished or can't be read is not an empty one: whatever copies it must know. The
    // words are the cause alone: the caller names the folder as the person knows it.
    if (error) {
        return answerSoon([finish, failed = deviceFault(error.value(), deviceFaultSentence(error.value()))] {
            finish(failed);
        }, "device folder unreadable");
    }
    answerSoon([finish, entries] { finish(Listing{entries, {}}); }, "device folder listed");
}

void StorageRequests::createDeviceFolder(const FolderAddress& parent, const std::string& name, Made finish) {
    auto path = deviceFile(parent.folder, name);
    std::error_code error;
    bool made = false;
    if (path.ok()) {
        if (const int refused = DeviceFaults::errnoFor(DeviceCall::MakeFolder, path.value()))
            error.assign(refused, std::generic_category());
        else if (auto recorded = WrittenLog::willMakeFolder(path.value()); !recorded)
            error.assign(recorded.error().code, std::generic_category());
        else made = fs::create_directory(path.value(), error);
        if (made) WrittenLog::madeFolder(path.value());
    }
    // The parent deleted or renamed meanwhile (a copy into it still going) is not a name taken.
    const bool parentGone = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    // The words leave the name out: the caller names the folder as the person knows it, which may not
    // be the name it is made under for a while.
    Result<Entry> result = !path.ok()  ? Result<Entry>(path.error())
                           : made      ? Result<Entry>(Entry{name, true, {}, {}, {}, DeviceItemState::of(path.value())})
                           : parentGone ? Result<Entry>(failure("The folder it was to go into is no longer there."))
                           : !error || error == std::errc::file_exists
                               ? Result<Entry>(nameTaken())
                               : Result<Entry>(deviceFault(error.value(), deviceFaultSentence(error.value())));
    answerSoon([finish, result] { finish(result); }, "device folder made");
}
