#pragma once

#include <filesystem>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UniqueFd.h"

// An archive read where it stands, through the one file opened before any of its entries is written:
// an entry that lands on the archive's own path then changes neither what is extracted nor which file
// the archive was. The original stays open (so its identity cannot be taken by another file) until
// this goes, and the archive is removed (RemovalGate) only as listed. Nothing is copied, linked or
// touched: the unzip needs room only for what it adds.
class ArchiveSnapshot {
public:
    static platform::foundation::Result<ArchiveSnapshot> take(const std::filesystem::path& archive);

    // The path to extract from: the open file itself, whatever takes the archive's name meanwhile.
    const std::filesystem::path& readFrom() const { return m_readFrom; }
    // Whether what was opened is the file as `listed`: the very one, untouched since.
    bool isAsListed(const platform::foundation::DeviceItemState& listed) const { return listed.isSameItem(m_read); }

private:
    ArchiveSnapshot() = default;

    platform::foundation::UniqueFd m_original;
    platform::foundation::DeviceItemState m_read;
    std::filesystem::path m_readFrom;
};
