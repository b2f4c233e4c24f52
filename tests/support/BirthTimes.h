#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/foundation/ItemRecordCall.h"

namespace velt::testing {

// Whether the file system the program runs on keeps birth times: a test runs once as on this machine's
// disk, and once as on one that keeps none (NFS, sshfs, some FUSE file systems, older kernels).
enum class BirthTimes { Shown, Hidden };

inline std::string birthTimesName(BirthTimes birthTimes) {
    return birthTimes == BirthTimes::Shown ? "BirthTimesShown" : "BirthTimesHidden";
}

inline void PrintTo(BirthTimes birthTimes, std::ostream* out) { *out << birthTimesName(birthTimes); }

// Every record the program reads while it lives comes as such a file system gives it.
class BirthTimesAs {
public:
    explicit BirthTimesAs(BirthTimes birthTimes) {
        if (birthTimes == BirthTimes::Hidden) m_standIn.emplace(&withoutBirthTimes);
    }

private:
    static int withoutBirthTimes(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
        const int answer = ::statx(folder, path, flags, mask, info);
        if (answer == 0) {
            info->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
            info->stx_btime = {};
        }
        return answer;
    }

    std::optional<platform::foundation::StatxStandIn> m_standIn;
};

}  // namespace velt::testing
