#pragma once

#include <initializer_list>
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

// How finely the file system stamps times: as this machine's disk does, or in whole seconds, or in
// twos (FAT; some network and FUSE file systems).
enum class StampTicks { Fine, Seconds, TwoSeconds };

// Every record the program reads while it lives comes as such a file system gives it.
class BirthTimesAs {
public:
    explicit BirthTimesAs(BirthTimes birthTimes, StampTicks ticks = StampTicks::Fine) {
        const bool hidden = birthTimes == BirthTimes::Hidden;
        switch (ticks) {
            case StampTicks::Fine:
                if (hidden) m_standIn.emplace(&recordAs<true, 0>);
                break;
            case StampTicks::Seconds: m_standIn.emplace(hidden ? &recordAs<true, 1> : &recordAs<false, 1>); break;
            case StampTicks::TwoSeconds: m_standIn.emplace(hidden ? &recordAs<true, 2> : &recordAs<false, 2>); break;
        }
    }

private:
    template <bool HideBirth, long Seconds>
    static int recordAs(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
        const int answer = ::statx(folder, path, flags, mask, info);
        if (answer != 0) return answer;
        if (HideBirth) {
            info->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
            info->stx_btime = {};
        }
        if constexpr (Seconds > 0) {
            for (struct statx_timestamp* stamp : {&info->stx_atime, &info->stx_btime, &info->stx_ctime, &info->stx_mtime}) {
                stamp->tv_sec -= stamp->tv_sec % Seconds;
                stamp->tv_nsec = 0;
            }
        }
        return answer;
    }

    std::optional<platform::foundation::StatxStandIn> m_standIn;
};

}  // namespace velt::testing
