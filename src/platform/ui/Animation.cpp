/*
 * Keeps one process-wide list of animation records, with a mutex around each access.
 */
#include "platform/ui/Animation.h"

#include <mutex>

namespace platform::ui {

namespace {
std::mutex gAnimationMutex;
std::vector<AnimationRecord> gRecords;
}  // namespace

void AnimationLog::record(AnimationRecord record) {
    std::lock_guard lock(gAnimationMutex);
    gRecords.push_back(std::move(record));
}

std::vector<AnimationRecord> AnimationLog::records() {
    std::lock_guard lock(gAnimationMutex);
    // The copy is made under the lock, so later records never alter it.
    return gRecords;
}

void AnimationLog::clear() {
    std::lock_guard lock(gAnimationMutex);
    gRecords.clear();
}

}  // namespace platform::ui
