#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouds/dropbox/DropboxWire.h"

namespace platform::clouds::dropbox::wire {

// One page of a list_folder answer, read from the text straight into its entries' fields: a page of
// 2,000 entries is never built as a JSON document first, which cost as much as everything done with
// its entries after. An entry's members are read as the document would give them (the last of a
// member given twice counts; one inside a nested value is not the entry's).
struct ListingPage {
    std::vector<RecordFields> entries;
    std::string cursor;  // empty when it is not a string
    bool hasMore = false;

    // None when the text is not a JSON object with an "entries" array.
    static std::optional<ListingPage> read(std::string_view body);
};

}  // namespace platform::clouds::dropbox::wire
