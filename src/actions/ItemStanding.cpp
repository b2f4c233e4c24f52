#include "actions/ItemStanding.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "actions/FolderAddress.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/NameFolding.h"

namespace {

bool isTheItem(const FileAddress& item, const StorageRequests::Entry& entry) {
    if (!item.itemId.empty()) return entry.id == item.itemId;
    if (traits(item.storage).foldsCase) return platform::foundation::foldedName(entry.name) == platform::foundation::foldedName(item.name);
    return entry.name == item.name;
}

struct Look {
    std::shared_ptr<StorageRequests> requests = StorageRequests::create();
    std::vector<Standing> found;
    std::size_t left = 0;
    StandingsLooked looked;

    void answered() {
        if (--left == 0) std::exchange(looked, nullptr)(std::move(found));
    }
};

}  // namespace

void lookWhereItemsStand(std::vector<std::optional<FileAddress>> items, StandingsLooked looked) {
    auto look = std::make_shared<Look>();
    look->found.assign(items.size(), Standing::Unknown);
    look->looked = std::move(looked);
    // One more than the listings, let go of below: an answer that comes at once never ends the look early.
    look->left = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        ++look->left;
        const FileAddress item = *items[i];
        look->requests->list({item.storage, item.folder}, [look, i, item](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
            if (listed.ok())
                look->found[i] = std::any_of(listed.value().begin(), listed.value().end(),
                                             [&](const StorageRequests::Entry& entry) { return isTheItem(item, entry); })
                                     ? Standing::Stands
                                     : Standing::Gone;
            look->answered();
        });
    }
    look->answered();
}
