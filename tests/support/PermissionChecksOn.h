#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velt::testing {

// While it lives, the calling thread meets file permissions as their owner does. Run as root (as this
// machine and CI run the tests), a process passes over every permission; here the thread gives up that
// power, and takes it back at the end, so that a folder without its search bit refuses it as it would
// refuse anyone. Other users never had the power: for them nothing changes. Owned by the test that makes
// it, on the thread that runs the code under test.
class PermissionChecksOn {
public:
    PermissionChecksOn() {
        if (!read(m_before)) return;
        Capabilities lowered = m_before;
        lowered.data[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
        m_lowered = write(lowered);
    }
    ~PermissionChecksOn() {
        if (m_lowered) write(m_before);
    }
    PermissionChecksOn(const PermissionChecksOn&) = delete;
    PermissionChecksOn& operator=(const PermissionChecksOn&) = delete;

private:
    struct Capabilities {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    };
    static constexpr __u32 bit(int capability) { return __u32{1} << capability; }
    static bool read(Capabilities& into) { return ::syscall(SYS_capget, &into.header, into.data) == 0; }
    static bool write(Capabilities& from) { return ::syscall(SYS_capset, &from.header, from.data) == 0; }

    Capabilities m_before;
    bool m_lowered = false;
};

}  // namespace velt::testing
