/*
 * Runs one single-file copy between two clouds in a child process. The job travels as command-line
 * words and is parsed back; runChain then sets up the process-wide pieces and the clients and
 * waits in the main run loop. The SkyDrive session is restored first, even for a copy from Dropbox
 * to Drive, and its callback starts the transfer. Success and failure both go through finish,
 * which records the outcome and quits the loop, and runChain turns that outcome into the exit
 * status.
 */
#include "ChainRun.h"

#include <iostream>
#include <memory>

#include "BenchAccounts.h"
#include "BenchWorld.h"
#include "actions/SingleFileTransfer.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveConnectEnvironment.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/CurlTransport.h"

namespace velt::bench {

namespace {

constexpr const char* kChainFlag = "--chain";
// Far above any loopback copy of the sizes run; only a hung chain reaches it.
constexpr platform::foundation::Seconds kWatchdog{1800};

// finished stays false until finish is called, which tells a stop by the watchdog from a copy that
// failed.
struct Outcome {
    bool finished = false;
    bool ok = false;
    std::string message;
};

void finish(Outcome& outcome, bool ok, std::string message) {
    outcome = {true, ok, std::move(message)};
    platform::foundation::RunLoop::main().quit();
}

// The application's settings and clients as the program makes them, pointed at the emulator and
// using the identities the benchmark signed in with.
void connectClients(const ChainJob& job) {
    auto settings = std::make_shared<platform::net::CloudSettings>();
    settings->dropboxAppKey = kDropboxAppKey;
    settings->liveClientId = kLiveClientId;
    settings->googleClientId = kDriveClientId;
    settings->googleClientSecret = kDriveClientSecret;
    settings->pointAt(job.baseUrl);
    platform::net::CloudSettings::setCurrent(settings);
    // The Dropbox session, the SkyDrive environment and CloudAccess all share this one transport.
    auto transport = std::make_shared<platform::net::CurlTransport>();
    CloudAccess::setTransport(transport);

    platform::clouds::dropbox::DBSessionConfig config;
    config.transport = transport;
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    platform::clouds::dropbox::DBSession::setSharedSession(
        platform::clouds::dropbox::DBSession::create(kDropboxAppKey, "dropbox", config));

    auto live = std::make_shared<platform::clouds::live::LiveConnectEnvironment>();
    live->endpoints = platform::clouds::live::LiveEndpoints::fromSettings(*settings, std::string(kRedirectBase) + "live");
    live->transport = transport;
    // Sessions come from the keychain, so a request to show a sign-in page is refused and no
    // browser opens.
    live->openUrl = [](const std::string&) { return false; };
    platform::clouds::live::LiveConnectEnvironment::setCurrent(live);
}

// Starts the copy once the stored SkyDrive session has been restored, as the program's sign-in does.
class ChainStarter : public platform::clouds::live::LiveAuthDelegate {
public:
    ChainStarter(ChainJob job, Outcome& outcome) : m_job(std::move(job)), m_outcome(outcome) {}
    // Filled by runChain after the client is created and before the loop runs; a callback that
    // finds it empty ends the job as failed.
    std::weak_ptr<platform::clouds::live::LiveConnectClient> client;
    // Held here so that the transfer outlives authCompleted, which only starts it.
    std::shared_ptr<SingleFileTransfer> transfer;

    void authCompleted(platform::clouds::live::LiveConnectSessionStatus,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string&) override {
        auto live = client.lock();
        if (!live || !session) return finish(m_outcome, false, "no stored SkyDrive session");
        AppDelegate::shared().setLiveClient(live);
        FileAddress source;
        FolderAddress destination;
        source.name = m_job.sourceName;
        if (m_job.pair == ChainPair::DropboxToDrive) {
            source.storage = Storage::Dropbox;
            // A Dropbox file is addressed by folder and name: /bench/src.bin gives the folder
            // /bench.
            source.folder = m_job.source.substr(0, m_job.source.find_last_of('/'));
            destination = {Storage::GoogleDrive, m_job.destination};
        } else {
            source.storage = Storage::SkyDrive;
            source.itemId = m_job.source;
            destination = {Storage::Dropbox, m_job.destination};
        }
        // A copy removes nothing: the file's address is enough, its listing time never compared.
        transfer = SingleFileTransfer::create(ListedItem(source, false, {}), destination, SingleFileTransfer::Kind::Copy);
        transfer->start(nullptr, [this](const SingleFileTransfer::Outcome& outcome) {
            finish(m_outcome, outcome.result == SingleFileTransfer::Result::Succeeded, outcome.title + ": " + outcome.message);
        });
    }
    void authFailed(const platform::foundation::Error& error, const std::string&) override {
        finish(m_outcome, false, error.message);
    }

private:
    ChainJob m_job;
    Outcome& m_outcome;
};

}  // namespace

// Seven words whose order parseChainArguments relies on, for example --chain, 0, home, base
// address, /bench/src.bin, src.bin, root.
std::vector<std::string> chainArguments(const ChainJob& job) {
    return {kChainFlag, std::to_string(static_cast<int>(job.pair)), job.home.string(), job.baseUrl, job.source,
            job.sourceName, job.destination};
}

std::optional<ChainJob> parseChainArguments(const std::vector<std::string>& words) {
    // Only 0 and 1 are accepted, so the cast below lands on a declared pair.
    if (words.size() != 7 || words[0] != kChainFlag || (words[1] != "0" && words[1] != "1")) return std::nullopt;
    return ChainJob{static_cast<ChainPair>(words[1][0] - '0'), words[2], words[3], words[4], words[5], words[6]};
}

int runChain(const ChainJob& job) {
    // Made first: finish quits the main loop installed here, and the stored sessions are read from
    // this home's keychain.
    BenchWorld world(job.home);
    if (!world.prepared().ok()) {
        std::cerr << "cannot use the home folder: " << world.prepared().error().message << "\n";
        return 1;
    }
    connectClients(job);
    // Declared before the starter, which keeps a reference to it.
    Outcome outcome;
    auto starter = std::make_shared<ChainStarter>(job, outcome);
    auto created = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
        kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, starter, "bench");
    if (!created.ok()) {
        std::cerr << created.error().message << "\n";
        return 1;
    }
    starter->client = created.value();
    // Quitting without touching the outcome leaves finished false, which is reported below as no
    // answer in time.
    world.loop().postDelayed(kWatchdog, [&world] { world.loop().quit(); }, "watchdog");
    world.loop().run();
    // The transfer and the clients are let go while the loop and keychain held by world still
    // stand.
    starter->transfer.reset();
    AppDelegate::shared().setLiveClient(nullptr);
    CloudAccess::releaseClients();
    if (outcome.ok) return 0;
    std::cerr << "chain failed: " << (outcome.finished ? outcome.message : "no answer in time") << "\n";
    return 1;
}

}  // namespace velt::bench
