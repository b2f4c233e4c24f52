#pragma once

#include <memory>

#include "cloud-emulator/CloudEmulator.h"

namespace cloud_emulator {

class DriveService;
class DropboxService;
class GraphService;

// The three services as mounted, for what is set on them beside the wire (tokens, registered
// redirect addresses).
struct StandardServices {
    std::shared_ptr<DropboxService> dropbox;
    std::shared_ptr<GraphService> graph;
    std::shared_ptr<DriveService> drive;
};

// Mounts the three emulated services at "/dropbox", "/graph" and "/gdrive", each over its own folder
// below the emulator's root.
StandardServices mountStandardServices(CloudEmulator& emulator);

}  // namespace cloud_emulator
