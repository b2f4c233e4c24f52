#include "platform/ui/Animation.h"

#include <mutex>

namespace platform::ui {

namespace {
std::mutex gMutex;
std::vector<AnimationRecord> gRecords;
}  // namespace

void AnimationLog::record(AnimationRecord record) {
    std::lock_guard lock(gMutex);
    gRecords.push_back(std::move(record));
}

std::vector<AnimationRecord> AnimationLog::records() {
    std::lock_guard lock(gMutex);
    return gRecords;
}

void AnimationLog::clear() {
    std::lock_guard lock(gMutex);
    gRecords.clear();
}

}  // namespace platform::ui
