#include <gtest/gtest.h>

#include <minizip/zip.h>

#include "RootBrowserFixture.h"
#include "platform/foundation/Log.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class RootUnzipTest : public RootBrowserFixture {
protected:
    // An archive written entry by entry, so that a test can give an entry any name at all.
    static void craftArchive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, content] : entries) {
            zip_fileinfo info{};
            ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    // Taps the archive's row and answers the question with OK; the unzip box is then up.
    void askToUnzip(const std::string& archive) {
        ASSERT_TRUE(ui().tapRow(rowTitle(archive)));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        const auto box = ui().visibleAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, "UnZipping files...");
        EXPECT_EQ(box->buttons, std::vector<std::string>{"Cancel"});
    }
    bool listed(const std::string& name) {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(RootUnzipTest, EntriesGoIntoDocumentsOrIntoAFolderNamedByAOneLetterArchive) {
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"photos.zip", documents()},
        {"a.zip", documents() / "a"},
        {"my.photos.zip", documents()},
    };
    fs::create_directories(documents());
    for (const auto& [archive, target] : cases) craftArchive(documents() / archive, {{"from " + archive, archive}});
    show();
    for (const auto& [archive, target] : cases) {
        askToUnzip(archive);
        env.advanceBy(0.4);
        EXPECT_FALSE(fs::exists(target / ("from " + archive))) << "the box is drawn before the work starts";
        env.advanceBy(0.1);
        EXPECT_EQ(readFile(target / ("from " + archive)), archive);
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_FALSE(screen->alertProgress());
        EXPECT_TRUE(fs::exists(documents() / archive)) << "the archive stays";
    }
    EXPECT_TRUE(listed("from photos.zip")) << "the listing is rebuilt";
    EXPECT_TRUE(listed("a"));
}

TEST_F(RootUnzipTest, CancelBeforeTheUnzipBeginsPreventsIt) {
    fs::create_directories(documents());
    craftArchive(documents() / "photos.zip", {{"inside.txt", "x"}});
    show();
    askToUnzip("photos.zip");
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.advanceBy(1.0);
    EXPECT_FALSE(fs::exists(documents() / "inside.txt"));
}

TEST_F(RootUnzipTest, AnArchiveThatReachesOutsideIsRefusedWithAnAlertAndADamagedOneFailsQuietly) {
    fs::create_directories(documents());
    craftArchive(documents() / "evil.zip", {{"../escaped.txt", "gotcha"}, {"fine.txt", "fine"}});
    writeFile(documents() / "bad.zip", "this is no archive");
    show();
    platform::foundation::LogCapture log;
    for (const char* archive : {"evil.zip", "bad.zip"}) {
        writeFile(documents() / (std::string("later ") + archive), "x");
        askToUnzip(archive);
        env.advanceBy(0.5);
        EXPECT_FALSE(screen->alertProgress()) << archive;
        EXPECT_FALSE(listed(std::string("later ") + archive)) << "no relisting after " << archive;
        const auto alert = ui().visibleAlert();
        if (std::string(archive) == "evil.zip") {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "Message");
            EXPECT_NE(alert->message.find("../escaped.txt"), std::string::npos) << alert->message;
            ASSERT_TRUE(ui().pressAlertButton("OK"));
        } else {
            EXPECT_FALSE(alert);
        }
    }
    EXPECT_FALSE(fs::exists(documents().parent_path() / "escaped.txt"));
    EXPECT_TRUE(log.contains("unzip could not open the archive"));
}

}  // namespace
}  // namespace velt::testing
