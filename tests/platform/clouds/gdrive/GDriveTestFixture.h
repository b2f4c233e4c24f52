#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/InProcessTransport.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "support/TestEnvironment.h"

namespace velt::testing {

// A Drive emulator in-process behind the client, and a signed-in keychain item.
class GDriveTest : public ::testing::Test {
protected:
    static constexpr const char* kBase = "http://127.0.0.1:9";
    static constexpr const char* kItem = "VeltFiles: Google Drive";
    static constexpr const char* kClientId = "test-client.apps";
    static constexpr const char* kClientSecret = "test-secret";

    GDriveTest();
    ~GDriveTest() override;

    platform::clouds::gdrive::GDriveEndpoints endpoints() const;
    std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> readAuth() const;
    // The whole sign-in: consent page, "Allow", redirect, token exchange.
    std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> signIn();
    // A new client object with the keychain's authorisation set.
    std::shared_ptr<platform::clouds::gdrive::GDriveService> makeService();

    // Runs the query to its answer; fails the test when it does not answer.
    platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult> run(
        const platform::clouds::gdrive::GDriveQuery& query);
    platform::clouds::gdrive::GDriveFile makeFolder(const std::string& title, const std::string& parentId = "root");
    platform::clouds::gdrive::GDriveFile uploadData(const std::string& title, const std::string& data,
                                                    const std::string& parentId = "root");
    std::vector<platform::clouds::gdrive::GDriveFile> listChildren(const std::string& folderId);
    // A raw call to the emulated service, signed with the current access token.
    cloud_emulator::EmulatorResponse callDrive(const std::string& method, const std::string& path,
                                               std::map<std::string, std::string> query = {}, std::string body = {});
    std::string accessToken() const;

    TestEnvironment env;
    std::shared_ptr<cloud_emulator::CloudEmulator> emulator;
    std::shared_ptr<cloud_emulator::DriveService> drive;
    std::shared_ptr<cloud_emulator::InProcessTransport> transport;
    std::shared_ptr<platform::clouds::gdrive::GDriveService> service;
    std::optional<std::string> openedUrl;
};

}  // namespace velt::testing
