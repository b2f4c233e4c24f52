#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::clouds::live {

// The Live Connect scopes the program asks for, and the Microsoft Graph scopes they stand for now:
//
//   Live Connect         Graph
//   wl.signin            offline_access    (stay signed in: the service hands out a refresh token)
//   wl.offline_access    offline_access
//   wl.basic             -                 (the profile is never read)
//   wl.skydrive          Files.Read.All
//   wl.skydrive_update   Files.ReadWrite.All   (covers Files.Read.All)
//
// The ".All" forms, because Live's file scopes reached folders shared with the person too, and Graph
// refuses items of another person's drive to a token holding only Files.Read or Files.ReadWrite.
// Any other scope has no Graph counterpart and asks for nothing.

// The scope list split at spaces, tabs and newlines.
std::vector<std::string> splitLiveScopes(std::string_view text);
// The Graph scopes, each once, file scopes first: {"wl.signin", "wl.basic", "wl.skydrive_update"}
// -> {"Files.ReadWrite.All", "offline_access"}.
std::vector<std::string> graphScopesFor(const std::vector<std::string>& liveScopes);
// True when a session granted `granted` (Live scopes) needs no new sign-in for `requested`.
bool liveScopesCover(const std::vector<std::string>& granted, const std::vector<std::string>& requested);

}  // namespace platform::clouds::live
