/*
 * Performs one copy with the transfer engine in a child process and reports the result as an exit
 * code. The parent packs the job into words with engineArguments, and the child unpacks them with
 * parseEngineArguments and passes the job to runEngine. There the Dropbox session is pointed at
 * the emulator, and an event loop turns until the copy answers or the watchdog ends the wait.
 */
#include "EngineRun.h"

#include <iostream>
#include <memory>

#include "BenchAccounts.h"
#include "BenchWorld.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/net/CurlTransport.h"
#include "transfer/TransferRun.h"

namespace velt::bench {

namespace {

// main compares its first argument with the same text written out, so the two have to agree.
constexpr const char* kEngineFlag = "--engine";
// Far above any loopback run of the sizes used; only a hung run reaches it.
constexpr platform::foundation::Seconds kWatchdog{1800};

}  // namespace

std::vector<std::string> engineArguments(const EngineJob& job) {
    // parseEngineArguments reads these by position, so a change in their order or number has to be
    // made in both.
    return {kEngineFlag,       job.upload ? "up" : "down", job.isFolder ? "folder" : "file", job.home.string(),
            job.baseUrl,       job.deviceFolder,           job.dropboxFolder,                 job.name};
}

std::optional<EngineJob> parseEngineArguments(const std::vector<std::string>& words) {
    // The flag and the seven fields of the job.
    if (words.size() != 8 || words[0] != kEngineFlag) return std::nullopt;
    return EngineJob{words[1] == "up", words[2] == "folder", words[3], words[4], words[5], words[6], words[7]};
}

int runEngine(const EngineJob& job) {
    using namespace platform::clouds::dropbox;
    BenchWorld world(job.home);
    if (!world.prepared().ok()) {
        std::cerr << "engine: " << world.prepared().error().message << "\n";
        return 1;
    }
    DBSessionConfig config;
    const std::string base = job.baseUrl + "/dropbox";
    config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
    config.transport = std::make_shared<platform::net::CurlTransport>();
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    // Set before the run is created, so that the engine finds the emulator's session and not a
    // default one.
    DBSession::setSharedSession(DBSession::create(kDropboxAppKey, "dropbox", config));

    // The hand-over record the screen builds for one ticked row, and the destination it captured.
    // A copy removes nothing: the item's listing time is never compared.
    const TransferRun::Item item{ListedItem(job.upload ? FileAddress{Storage::Device, job.deviceFolder, job.name, {}, {}}
                                                       : FileAddress{Storage::Dropbox, job.dropboxFolder, job.name, {}, {}},
                                            job.isFolder, {}),
                                 std::nullopt};
    const FolderAddress destination = job.upload ? FolderAddress{Storage::Dropbox, job.dropboxFolder}
                                                 : FolderAddress{Storage::Device, job.deviceFolder};
    auto run = TransferRun::create({item}, destination, TransferRun::Kind::Copy);
    std::optional<TransferRun::Outcome> outcome;
    // Both this answer and the watchdog quit the loop; only the answer fills outcome, so an empty
    // one afterwards means the time ran out.
    run->start({}, [&outcome, &world](const TransferRun::Outcome& answer) {
        outcome = answer;
        world.loop().quit();
    });
    world.loop().postDelayed(kWatchdog, [&world] { world.loop().quit(); }, "watchdog");
    world.loop().run();
    // Done on both ways out of the loop, and while the session is still in place.
    run->cancel();
    DBSession::setSharedSession(nullptr);
    if (!outcome) {
        std::cerr << "engine: the run did not answer\n";
        return 1;
    }
    if (!outcome->succeeded) {
        std::cerr << "engine: " << outcome->title << ": " << outcome->message << "\n";
        return 1;
    }
    return 0;
}

}  // namespace velt::bench
