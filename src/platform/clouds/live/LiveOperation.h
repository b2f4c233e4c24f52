#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clouds/live/LiveListedItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace platform::clouds::live {

inline constexpr const char* kLiveErrorDomain = "LiveConnect";

// A failed request: `error` for the person, `userInfo["code"]` for the program ("resource_already_exists",
// "resource_not_found", "request_token_expired", "request_failed").
struct LiveError {
    foundation::Error error;
    std::map<std::string, std::string> userInfo;

    std::string code() const {
        auto it = userInfo.find("code");
        return it == userInfo.end() ? std::string() : it->second;
    }
    std::string localizedDescription() const { return error.localizedDescription(); }
};

// One request and, once answered, its outcome, in the shapes of the Live Connect service.
struct LiveOperation {
    std::string path;          // the Live path as asked, e.g. "me/skydrive/files", "<id>/content"
    std::string method;        // "GET", "POST", "PUT", "DELETE", "MOVE", "COPY", "UPLOAD"
    std::string userState;     // handed back untouched
    // The answer record of one item ("link", "id", "name", ...).
    nlohmann::json result = nlohmann::json::object();
    // A listing's entries (the Live answer's "data"), in the service's order; empty for other requests.
    std::vector<LiveListedItem> items;
    std::string data;          // downloads to memory: the whole file
    std::filesystem::path filePath;  // downloads to a file: where it was put

    // Stops the request where it is: nothing more is sent for it and its delegate hears nothing more.
    // Main loop only; a request that has answered is not affected.
    void cancel() const {
        if (m_cancel) m_cancel();
    }

private:
    friend class LiveConnectClient;
    std::function<void()> m_cancel;
};

// How far a transfer has come; totalBytes is -1 while the size is not known.
struct LiveOperationProgress {
    std::uint64_t bytesTransferred = 0;
    std::int64_t totalBytes = -1;
    double progressPercentage = 0;  // 0..1
};

}  // namespace platform::clouds::live
