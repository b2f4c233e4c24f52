#pragma once

#include <sys/stat.h>

namespace platform::foundation {

// The one door through which the program reads an item's record from the file system (statx). A test
// puts another call in its place to see the program on a file system that keeps no birth times (NFS,
// sshfs, some FUSE file systems, older kernels), which a test machine's own disk seldom is.
using StatxCall = int (*)(int folder, const char* path, int flags, unsigned mask, struct statx* info);

int readItemRecord(int folder, const char* path, int flags, unsigned mask, struct statx* info);

// Puts `call` in statx's place while it lives; the call before it comes back when it goes. Made and
// dropped while no other thread reads a record.
class StatxStandIn {
public:
    explicit StatxStandIn(StatxCall call);
    ~StatxStandIn();
    StatxStandIn(const StatxStandIn&) = delete;
    StatxStandIn& operator=(const StatxStandIn&) = delete;

private:
    StatxCall m_before;
};

}  // namespace platform::foundation
