#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

class ScratchFolder;

// An archive read whole, through one open file, into the program's own scratch space before any of
// its entries is written. An entry that lands on the archive's own path then changes neither what is
// extracted nor which file the archive was: the original stays open (so its identity cannot be taken
// by another file) until the snapshot goes, and the archive is removed (RemovalGate) only as listed.
class ArchiveSnapshot {
public:
    static platform::foundation::Result<ArchiveSnapshot> take(const std::filesystem::path& archive);

    // The copy to extract from.
    const std::filesystem::path& copy() const { return m_copy; }
    // Whether what was read is the file as `listed`: the very one, untouched since.
    bool isAsListed(const platform::foundation::DeviceItemState& listed) const { return listed.isSameItem(m_read); }

private:
    ArchiveSnapshot() = default;

    platform::foundation::UniqueFd m_original;
    platform::foundation::DeviceItemState m_read;
    std::shared_ptr<ScratchFolder> m_scratch;
    std::filesystem::path m_copy;
};
