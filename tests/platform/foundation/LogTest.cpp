#include <gtest/gtest.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;

TEST(LogTest, CapturedLinesArriveWholeAndInOrder) {
    LogCapture capture;
    log("Temporary folder created");
    log("Error in path deleting /Documents/x");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Temporary folder created", "Error in path deleting /Documents/x"}));
}

TEST(LogTest, CredentialsAreMaskedBeforeTheSink) {
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"Authorization: Bearer ya29.a0Af-_x", "Authorization: Bearer <redacted>"},
        {"queryString is code=1&access_token=abc.def&x=1",
         "queryString is code=1&access_token=<redacted>&x=1"},
        {R"(body {"refresh_token": "1//0g", "expires_in": 3599})",
         R"(body {"refresh_token": "<redacted>", "expires_in": 3599})"},
        {"client_secret=s3cr3t password=hunter2", "client_secret=<redacted> password=<redacted>"},
        {"auth header: bearer  abc123, retrying", "auth header: bearer  <redacted>, retrying"},
        {"token_type Bearer", "token_type Bearer"},
        {"didReceiveData is 4096", "didReceiveData is 4096"},
    };
    LogCapture capture;
    for (const auto& c : cases) log(c.line);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].logged);
}

TEST(LocalizedStringsTest, LooksUpLoadedTextsAndFallsBackToTheKey) {
    velt::testing::TestEnvironment env;
    const auto file = env.root() / "de.plist";
    Result<std::string> table =
        PropertyList::encode(Value(Value::Dictionary{{"Share some love!", Value("Teilen!")}}));
    ASSERT_TRUE(table.ok());
    ASSERT_TRUE(AtomicFile::write(file, table.value()).ok());

    ASSERT_TRUE(LocalizedStrings::loadTable(file).ok());
    EXPECT_EQ(LocalizedStrings::lookup("Share some love!"), "Teilen!");
    EXPECT_EQ(LocalizedStrings::lookup("Report a problem"), "Report a problem");
    LocalizedStrings::setTable({});
    EXPECT_EQ(LocalizedStrings::lookup("Share some love!"), "Share some love!");
    EXPECT_FALSE(LocalizedStrings::loadTable(env.root() / "missing.plist").ok());
}

}  // namespace
