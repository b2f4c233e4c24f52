/*
 * Carries out one upload or download through the Dropbox, Live or Drive client and turns its
 * answer into an exit code. The job crosses the command line as seven words, written by
 * childArguments and read by parseChildArguments. runClientTransfer calls the start function of
 * the job's service, which builds the client over a curl transport, and then blocks in the main
 * loop. The client's answer arrives in a delegate or a lambda, which fills the one Outcome and
 * quits that loop. The objects that must live until then are held in `keep`.
 */
#include "ClientTransfer.h"

#include <iostream>
#include <memory>

#include "BenchWorld.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/net/CurlTransport.h"

namespace velt::bench {

namespace fs = std::filesystem;
using platform::foundation::Seconds;

namespace {

constexpr const char* kChildFlag = "--client";
// Far above any loopback transfer of the sizes run; only a hung client reaches it.
constexpr Seconds kWatchdog{1800};

// How a child's transfer ends: the client's answer, or the watchdog's.
struct Outcome {
    // Still false after the loop has ended means that the watchdog quit it. Once true, `ok` tells
    // success from a failure explained by `message`.
    bool finished = false;
    bool ok = false;
    std::string message;

    void succeed() { finished = true, ok = true; }
    void fail(std::string why) { finished = true, message = std::move(why); }
};

// Folds the four download and upload answers into one Outcome. They need not be told apart, since
// a process makes a single transfer.
class DropboxAnswers : public platform::clouds::dropbox::DBRestClientDelegate {
public:
    explicit DropboxAnswers(Outcome& outcome) : m_outcome(outcome) {}
    using Client = platform::clouds::dropbox::DBRestClient;
    using DBError = platform::clouds::dropbox::DBError;

    void restClientLoadedFile(Client&, const std::string&) override { done(); }
    void restClientLoadFileFailedWithError(Client&, const DBError& e) override { failed(e.message); }
    void restClientUploadedFileFromMetadata(Client&, const std::string&, const std::string&,
                                            const platform::clouds::dropbox::DBMetadata&) override {
        done();
    }
    void restClientUploadFileFailedWithError(Client&, const DBError& e) override { failed(e.message); }

private:
    void done() {
        m_outcome.succeed();
        platform::foundation::RunLoop::main().quit();
    }
    void failed(const std::string& why) {
        m_outcome.fail(why);
        platform::foundation::RunLoop::main().quit();
    }
    // Held by reference, so the Outcome must outlive this delegate; runClientTransfer declares it
    // before `keep` for that reason to hold.
    Outcome& m_outcome;
};

void startDropbox(const TransferJob& job, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::dropbox;
    DBSessionConfig config;
    const std::string base = job.baseUrl + "/dropbox";
    // All four endpoints share the prefix baseUrl + "/dropbox", which keeps Dropbox requests apart
    // from those under "/graph" and "/gdrive" on the same server.
    config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
    config.transport = std::make_shared<platform::net::CurlTransport>();
    config.redirectUri = std::string(kRedirectBase) + "dropbox";
    auto session = DBSession::create(kDropboxAppKey, "dropbox", config);
    auto client = DBRestClient::create(session);
    auto answers = std::make_shared<DropboxAnswers>(outcome);
    client->setDelegate(answers);
    if (job.direction == Direction::Download) {
        client->loadFile(job.remote, job.localFile.string());
    } else {
        // An upload takes a bare name and a fixed folder, so "client-up-0.bin" is stored as
        // "/bench/client-up-0.bin". A download, by contrast, needs the full path in `remote`.
        client->uploadFile(job.remote, "/bench", std::nullopt, job.localFile.string());
    }
    // As shared_ptr<void> the different types fit in one vector, and each still runs its own
    // destructor when released.
    keep.insert(keep.end(), {session, client, answers});
}

class LiveAnswers : public platform::clouds::live::LiveOperationDelegate {
public:
    explicit LiveAnswers(Outcome& outcome) : m_outcome(outcome) {}
    void liveOperationSucceeded(platform::clouds::live::LiveOperation&) override {
        m_outcome.succeed();
        platform::foundation::RunLoop::main().quit();
    }
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation&) override {
        m_outcome.fail(error.localizedDescription());
        platform::foundation::RunLoop::main().quit();
    }

private:
    Outcome& m_outcome;
};

// Starts the transfer once the stored session has been restored.
class LiveStarter : public platform::clouds::live::LiveAuthDelegate {
public:
    LiveStarter(const TransferJob& job, Outcome& outcome) : m_job(job), m_outcome(outcome) {}
    // Set by startLive after the client exists, because the client's creation already needs this
    // delegate. It is weak, so the delegate does not keep the client alive.
    std::weak_ptr<platform::clouds::live::LiveConnectClient> client;

    void authCompleted(platform::clouds::live::LiveConnectSessionStatus,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string&) override {
        auto live = client.lock();
        // The status argument is not looked at: a missing session alone decides that there is
        // nothing to transfer with. An expired or unset client ends the run the same way, rather
        // than leaving it to the watchdog.
        if (!live || !session) return failed("no stored SkyDrive session");
        auto answers = std::make_shared<LiveAnswers>(m_outcome);
        if (m_job.direction == Direction::Download) {
            // A download addresses the item's content, so id "abc" becomes the path "abc/content".
            // An upload gives the folder and the new file name separately.
            live->downloadFromPathToFile(m_job.remote + "/content", m_job.localFile, answers, "bench");
        } else {
            live->uploadToPathFromFile("me/skydrive", m_job.remote, m_job.localFile,
                                       platform::clouds::live::LiveOverwriteOption::Overwrite, answers, "bench");
        }
    }
    void authFailed(const platform::foundation::Error& error, const std::string&) override { failed(error.message); }

private:
    void failed(const std::string& why) {
        m_outcome.fail(why);
        platform::foundation::RunLoop::main().quit();
    }
    // A copy, because the job is read only when the authorization answer arrives.
    TransferJob m_job;
    Outcome& m_outcome;
};

// Starts no transfer itself: it creates the client, and LiveStarter::authCompleted goes on from
// there once a session is available.
void startLive(const TransferJob& job, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::live;
    auto environment = std::make_shared<LiveConnectEnvironment>();
    const std::string base = job.baseUrl + "/graph";
    environment->endpoints = LiveEndpoints{base + "/v1.0", base + "/login/consumers/oauth2/v2.0/authorize",
                                           base + "/login/consumers/oauth2/v2.0/token",
                                           std::string(kRedirectBase) + "live"};
    environment->transport = std::make_shared<platform::net::CurlTransport>();
    // Opening a page is refused, so no sign-in in a browser can take place and the run depends on
    // the stored session.
    environment->openUrl = [](const std::string&) { return false; };
    // The current environment is shared state. It is set before the client is created, and
    // runClientTransfer unsets it after the clients are released.
    LiveConnectEnvironment::setCurrent(environment);
    auto starter = std::make_shared<LiveStarter>(job, outcome);
    auto created = LiveConnectClient::initWithClientIdScopesDelegateUserState(
        kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, starter, "bench");
    // This finishes the outcome before the loop has started; runClientTransfer sees that and skips
    // the loop, which would otherwise wait for the watchdog.
    if (!created.ok()) return outcome.fail(created.error().message);
    starter->client = created.value();
    keep.insert(keep.end(), {environment, starter, created.value()});
}

// Works without a delegate: both directions answer through a lambda that holds `outcome` by
// reference and quits the main loop after filling it.
void startDrive(const TransferJob& job, Outcome& outcome, std::vector<std::shared_ptr<void>>& keep) {
    using namespace platform::clouds::gdrive;
    const std::string base = job.baseUrl + "/gdrive";
    const GDriveEndpoints endpoints{base, base + "/o/oauth2/v2/auth", base + "/oauth2/token"};
    auto service = GDriveService::create(endpoints, std::make_shared<platform::net::CurlTransport>());
    service->setAuthorizer(
        GDriveAuthorization::authForGoogleFromKeychainForName(kDriveKeychainItem, kDriveClientId, kDriveClientSecret));
    keep.push_back(service);
    auto quit = [] { platform::foundation::RunLoop::main().quit(); };
    if (job.direction == Direction::Download) {
        // "alt=media" asks Drive for the file's bytes instead of its metadata. For id "abc" the
        // URL ends in "/abc?alt=media".
        auto fetcher = service->fetcherService()->fetcherWithURLString(endpoints.filesUrl() + "/" + job.remote +
                                                                       "?alt=media");
        fetcher->beginFetchToFile(job.localFile, [&outcome, quit](const platform::foundation::Result<std::filesystem::path>& status) {
            status.ok() ? outcome.succeed() : outcome.fail(status.error().message);
            quit();
        });
        keep.push_back(fetcher);
        return;
    }
    GDriveFile file;
    file.setTitle(job.remote);
    // "root" is Drive's alias for the top folder of the account.
    file.setParents({{"root"}});
    service->executeQuery(
        GDriveQuery::queryForFilesInsertWithObject(
            file, GDriveUploadParameters::uploadParametersWithFileURL(job.localFile, "application/octet-stream")),
        [&outcome, quit](platform::foundation::Result<GDriveQueryResult> result) {
            result.ok() ? outcome.succeed() : outcome.fail(result.error().message);
            quit();
        });
}

}  // namespace

// The enums travel as integers, and parseChildArguments accepts a single digit for each. A change
// to the order or number of words has to be made in both functions.
std::vector<std::string> childArguments(const TransferJob& job) {
    return {kChildFlag,
            std::to_string(static_cast<int>(job.service)),
            std::to_string(static_cast<int>(job.direction)),
            job.home.string(),
            job.baseUrl,
            job.localFile.string(),
            job.remote};
}

std::optional<TransferJob> parseChildArguments(const std::vector<std::string>& words) {
    if (words.size() != 7 || words[0] != kChildFlag) return std::nullopt;
    if (words[1].size() != 1 || words[2].size() != 1) return std::nullopt;
    // The character '2' gives 2, while a letter such as 'a' gives 49 and is refused by the range
    // check before it can be cast to an enum.
    const int service = words[1][0] - '0';
    const int direction = words[2][0] - '0';
    if (service < 0 || service > 2 || direction < 0 || direction > 1) return std::nullopt;
    return TransferJob{static_cast<Service>(service), static_cast<Direction>(direction), words[3], words[4], words[5],
                       words[6]};
}

int runClientTransfer(const TransferJob& job) {
    BenchWorld world(job.home);
    if (!world.prepared().ok()) {
        std::cerr << "cannot use the home folder: " << world.prepared().error().message << "\n";
        return 1;
    }
    Outcome outcome;
    std::vector<std::shared_ptr<void>> keep;
    // A start function may report a failure at once through `outcome`, so the result is checked
    // before the loop is entered.
    switch (job.service) {
    case Service::Dropbox: startDropbox(job, outcome, keep); break;
    case Service::Live: startLive(job, outcome, keep); break;
    case Service::Drive: startDrive(job, outcome, keep); break;
    }
    if (!outcome.finished) {
        world.loop().postDelayed(kWatchdog, [&world] { world.loop().quit(); }, "watchdog");
        world.loop().run();
    }
    // The clients are released while the world, its loop and `outcome` still exist, and before the
    // environment is unset.
    keep.clear();
    platform::clouds::live::LiveConnectEnvironment::setCurrent(nullptr);
    if (outcome.ok) return 0;
    // An outcome that never finished has no message of its own, so the watchdog's case gets a
    // fixed text.
    std::cerr << serviceName(job.service) << (job.direction == Direction::Download ? " download" : " upload")
              << " failed: " << (outcome.finished ? outcome.message : "no answer in time") << "\n";
    return 1;
}

}  // namespace velt::bench
