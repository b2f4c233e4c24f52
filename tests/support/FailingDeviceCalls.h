#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/DeviceFaults.h"

namespace velt::testing {

// While it lives, the program's device calls of one kind on any path holding `pathPart` fail with
// `code`, as a full device (ENOSPC), a read-only one (EROFS) or a refused folder (EACCES) fails them,
// with no such device made. Owned by the test that makes it; one at a time.
class FailingDeviceCalls {
public:
    FailingDeviceCalls(platform::foundation::DeviceCall call, int code, std::string pathPart = {}) {
        platform::foundation::DeviceFaults::install(
            [call, code, pathPart = std::move(pathPart)](platform::foundation::DeviceCall made, const std::filesystem::path& path) {
                return made == call && path.string().find(pathPart) != std::string::npos ? code : 0;
            });
    }
    // The same for the calls on any path `matches` takes: one item by its own name, where a part of a
    // path would also match the scratch names made from it.
    FailingDeviceCalls(platform::foundation::DeviceCall call, int code,
                       std::function<bool(const std::filesystem::path&)> matches) {
        platform::foundation::DeviceFaults::install(
            [call, code, matches = std::move(matches)](platform::foundation::DeviceCall made, const std::filesystem::path& path) {
                return made == call && matches(path) ? code : 0;
            });
    }
    ~FailingDeviceCalls() { platform::foundation::DeviceFaults::install({}); }
    FailingDeviceCalls(const FailingDeviceCalls&) = delete;
    FailingDeviceCalls& operator=(const FailingDeviceCalls&) = delete;
};

}  // namespace velt::testing
