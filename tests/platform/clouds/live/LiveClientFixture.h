/*
 * Shared ground for the client tests: delegates that record what they are told, and a fixture that
 * joins client, transport and emulator in one process. Callbacks arrive while m_env runs, so a
 * test starts an operation, runs the environment until idle and then reads the recorder.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/InProcessTransport.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "support/TestEnvironment.h"

namespace live_testing {

using namespace platform::clouds::live;

// Requests to this host go through the in-process transport, so the name need not resolve.
inline const std::string kBase = "http://emulator.test";
inline const std::string kRedirectUri = "http://127.0.0.1:8123/oauth/live";
// The scopes in the client's own older naming; the sign-in page is asked for Graph scopes instead.
inline const std::vector<std::string> kScopes = {"wl.signin", "wl.basic", "wl.skydrive_update"};

// One callback of either kind. With completed false, only userState and error carry information;
// with completed true, error stays at its default.
struct AuthAnswer {
    bool completed = false;
    LiveConnectSessionStatus status = LiveConnectSessionStatus::Unknown;
    std::shared_ptr<const LiveConnectSession> session;
    std::string userState;
    platform::foundation::Error error;
};

// Appends answers in order of arrival, so tests can check both their number and their sequence. A
// recorder passed to newClient() and then to login() holds the creation's answer at index 0 and
// the login's at index 1.
class AuthRecorder : public LiveAuthDelegate {
public:
    void authCompleted(LiveConnectSessionStatus status, std::shared_ptr<const LiveConnectSession> session,
                       const std::string& userState) override {
        answers.push_back({true, status, std::move(session), userState, {}});
    }
    void authFailed(const platform::foundation::Error& error, const std::string& userState) override {
        answers.push_back({false, LiveConnectSessionStatus::Unknown, nullptr, userState, error});
    }
    std::vector<AuthAnswer> answers;
};

// Keeps the final answer and every progress report. A repeated final answer would overwrite the
// earlier one, so this recorder cannot show duplicates.
class OperationRecorder : public LiveOperationDelegate {
public:
    // Stores a copy, so the result can be read after the callback has returned.
    void liveOperationSucceeded(LiveOperation& operation) override { succeeded = operation; }
    void liveOperationFailed(const LiveError& error, LiveOperation& operation) override {
        failed = error;
        failedOperation = operation;
    }
    void liveDownloadOperationProgressed(const LiveOperationProgress& progress, const std::string&,
                                         LiveOperation&) override {
        downloads.push_back(progress);
    }
    void liveUploadOperationProgressed(const LiveOperationProgress& progress, LiveOperation&) override {
        uploads.push_back(progress);
    }
    // False until the operation has ended one way or the other; progress alone does not count.
    bool answered() const { return succeeded.has_value() || failed.has_value(); }

    std::optional<LiveOperation> succeeded;
    std::optional<LiveError> failed;
    std::optional<LiveOperation> failedOperation;
    std::vector<LiveOperationProgress> downloads;
    std::vector<LiveOperationProgress> uploads;
};

// A Graph emulator in the same process, reached through the in-process transport, and the client's
// environment pointing at it; each test starts with an empty drive and no sign-in.
class LiveClientTest : public ::testing::Test {
protected:
    LiveClientTest();
    ~LiveClientTest() override;

    // A client created over tokens the emulator issued, as after an earlier sign-in.
    std::shared_ptr<LiveConnectClient> signedInClient();
    std::shared_ptr<LiveConnectClient> newClient(const std::shared_ptr<AuthRecorder>& auth);
    // Follows the "Allow" link of the page the client opened, as the browser would.
    std::string allowLinkOfOpenedPage();
    std::string root() const { return m_graph->rootId(); }

    // Declared first because the emulator's folder lies under its root; it is therefore also
    // destroyed last.
    velt::testing::TestEnvironment m_env;
    std::shared_ptr<cloud_emulator::CloudEmulator> m_emulator;
    std::shared_ptr<cloud_emulator::GraphService> m_graph;
    std::shared_ptr<cloud_emulator::InProcessTransport> m_transport;
    // Addresses the client asked to open, oldest first; no real browser is started.
    std::vector<std::string> m_openedPages;
};

}  // namespace live_testing
