/*
 * Tests how cloud settings are put together from a JSON file and environment variables. Each test
 * may write the fixture's file, then loads it with a map standing in for the process environment,
 * so real variables can't leak in. The loaded settings are then asked for addresses, keys, the
 * page's port and what is still missing. The environment wins over the file, and an absent file is
 * no error while a malformed one is.
 */
#include "platform/net/CloudSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/TestEnvironment.h"

namespace {

using platform::net::CloudService;
using platform::net::CloudSettings;

// The lambda captures the map by value, so the lookup stays valid after the caller's temporary map
// is gone. A name not in the map gives nullopt, as an unset variable would.
CloudSettings::Environment fakeEnvironment(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

class CloudSettingsTest : public ::testing::Test {
protected:
    velt::testing::TestEnvironment m_env;
    // Initialised from m_env, so it must stay declared after it. Only the path is made here: a
    // test that writes nothing loads with the file absent.
    std::filesystem::path m_file = m_env.root() / "clouds.json";
};

TEST_F(CloudSettingsTest, WithoutSettingsNothingCanBeLinkedAndTheMessageNamesTheSetting) {
    const auto settings = CloudSettings::load(m_file, fakeEnvironment({}));
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value().dropboxApiBase, "https://api.dropboxapi.com");
    struct Case {
        CloudService service;
        const char* variable;
    };
    for (const auto& c : {Case{CloudService::Dropbox, "VELT_DROPBOX_APP_KEY"}, Case{CloudService::Live, "VELT_LIVE_CLIENT_ID"},
                          Case{CloudService::GoogleDrive, "VELT_GOOGLE_CLIENT_ID"}}) {
        const auto message = settings.value().missingSettingMessage(c.service);
        ASSERT_TRUE(message.has_value()) << c.variable;
        EXPECT_NE(message->find(c.variable), std::string::npos) << *message;
    }
}

TEST_F(CloudSettingsTest, FileSettingsAreOverriddenByTheEnvironment) {
    std::ofstream(m_file) << R"({"dropbox": {"appKey": "filekey", "appSecret": "filesecret"},
                                 "gdrive": {"clientId": "gid", "apiBase": "https://example.test/drive"},
                                 "live": {"clientId": 12}})";
    // The file's "filekey" gives way to "envkey", while the Google client id comes from the file
    // and its secret from the environment: the sources are merged value by value, not chosen as a
    // whole.
    const auto settings = CloudSettings::load(
        m_file, fakeEnvironment({{"VELT_DROPBOX_APP_KEY", "envkey"}, {"VELT_GOOGLE_CLIENT_SECRET", "gsecret"}}));
    ASSERT_TRUE(settings.ok());
    const auto& s = settings.value();
    EXPECT_EQ(s.dropboxAppKey, "envkey");
    EXPECT_EQ(s.googleClientId, "gid");
    EXPECT_EQ(s.googleClientSecret, "gsecret");
    EXPECT_EQ(s.driveApiBase, "https://example.test/drive");
    EXPECT_TRUE(s.liveClientId.empty());  // a number is not a client id
    EXPECT_FALSE(s.missingSettingMessage(CloudService::Dropbox).has_value());
    EXPECT_FALSE(s.missingSettingMessage(CloudService::GoogleDrive).has_value());
    EXPECT_TRUE(s.missingSettingMessage(CloudService::Live).has_value());
}

TEST_F(CloudSettingsTest, OneBaseUrlPointsEveryServiceAtTheEmulator) {
    // The base ends in a slash and the expected addresses have a single one after the port, so the
    // trailing slash must be dropped before the paths are joined on.
    const auto settings = CloudSettings::load(m_file, fakeEnvironment({{"VELT_CLOUD_BASE_URL", "http://127.0.0.1:8080/"}}));
    ASSERT_TRUE(settings.ok());
    const auto& s = settings.value();
    EXPECT_EQ(s.dropboxApiBase, "http://127.0.0.1:8080/dropbox/api");
    EXPECT_EQ(s.dropboxContentBase, "http://127.0.0.1:8080/dropbox/content");
    EXPECT_EQ(s.dropboxAuthorizeUrl, "http://127.0.0.1:8080/dropbox/www/oauth2/authorize");
    EXPECT_EQ(s.dropboxTokenUrl, "http://127.0.0.1:8080/dropbox/api/oauth2/token");
    EXPECT_EQ(s.graphApiBase, "http://127.0.0.1:8080/graph/v1.0");
    EXPECT_EQ(s.liveTokenUrl, "http://127.0.0.1:8080/graph/login/consumers/oauth2/v2.0/token");
    EXPECT_EQ(s.driveApiBase, "http://127.0.0.1:8080/gdrive");
    EXPECT_EQ(s.googleTokenUrl, "http://127.0.0.1:8080/gdrive/oauth2/token");
}

// Dropbox matches the registered return address port and all, so its keys pin the page's port.
TEST_F(CloudSettingsTest, DropboxKeysGiveThePageAFixedPort) {
    const auto none = CloudSettings::load(m_file, fakeEnvironment({{"VELT_LIVE_CLIENT_ID", "lid"}}));
    ASSERT_TRUE(none.ok());
    // A Live key alone pins nothing, and the port stays 0.
    EXPECT_EQ(none.value().pagePortToUse(), 0);

    const auto keyed = CloudSettings::load(m_file, fakeEnvironment({{"VELT_DROPBOX_APP_KEY", "key"}}));
    ASSERT_TRUE(keyed.ok());
    EXPECT_EQ(keyed.value().pagePortToUse(), CloudSettings::kDefaultPagePort);

    std::ofstream(m_file) << R"({"dropbox": {"appKey": "filekey"}, "pagePort": 9123})";
    const auto chosen = CloudSettings::load(m_file, fakeEnvironment({}));
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value().pagePortToUse(), 9123);
    // The file still says 9123 here, so 9200 shows the environment winning for the port as well.
    const auto overridden = CloudSettings::load(m_file, fakeEnvironment({{"VELT_PAGE_PORT", "9200"}}));
    ASSERT_TRUE(overridden.ok());
    EXPECT_EQ(overridden.value().pagePortToUse(), 9200);

    // 70000 is above 65535, the highest port. The file's own port is valid, so the failure comes
    // from the variable.
    EXPECT_FALSE(CloudSettings::load(m_file, fakeEnvironment({{"VELT_PAGE_PORT", "70000"}})).ok());
    // Opening the stream again truncates the file. A port of the wrong type fails the load, unlike
    // the numeric client id above, which is merely left unset.
    std::ofstream(m_file) << R"({"pagePort": "http"})";
    EXPECT_FALSE(CloudSettings::load(m_file, fakeEnvironment({})).ok());
}

TEST_F(CloudSettingsTest, MalformedFileIsAnErrorNamingIt) {
    std::ofstream(m_file) << "{ not json";
    const auto settings = CloudSettings::load(m_file, fakeEnvironment({}));
    ASSERT_FALSE(settings.ok());
    EXPECT_NE(settings.error().message.find("clouds.json"), std::string::npos);
}

}  // namespace
