#pragma once

#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBMetadata.h"

// How the entries a Dropbox listing left out (DBMetadata::leftOut) are named to the person when a copy
// could not bring them: each is there on Dropbox all the same.
namespace dropbox_left_out {

// `entry` of the listing of `listedFolder`: its place as listed, or, when it gave none, as an entry of
// that folder; then why it was left out.
std::string line(const platform::clouds::dropbox::DBMetadata::LeftOutEntry& entry, const std::string& listedFolder);
// What a copy could not bring, a line each.
std::string notCopiedMessage(const std::vector<std::string>& lines);

}  // namespace dropbox_left_out
