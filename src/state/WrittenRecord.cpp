#include "state/WrittenRecord.h"

#include <cerrno>

#include "platform/foundation/PosixError.h"
#include "state/DeviceEntryPath.h"

using platform::foundation::DeviceItemState;
using platform::foundation::Status;

Status WrittenRecord::Writing::wroteOnDevice(const std::string& path) {
    auto at = deviceEntryPath(m_record.m_top, path);
    if (!at.ok()) return at.error();
    const auto state = DeviceItemState::of(at.value());
    if (!state) return platform::foundation::posixError(ENOENT, "Nothing written at " + at.value().string());
    m_record.m_entries.push_back({path, state->kind == DeviceItemState::Kind::Folder, {}, {}, *state});
    return Status::success();
}

void WrittenRecord::Writing::wroteInCloud(std::string path, bool isFolder, std::string id, std::string version) {
    m_record.m_entries.push_back({std::move(path), isFolder, std::move(id), std::move(version), std::nullopt});
}
