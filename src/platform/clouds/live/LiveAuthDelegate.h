#pragma once

#include <memory>
#include <string>

#include "platform/clouds/live/LiveConnectSession.h"
#include "platform/foundation/Error.h"

namespace platform::clouds::live {

enum class LiveConnectSessionStatus { Unknown = 0, Connected = 1, NotConnected = 2 };

// The answers to creation, sign-in and sign-out, each with the user state given to the call.
class LiveAuthDelegate {
public:
    virtual ~LiveAuthDelegate() = default;
    // `session` is null when nobody is signed in.
    virtual void authCompleted(LiveConnectSessionStatus, std::shared_ptr<const LiveConnectSession>,
                               const std::string& /*userState*/) {}
    virtual void authFailed(const foundation::Error&, const std::string& /*userState*/) {}
};

}  // namespace platform::clouds::live
