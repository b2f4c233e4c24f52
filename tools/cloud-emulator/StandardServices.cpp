/*
 * Builds each service over its own folder, mounts it under a path prefix, and hands back shared
 * pointers to the very objects that were mounted, so later settings reach them.
 */
#include "cloud-emulator/StandardServices.h"

#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/GraphService.h"

namespace cloud_emulator {

StandardServices mountStandardServices(CloudEmulator& emulator) {
    StandardServices services{std::make_shared<DropboxService>(emulator.serviceRoot("dropbox")),
                              std::make_shared<GraphService>(emulator.serviceRoot("graph")),
                              std::make_shared<DriveService>(emulator.serviceRoot("gdrive"))};
    emulator.mount("/dropbox", services.dropbox);
    emulator.mount("/graph", services.graph);
    // Prefix and folder are both "gdrive", though the field is drive.
    emulator.mount("/gdrive", services.drive);
    return services;
}

}  // namespace cloud_emulator
