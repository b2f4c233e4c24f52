/*
 * Keeps one process-wide rule that can make a device call fail with an errno it picks; 0 means no
 * refusal.
 */
#include "platform/foundation/DeviceFaults.h"

#include <memory>
#include <mutex>

namespace platform::foundation {

namespace {

std::mutex& ruleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const DeviceFaults::Rule>& installedRule() {
    static std::shared_ptr<const DeviceFaults::Rule> rule;
    return rule;
}

}  // namespace

void DeviceFaults::install(Rule rule) {
    // An empty rule is stored as null, which removes the installed one.
    auto kept = rule ? std::make_shared<const Rule>(std::move(rule)) : nullptr;
    std::lock_guard lock(ruleMutex());
    installedRule() = std::move(kept);
}

int DeviceFaults::errnoFor(DeviceCall call, const std::filesystem::path& path) {
    std::shared_ptr<const Rule> rule;
    {
        std::lock_guard lock(ruleMutex());
        rule = installedRule();
    }
    // Runs outside the lock, so a rule may itself call install; the copied pointer keeps it alive.
    return rule ? (*rule)(call, path) : 0;
}

}  // namespace platform::foundation
