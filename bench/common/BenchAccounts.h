#pragma once

#include <string>

namespace velt::bench {

// The emulator accepts any application identity; these are the ones the benchmark's sign-ins use, so
// that the child processes' clients match the tokens the parent stored.
inline constexpr const char* kDropboxAppKey = "emulator";
inline constexpr const char* kLiveClientId = "0123456789ABCDEF";
inline constexpr const char* kDriveClientId = "bench-client.apps";
inline constexpr const char* kDriveClientSecret = "bench-client-secret";
inline constexpr const char* kDriveKeychainItem = "VeltFiles: Google Drive";
// Never visited: every sign-in is completed inside the benchmark.
inline constexpr const char* kRedirectBase = "http://127.0.0.1:9/oauth/";

enum class Service { Dropbox, Live, Drive };
enum class Direction { Download, Upload };

inline const char* serviceName(Service service) {
    switch (service) {
    case Service::Dropbox: return "Dropbox";
    case Service::Live: return "SkyDrive";
    case Service::Drive: return "Google Drive";
    }
    return "?";
}

}  // namespace velt::bench
