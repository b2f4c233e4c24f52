#include "state/CloudSignIns.h"

#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "state/CloudAccess.h"

CloudSignIns CloudSignIns::current() {
    using platform::net::OAuth2Session;
    return {OAuth2Session::signInStoredIn(platform::clouds::dropbox::kDropboxKeychainItem),
            OAuth2Session::signInStoredIn(platform::clouds::live::LiveConnectClient::kKeychainItem),
            OAuth2Session::signInStoredIn(CloudAccess::kGoogleDriveKeychainItem)};
}
