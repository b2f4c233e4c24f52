/*
 * Builds the device state that identifies an item below Documents, either from what the sync's
 * walk recorded or from a fresh look at the disk. Both ways end in one helper, which splits the
 * path into a folder relative to Documents and a name, and yields nothing for a path outside.
 */
#include "services/SyncDeviceRecord.h"

#include <chrono>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;

namespace {

std::optional<ListedItem> listed(const fs::path& path, const DeviceItemState& state) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    if (!platform::foundation::isPathInside(documents, path)) return std::nullopt;
    const fs::path folder = path.parent_path().lexically_relative(documents);
    FileAddress address;
    address.storage = Storage::Device;
    // An item directly in Documents has the relative folder ".", which is kept as an empty string.
    address.folder = folder == "." ? std::string() : folder.string();
    address.name = path.filename().string();
    ListedItem item(std::move(address), state.kind == DeviceItemState::Kind::Folder, platform::foundation::WallTime{});
    item.device = state;
    return item;
}

}  // namespace

std::optional<ListedItem> seenByTheSync(const fs::path& path, const SyncItem& seen, bool isFolder) {
    const auto folder = DeviceItemState::of(path.parent_path());
    if (!folder) return std::nullopt;
    DeviceItemState state;
    state.kind = isFolder ? DeviceItemState::Kind::Folder : DeviceItemState::Kind::File;
    state.device = folder->device;
    state.inode = seen.deviceId;
    state.bornNanoseconds = seen.deviceBorn;
    if (!isFolder) {
        using namespace std::chrono;
        // Rounding down keeps the nanoseconds from going negative before 1970: -0.25 s becomes -1
        // s and 750,000,000 ns, where truncation would give 0 s and -250,000,000 ns.
        const auto since = seen.modified.time_since_epoch();
        const auto whole = floor<seconds>(since);
        state.size = seen.size;
        state.modifiedSeconds = whole.count();
        state.modifiedNanoseconds = static_cast<long>(duration_cast<nanoseconds>(since - whole).count());
    }
    auto item = listed(path, state);
    // A default change time counts as not known, so the field stays unset rather than holding a
    // made-up time.
    if (item && !isFolder && seen.changed != platform::foundation::WallTime{})
        item->deviceChanged = std::chrono::duration_cast<std::chrono::nanoseconds>(seen.changed.time_since_epoch()).count();
    return item;
}

std::optional<ListedItem> asItIsNow(const fs::path& path) {
    const auto state = DeviceItemState::of(path);
    return state ? listed(path, *state) : std::nullopt;
}
