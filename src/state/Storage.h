#pragma once

#include <optional>
#include <string_view>

// The four storages a list screen can show. The state object keeps the mode as its stored text
// ("fromLocalDevice", "fromDropBox", ...); screens parse it once and switch on this.
enum class Storage { Device, Dropbox, SkyDrive, GoogleDrive };

// None for any other text: such a mode starts nothing.
std::optional<Storage> storageFromMode(std::string_view mode);
std::string_view modeText(Storage storage);
