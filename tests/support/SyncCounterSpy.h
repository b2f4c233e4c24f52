#pragma once

#include <memory>
#include <vector>

#include "state/AppDelegate.h"
#include "state/AppProtocols.h"

namespace velt::testing {

// Stands in for the sync tab's counter: keeps every count it is told to show, in order.
struct SyncCounterSpy : updateSyncLabel {
    void updateSyncLabelCounter(int count) override { shown.push_back(count); }
    std::vector<int> shown;
};

// Puts a fresh spy in the counter's place, on an iPad (where the counter is shown), and hands it back.
inline std::shared_ptr<SyncCounterSpy> spyOnTheSyncCounter() {
    auto counter = std::make_shared<SyncCounterSpy>();
    AppDelegate::shared().setSyncFileCount(counter);
    AppDelegate::shared().setIsiPadDevice(true);
    return counter;
}

}  // namespace velt::testing
