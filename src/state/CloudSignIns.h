#pragma once

#include "platform/net/OAuth2Session.h"
#include "state/Storage.h"

// The sign-in each cloud account holds at one moment. A run takes them when it begins, and its
// requests of a cloud go out only while that account still holds the same sign-in: work begun under
// one account never goes on under a later sign-in, of that account or another.
struct CloudSignIns {
    platform::net::SignIn dropbox;
    platform::net::SignIn skyDrive;
    platform::net::SignIn googleDrive;

    static CloudSignIns current();
    // These, but for `listed`'s account the sign-in `listedUnder` held: work on items chosen from a
    // listing of that storage belongs to the sign-in the listing was read under.
    CloudSignIns withListingOf(Storage listed, const CloudSignIns& listedUnder) const;
    bool operator==(const CloudSignIns&) const = default;
};
