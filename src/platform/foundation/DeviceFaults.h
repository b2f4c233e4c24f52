#pragma once

#include <filesystem>
#include <functional>

namespace platform::foundation {

// The calls by which the program writes and reads this device's files ask here first whether to fail,
// so that a test can make one fail with the errno a full, read-only or refusing device gives, as no
// real disk can be made to on demand. In the program no rule is set and every call goes ahead.
// A rename is asked with the name the item is to take (DeviceRename); a removal of a folder's entries
// entry by entry, with each entry's path.
enum class DeviceCall { MakeFolder, WriteFile, ReadFile, Rename, Remove };

class DeviceFaults {
public:
    // The errno a call on `path` fails with, or 0 to let it run. Called on any thread.
    using Rule = std::function<int(DeviceCall call, const std::filesystem::path& path)>;

    // Sets the rule (an empty one clears it). Tests only.
    static void install(Rule rule);
    // The errno the rule gives this call, 0 when none.
    static int errnoFor(DeviceCall call, const std::filesystem::path& path);
};

}  // namespace platform::foundation
