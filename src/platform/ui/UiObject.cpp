/*
 * Numbers objects from an atomic counter starting at 1, so concurrent construction cannot produce
 * duplicates.
 */
#include "platform/ui/UiObject.h"

#include <atomic>

namespace platform::ui {

namespace {
std::atomic<std::uint64_t> gNextId{1};
}

UiObject::UiObject() : m_id(gNextId.fetch_add(1)) {}

}  // namespace platform::ui
