/*
 * Sends record reads through one atomic function pointer, which starts at the system call.
 */
#include "platform/foundation/ItemRecordCall.h"

#include <fcntl.h>

#include <atomic>

namespace platform::foundation {

namespace {

int systemStatx(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
    return ::statx(folder, path, flags, mask, info);
}

std::atomic<StatxCall> g_statx{&systemStatx};

}  // namespace

int readItemRecord(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
    return g_statx.load()(folder, path, flags, mask, info);
}

StatxStandIn::StatxStandIn(StatxCall call) : m_before(g_statx.exchange(call)) {}

StatxStandIn::~StatxStandIn() { g_statx.store(m_before); }

}  // namespace platform::foundation
