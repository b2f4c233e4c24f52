/*
 * Walks the listing row by row and stops at the first folder row whose name equals the given one,
 * byte by byte with letter case folded.
 */
#include "state/TakenFolderName.h"

#include <algorithm>
#include <cctype>

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which bytes
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool isFolderNameTaken(const ItemRecordList& listing, std::string_view name) {
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const auto found = listing[i].find(folderKey(static_cast<int>(i)));
        if (found != listing[i].end() && equalIgnoringCase(found->second.asString(), name)) return true;
    }
    return false;
}
