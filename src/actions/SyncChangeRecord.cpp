/*
 * Walks up from a changed device folder to the nearest attached one, marks that one and raises the
 * count on the iPad's label or the iPhone's tab badge. The walk ends at the first match, so a
 * change counts once even where attached folders are nested.
 */
#include "actions/SyncChangeRecord.h"

#include <string>

#include "state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "services/CountFolderToSync.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSyncTabIndex = 3;

}  // namespace

bool recordChangeInAttachedFolder(const fs::path& folder, int changes) {
    if (changes <= 0) return false;
    const fs::path documents = platform::foundation::AppHome::current().documents();
    fs::path candidate = folder.lexically_normal();
    // Leaving Documents ends the walk; without that test it would stick at the root, whose parent
    // is itself.
    while (!candidate.empty() && platform::foundation::isPathInside(documents, candidate)) {
        // Normalizing keeps a trailing slash, so "A/B/" is cut to "A/B" before the lookup.
        std::string key = candidate.string();
        while (key.size() > 1 && key.back() == '/') key.pop_back();
        if (CountFolderToSync::getValueForKey(key)) {
            CountFolderToSync::setSyncFolderModified(key);
            auto& state = AppDelegate::shared();
            const int count = state.numberOfSyncFolderUpdatedFiles() + changes;
            state.setNumberOfSyncFolderUpdatedFiles(count);
            if (state.isiPadDevice()) {
                if (state.syncFileCount()) state.syncFileCount()->updateSyncLabelCounter(count);
            } else if (auto bar = state.iPhoneDeviceTabBar(); bar && bar->items().size() > kSyncTabIndex) {
                bar->items()[kSyncTabIndex]->setBadgeValue(std::to_string(count));
            }
            return true;
        }
        candidate = candidate.parent_path();
    }
    return false;
}
