#pragma once

#include <string>

#include "platform/clouds/live/LiveOperation.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::live {

// The answers to requests. A request holds its delegate until it has answered, so a screen may let go
// of its worker at once; every answer arrives on the main run loop.
class LiveOperationDelegate {
public:
    virtual ~LiveOperationDelegate() = default;
    virtual void liveOperationSucceeded(LiveOperation&) {}
    virtual void liveOperationFailed(const LiveError&, LiveOperation&) {}
    // Downloads to memory hand no partial bytes over (`dataSoFar` stays empty): the file arrives whole.
    virtual void liveDownloadOperationProgressed(const LiveOperationProgress&, const std::string& /*dataSoFar*/,
                                                 LiveOperation&) {}
    virtual void liveUploadOperationProgressed(const LiveOperationProgress&, LiveOperation&) {}
    // The request pauses before trying again, long enough for the person to be shown (see
    // net::HttpCallbacks::waiting); told again with no length as it goes on.
    virtual void liveOperationWaiting(const net::RetryWait&, LiveOperation&) {}
};

}  // namespace platform::clouds::live
