#include "services/ZipArchivePlacement.h"

#include <cerrno>
#include <filesystem>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/zip/ZipError.h"
#include "state/KeptOldName.h"
#include "state/RemovalGate.h"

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

bool nameTaken(const Status& taken) { return taken.error().systemCode == EEXIST || taken.error().systemCode == ENOTEMPTY; }

// The zip's one removal: the item set aside from the archive's name, now `keptAs` beside it, goes
// only while it is the file `listed` showed under `name`, in that version. The gate compares it where
// the zip moved it: a rename keeps what makes it that item. Answers whether it went.
bool removeIfAsListed(const std::string& keptAs, const std::string& name, const std::optional<ListedItem>& listed) {
    const bool listedFile = listed && !listed->isFolder && listed->device && listed->device->kind != DeviceItemState::Kind::Folder;
    if (!listedFile || listed->name() != name) return false;
    ListedItem setAside = *listed;
    setAside.address.name = keptAs;
    return RemovalGate::remove(setAside).removedAll();
}

// Moves what has the name `name` in `folder` to the first free "(old)" name beside it, which it answers.
Result<std::string> setAside(const fs::path& folder, const std::string& name) {
    auto kept = platform::foundation::renameIntoFirstFreeName(folder / name, folder, kKeptNames,
                                                               [&](int number) { return keptOldName(name, false, number); });
    if (kept.error != 0) return placingFault(folder / name, kept.error);
    return std::move(kept.name);
}

}  // namespace

ArchivePlacing placeArchive(platform::zip::WholeArchive archive, const std::optional<ListedItem>& listed) {
    const fs::path destination = archive.destination();
    const fs::path folder = destination.parent_path();
    const std::string name = destination.filename().string();
    ArchivePlacing placing;
    std::vector<std::string> setAsideNames;
    for (int attempt = 0;; ++attempt) {
        placing.named = archive.takeFreeName();
        if (placing.named || !nameTaken(placing.named) || attempt == kAttempts) break;
        const auto standing = DeviceItemState::of(destination);
        if (!standing) continue;  // gone meanwhile: the name is free again
        if (standing->kind == DeviceItemState::Kind::Folder) {
            placing.named = placingFault(destination, EISDIR);
            break;
        }
        // Under a name the person sees: a stop before the archive stands leaves it there, whole.
        auto aside = setAside(folder, name);
        if (!aside) {
            placing.named = aside.error();
            break;
        }
        setAsideNames.push_back(aside.value());
    }
    for (auto kept = setAsideNames.rbegin(); kept != setAsideNames.rend(); ++kept) {
        if (placing.named ? removeIfAsListed(*kept, name, listed)
                          : platform::foundation::renameIntoFreeName(folder / *kept, destination) == 0)
            continue;
        placing.othersKeptAs.insert(placing.othersKeptAs.begin(), *kept);
    }
    return placing;
}
