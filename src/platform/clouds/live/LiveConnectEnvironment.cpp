/*
 * Keeps one process-wide environment behind a single shared pointer. When nothing is installed,
 * current() builds a default from the cloud settings with a curl transport and stores it, so later
 * calls return that same object until setCurrent puts another in its place.
 */
#include "platform/clouds/live/LiveConnectEnvironment.h"

#include "platform/net/CurlTransport.h"

namespace platform::clouds::live {

namespace {
std::shared_ptr<LiveConnectEnvironment>& installed() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* environment = new std::shared_ptr<LiveConnectEnvironment>();
    return *environment;
}
}  // namespace

LiveEndpoints LiveEndpoints::fromSettings(const net::CloudSettings& settings, std::string redirectUri) {
    return LiveEndpoints{settings.graphApiBase, settings.liveAuthorizeUrl, settings.liveTokenUrl, std::move(redirectUri)};
}

LiveConnectEnvironment& LiveConnectEnvironment::current() {
    auto& environment = installed();
    if (!environment) {
        environment = std::make_shared<LiveConnectEnvironment>();
        // The redirect address comes from the default in LiveEndpoints, the other three from the
        // settings.
        environment->endpoints = LiveEndpoints::fromSettings(net::CloudSettings::current(), LiveEndpoints{}.redirectUri);
        environment->transport = std::make_shared<net::CurlTransport>();
    }
    return *environment;
}

void LiveConnectEnvironment::setCurrent(std::shared_ptr<LiveConnectEnvironment> environment) {
    // A null pointer empties the slot, and the next current() builds the defaults anew.
    installed() = std::move(environment);
}

}  // namespace platform::clouds::live
