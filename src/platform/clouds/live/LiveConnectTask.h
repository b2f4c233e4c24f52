#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperationDelegate.h"

namespace platform::clouds::live {

// One outstanding request: its record, and the delegate it keeps alive until it has answered.
struct LiveConnectClient::Task {
    std::shared_ptr<LiveOperation> operation;
    Delegate delegate;
    std::shared_ptr<net::HttpCall> call;
    // The sign-in the operation began under; its requests go out only while the account holds it,
    // and fail as signed-out ones once it holds another or none.
    net::SignIn signIn;
    std::shared_ptr<net::HttpTransport> transport;
    // Uploads: the bytes come from `data`, or from `source` when it is set.
    std::string data;
    std::filesystem::path source;
    std::uint64_t size = 0;
    // Uploads: where the file goes and under which name, to find it when its session is gone.
    std::string folderId;
    std::string fileName;
    // Uploads that may take an existing file's place: a damaged one is then not removed, as that
    // would take the file with it.
    bool mayReplace = false;
    // The drive whose items the answer names, when it is not the user's own (an item shared with them).
    std::string driveId;
    // Set by the operation's cancel: no further request goes out for it.
    bool cancelled = false;
    // Upload-session recoveries since the last piece that moved the upload forward.
    int recoveries = 0;
    // Uploads: the quickXorHash of the bytes sent, taken as they go out.
    std::shared_ptr<net::ContentDigest> sent = net::ContentDigest::make(net::ContentDigest::Kind::QuickXorHash);
};

}  // namespace platform::clouds::live
