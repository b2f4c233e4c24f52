/*
 * Removes one item from the device, but only when its state, read afresh, still matches the state
 * in its record. The kind of record then decides how far the removal goes: a scratch folder goes
 * with its contents, anything else as a single file or an empty folder.
 */
#include "transfer/UnzipRemoval.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;

namespace {

const DeviceItemState& stateOf(const UnzipRemovable& record) {
    return std::visit([](const auto& item) -> const DeviceItemState& { return item.state; }, record);
}

UnzipRemoval failed(int error) { return {UnzipRemoval::Result::Failed, error}; }

}  // namespace

UnzipRemoval removeUnzipItem(const fs::path& at, const UnzipRemovable& record) {
    const auto now = DeviceItemState::of(at);
    if (!now) return {UnzipRemoval::Result::NotThere};
    if (!stateOf(record).isSameItem(*now)) return {UnzipRemoval::Result::NotTheRecordedItem};
    if (std::holds_alternative<UnzipScratchFolder>(record)) {
        std::error_code removal;
        fs::remove_all(at, removal);
        return removal ? failed(removal.value()) : UnzipRemoval{UnzipRemoval::Result::Removed};
    }
    if (now->kind == DeviceItemState::Kind::Folder) {
        if (::rmdir(at.c_str()) == 0) return {UnzipRemoval::Result::Removed};
        // rmdir refuses a folder that still holds something, so no separate emptiness check can go
        // stale; POSIX allows either code for that refusal.
        if (errno == ENOTEMPTY || errno == EEXIST) return {UnzipRemoval::Result::HoldsOthers};
        return failed(errno);
    }
    return ::unlink(at.c_str()) == 0 ? UnzipRemoval{UnzipRemoval::Result::Removed} : failed(errno);
}
