#pragma once

#include <optional>
#include <string_view>

// The four storages a list screen can show. The state object keeps the mode as its stored text
// ("fromLocalDevice", "fromDropBox", ...); screens parse it once and switch on this.
enum class Storage { Device, Dropbox, SkyDrive, GoogleDrive };

// What sets one storage apart where a request or a message depends on it.
struct StorageTraits {
    // Its items are named by their path (a name or folder changed meanwhile is another address), not
    // by an identifier of the service's.
    bool namesByPath;
    // Two names differing in case alone are one name there.
    bool foldsCase;
    // What a move or a replace removes goes to the trash there, as a person's own delete would.
    bool trashesRemovals;
    // Its name as the screens show it, and as a sentence names the place ("on Google Drive").
    std::string_view title, place;
};
const StorageTraits& traits(Storage storage);

// None for any other text: such a mode starts nothing.
std::optional<Storage> storageFromMode(std::string_view mode);
std::string_view modeText(Storage storage);
