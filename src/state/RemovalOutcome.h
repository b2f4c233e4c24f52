#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

// What a removal through RemovalGate left where it was, each item by the path a person reads (the
// item's own name first: "Album/late.txt"), with why; and the first failure of the device or service
// itself. Nothing left and no failure: everything asked for is gone. The message of whoever asked
// names what was left (leftNames), in words of its own.
struct RemovalOutcome {
    enum class Why {
        // No longer the item listed or written (saved over, replaced, moved there since): another's.
        Changed,
        // Saved in the listed folder after the listing.
        Newer,
        // In a folder the program wrote, but not written by the program.
        NotWritten,
        // Could not be removed: see `failure`.
        Failed,
    };
    struct Left {
        std::string path;
        Why why = Why::Changed;
    };

    std::vector<Left> left;
    // Why the first item that could not be removed for a reason other than those above was not: a
    // device fault carries its errno as `systemCode`.
    std::optional<platform::foundation::Error> failure;

    bool removedAll() const { return left.empty() && !failure; }
    bool leftAny(Why why) const;
    // ""late.txt", "Sub/new.txt" and 3 more": at most five paths, quoted, as a person reads them.
    std::string leftNames() const;
};
