/*
 * Collects the stored sign-ins of the three cloud accounts and, for work chosen from a listing,
 * puts back the one that listing was read under.
 */
#include "state/CloudSignIns.h"

#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "state/CloudAccess.h"

CloudSignIns CloudSignIns::current() {
    using platform::net::OAuth2Session;
    // Follows the field order of the struct; all three share one type, so a swap would compile
    // unnoticed.
    return {OAuth2Session::signInStoredIn(platform::clouds::dropbox::kDropboxKeychainItem),
            OAuth2Session::signInStoredIn(platform::clouds::live::LiveConnectClient::kKeychainItem),
            OAuth2Session::signInStoredIn(CloudAccess::kGoogleDriveKeychainItem)};
}

CloudSignIns CloudSignIns::withListingOf(Storage listed, const CloudSignIns& listedUnder) const {
    CloudSignIns bound = *this;
    // For a Dropbox listing, `dropbox` comes from `listedUnder` while the other two stay.
    switch (listed) {
        case Storage::Device: break;
        case Storage::Dropbox: bound.dropbox = listedUnder.dropbox; break;
        case Storage::SkyDrive: bound.skyDrive = listedUnder.skyDrive; break;
        case Storage::GoogleDrive: bound.googleDrive = listedUnder.googleDrive; break;
    }
    return bound;
}
