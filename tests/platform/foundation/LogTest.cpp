/*
 * Follows log lines through masking to a capture, a file or the terminal, and checks file rotation
 * and the lookup of localized texts. LogCapture collects lines in memory, while routeLog installs
 * a LogFile and decides whether notes also reach the terminal. The log route and the table of
 * texts are reached without an object and outlast a single test, so the tests that set them put
 * them back.
 */
#include <gtest/gtest.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogFile.h"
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

// Without --verbose the terminal gets faults only; the file gets every line, masked like any other.
TEST(LogTest, NotesGoToTheFileAndOnlyFaultsToTheTerminal) {
    velt::testing::TestEnvironment env;
    const auto path = env.root() / "Logs" / "velt-files.log";
    for (const bool verbose : {false, true}) {
        // The second round starts without the first round's file, so the text found below must
        // come from its own calls.
        std::filesystem::remove(path);
        auto file = LogFile::open(path);
        ASSERT_TRUE(file) << file.error().message;
        routeLog(std::move(file.value()), verbose);
        ::testing::internal::CaptureStderr();
        log("App linked successfully! access_token=abc");
        logError("Cannot save user defaults to x");
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        // Takes the file out of the route before it is read back, and leaves no route into this
        // environment's folder for later tests.
        routeLog(nullptr, true);
        // Comparing with the flag covers both rounds: the note must be on the terminal when
        // verbose is true and missing when it is false.
        EXPECT_EQ(terminal.find("App linked") != std::string::npos, verbose) << terminal;
        EXPECT_NE(terminal.find("Cannot save user defaults"), std::string::npos);
        const std::string written = AtomicFile::read(path).value();
        EXPECT_NE(written.find("App linked successfully! access_token=<redacted>\n"), std::string::npos) << written;
        EXPECT_NE(written.find("Cannot save user defaults to x\n"), std::string::npos) << written;
    }
}

TEST(LogTest, AFullLogFileRotatesAndOnlyTheNewestFilesAreKept) {
    velt::testing::TestEnvironment env;
    const auto path = env.root() / "velt-files.log";
    const auto numbered = [&](int n) { return std::filesystem::path(path.string() + "." + std::to_string(n)); };
    {
        // The limit is 200 bytes with two numbered files kept. Forty lines come to at least 750
        // bytes (10 of 18 and 30 of 19, newline included), which three files under 250 bytes
        // cannot hold, so the oldest lines have to be dropped.
        auto file = LogFile::open(path, 200, 2);
        ASSERT_TRUE(file);
        for (int i = 0; i < 40; ++i) file.value()->write("line " + std::to_string(i) + " of the log");
    }
    EXPECT_TRUE(std::filesystem::exists(numbered(1)));
    EXPECT_TRUE(std::filesystem::exists(numbered(2)));
    EXPECT_FALSE(std::filesystem::exists(numbered(3)));
    for (const auto& kept : {path, numbered(1), numbered(2)}) {
        if (std::filesystem::exists(kept)) {
            // The bound lies 50 bytes above the limit, which leaves room for a last line that
            // crosses it.
            EXPECT_LT(std::filesystem::file_size(kept), 250u) << kept;
        }
    }
    // The last write may itself have caused a rotation and left the current file absent or empty;
    // the newest line is then in file 1.
    const std::string newest = AtomicFile::read(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0 ? path : numbered(1)).value();
    EXPECT_NE(newest.find("line 39 of the log"), std::string::npos) << newest;

    // A file already over the size at the start is rotated before anything is added.
    std::filesystem::resize_file(numbered(1), 0);
    {
        std::FILE* big = std::fopen(path.c_str(), "w");
        const std::string filler(300, 'x');
        std::fwrite(filler.data(), 1, filler.size(), big);
        std::fclose(big);
    }
    ASSERT_TRUE(LogFile::open(path, 200, 2));
    // File 1 was emptied above and nothing was written through LogFile since, so its 300 bytes
    // must be the filler, moved there by open itself.
    EXPECT_EQ(std::filesystem::file_size(numbered(1)), 300u);
}

TEST(LogTest, CredentialsAreMaskedBeforeTheSink) {
    // The key and the text around a value stay; the value ends before "&", a closing quote, a
    // space or a comma, while a dot belongs to it, as in abc.def. "token_type Bearer" has nothing
    // after the word to mask and passes unchanged.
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
    // The counts must agree first, since the loop below pairs line i with case i.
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
    // An empty table shows the fallback for a key that had a text a moment ago, and keeps the
    // German text out of later tests.
    LocalizedStrings::setTable({});
    EXPECT_EQ(LocalizedStrings::lookup("Share some love!"), "Share some love!");
    EXPECT_FALSE(LocalizedStrings::loadTable(env.root() / "missing.plist").ok());
}

}  // namespace
