/*
 * Builds a WrittenRecord entry by entry while something is being written. On the device,
 * onDevice() turns a path into an address below Documents, and wroteDeviceItem() reduces a whole
 * path to one below that address before wroteOnDevice() reads the item's state from disk. The
 * other methods take what the caller already knows and touch no file. Entries are only appended,
 * so their order is the order of the calls.
 */
#include "state/WrittenRecord.h"

#include <cerrno>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PosixError.h"
#include "state/DeviceEntryPath.h"

using platform::foundation::DeviceItemState;
namespace fs = std::filesystem;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

fs::path documents() { return platform::foundation::AppHome::current().documents(); }

// `item` below `top` as a "/"-separated path ("" for `top` itself); none when it lies elsewhere.
std::optional<std::string> below(const fs::path& top, const fs::path& item) {
    // Both paths are normalized first, so "/D/A/../B" below "/D" gives "B". This works on the text
    // alone: nothing is looked up on disk and links are not followed.
    const fs::path relative = item.lexically_normal().lexically_relative(top.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative == "." ? std::string() : relative.generic_string();
}

}  // namespace

Result<WrittenRecord::Writing> WrittenRecord::Writing::onDevice(const fs::path& top) {
    const auto place = below(documents(), top);
    if (!place) return platform::foundation::posixError(EINVAL, "Outside the device storage: " + top.string());
    // Documents itself is the storage's top: no name, never written by the program.
    const auto slash = place->rfind('/');
    if (slash == std::string::npos) return Writing(FileAddress{Storage::Device, "", *place});
    // The last slash parts folder from name: "A/B/c" becomes folder "A/B" and name "c", while a
    // plain "c" has an empty folder.
    return Writing(FileAddress{Storage::Device, place->substr(0, slash), place->substr(slash + 1)});
}

Status WrittenRecord::Writing::wroteDeviceItem(const fs::path& item) {
    const FileAddress& place = m_record.m_top;
    // An address with neither folder nor name stands for Documents itself, so its path is taken
    // directly rather than through deviceEntryPath().
    const auto top = place.name.empty() && place.folder.empty() ? Result<fs::path>(documents()) : deviceEntryPath(place);
    const auto path = top.ok() ? below(top.value(), item) : std::nullopt;
    if (!path) return platform::foundation::posixError(EINVAL, "Not below what is written: " + item.string());
    return wroteOnDevice(*path);
}

Status WrittenRecord::Writing::wroteOnDevice(const std::string& path) {
    auto at = deviceEntryPath(m_record.m_top, path);
    if (!at.ok()) return at.error();
    // The state is read at this moment, so the call must come after the item is written and before
    // anything else can change it.
    const auto state = DeviceItemState::of(at.value());
    if (!state) return platform::foundation::posixError(ENOENT, "Nothing written at " + at.value().string());
    m_record.m_entries.push_back({path, state->kind == DeviceItemState::Kind::Folder, {}, {}, *state});
    return Status::success();
}

void WrittenRecord::Writing::recordedOnDevice(std::string path, const DeviceItemState& state) {
    m_record.m_entries.push_back({std::move(path), state.kind == DeviceItemState::Kind::Folder, {}, {}, state});
}

void WrittenRecord::Writing::wasMakingFolder(std::string path) {
    m_record.m_entries.push_back({std::move(path), true, {}, {}, std::nullopt});
}

void WrittenRecord::Writing::wroteInCloud(std::string path, bool isFolder, std::string id, std::string version) {
    m_record.m_entries.push_back({std::move(path), isFolder, std::move(id), std::move(version), std::nullopt});
}
