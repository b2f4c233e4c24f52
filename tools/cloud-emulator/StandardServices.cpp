#include "cloud-emulator/StandardServices.h"

#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/GraphService.h"

namespace cloud_emulator {

void mountStandardServices(CloudEmulator& emulator) {
    emulator.mount("/dropbox", std::make_shared<DropboxService>(emulator.serviceRoot("dropbox")));
    emulator.mount("/graph", std::make_shared<GraphService>(emulator.serviceRoot("graph")));
    emulator.mount("/gdrive", std::make_shared<DriveService>(emulator.serviceRoot("gdrive")));
}

}  // namespace cloud_emulator
