#pragma once

#include "cloud-emulator/CloudEmulator.h"

namespace cloud_emulator {

// Mounts the three emulated services at "/dropbox", "/graph" and "/gdrive", each over its own folder
// below the emulator's root.
void mountStandardServices(CloudEmulator& emulator);

}  // namespace cloud_emulator
