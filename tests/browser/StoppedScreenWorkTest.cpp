#include <gtest/gtest.h>

#include <functional>

#include "RootBrowserFixture.h"
#include "app/ShellClasses.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/ScratchFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ProgressView.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::net::HttpCall;
using platform::net::HttpCallbacks;
using platform::net::HttpRequest;
using platform::rating::RatingPrompt;

// The clients' transport, which can stop the program's loop the moment a download is half done.
class HalfwayStop : public platform::net::HttpTransport {
public:
    explicit HalfwayStop(std::shared_ptr<platform::net::HttpTransport> inner) : m_inner(std::move(inner)) {}
    void arm() { *m_armed = true; }

    std::shared_ptr<HttpCall> send(HttpRequest request, HttpCallbacks callbacks) override {
        if (callbacks.downloadProgress) {
            callbacks.downloadProgress = [armed = m_armed, progress = std::move(callbacks.downloadProgress)](
                                             std::uint64_t received, std::int64_t total) {
                progress(received, total);
                if (*armed && total > 0 && received * 2 >= static_cast<std::uint64_t>(total)) {
                    *armed = false;
                    platform::foundation::RunLoop::main().quit();
                }
            };
        }
        return m_inner->send(std::move(request), std::move(callbacks));
    }

private:
    std::shared_ptr<platform::net::HttpTransport> m_inner;
    std::shared_ptr<bool> m_armed = std::make_shared<bool>(false);
};

class StoppedScreenWorkTest;

struct StopCase {
    std::string name;
    std::string storage;  // the root's storage mode
    // What lies on the device and in the linked Dropbox before the screen shows.
    std::function<void(StoppedScreenWorkTest&)> arrange;
    // Starts the work on the shown root and leaves it under way, checking that it is.
    std::function<void(StoppedScreenWorkTest&)> begin;
    // What the root lists after the new start, in order.
    std::vector<std::string> rows;
    // Anything more the new start must show.
    std::function<void(StoppedScreenWorkTest&)> after;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

// Work on the root browser stopped as by Ctrl-C while it is under way, and Velt Files started again
// on the same home: the root lists what was there before, no alert greets the person, Documents holds
// exactly the files it held before the step (nothing half-written under any name, the scratch space
// swept), the user defaults are as they were, and nothing is previewed.
class StoppedScreenWorkTest : public RootBrowserFixture, public ::testing::WithParamInterface<StopCase> {
public:
    static std::vector<StopCase> cases();

protected:
    StoppedScreenWorkTest() {
        registerShellClasses();
        linkDropbox();
        startProgram();
    }

    void startProgram() {
        CloudAccess::setTransport(m_transport);
        launch();
        AppDelegate::shared().setObjPush(previews);
    }
    void stopAndStartAgain() {
        nav.reset();
        screen.reset();
        restartProgram();
        startProgram();
    }
    std::vector<std::string> sortedRows() const {
        auto names = rowNames();
        std::sort(names.begin(), names.end());
        return names;
    }
    void tick(const std::string& name) {
        if (!shown()->isEditButtonPressed()) {
            shown()->edit();
            env.runUntilIdle();
        }
        ASSERT_TRUE(ui().tapRow(rowTitle(name))) << name;
    }
    void expectBox(const std::string& title) {
        const auto box = ui().visibleAlert();
        ASSERT_TRUE(box) << "no box for the work under way";
        EXPECT_EQ(box->title, title);
    }

    // The Dropbox session a launch makes reaches the emulator through this, under the clouds' base.
    std::shared_ptr<cloud_emulator::InProcessTransport> m_emulated =
        std::make_shared<cloud_emulator::InProcessTransport>(emulator, kBase);
    std::shared_ptr<HalfwayStop> m_transport = std::make_shared<HalfwayStop>(m_emulated);
};

std::vector<StopCase> StoppedScreenWorkTest::cases() {
    const std::string big(256 * 1024, 'p');
    return {
        {"DropboxListing", "fromDropBox",
         [](StoppedScreenWorkTest& t) {
             t.putDropboxFile("/a.txt", "a");
             t.putDropboxFile("/Docs/b.txt", "b");
         },
         [](StoppedScreenWorkTest& t) {
             t.emulator->faults().delayNext("list_folder", 1, 30);
             ASSERT_TRUE(t.ui().tapRow(t.rowTitle("Docs")));
             t.env.advanceBy(1);
             ASSERT_NE(t.shown(), t.screen) << "the folder's screen did not open";
             EXPECT_TRUE(t.shown()->activityIndicator()->isAnimating());
         },
         {"Docs", "a.txt"},
         [](StoppedScreenWorkTest& t) {
             ASSERT_TRUE(t.ui().tapRow(t.rowTitle("Docs")));
             t.env.runUntilIdle();
             EXPECT_EQ(t.rowNames(), std::vector<std::string>{"b.txt"});
         }},
        {"DropboxPreviewDownload", "fromDropBox",
         [big](StoppedScreenWorkTest& t) { t.putDropboxFile("/big.bin", big); },
         [big](StoppedScreenWorkTest& t) {
             t.m_emulated->setChunkSize(16 * 1024);
             t.m_transport->arm();
             ASSERT_TRUE(t.ui().tapRow(t.rowTitle("big.bin")));
             t.expectBox("Please wait...");
             ASSERT_TRUE(t.screen->progressView());
             EXPECT_GT(t.screen->progressView()->progress(), 0.0);
             EXPECT_LT(t.screen->progressView()->progress(), 1.0);
             // Half the bytes are on disk, under a name of the download's own.
             const auto scratch = filesUnder(ScratchFolder::root(ScratchFolder::Kind::TempFilesFolder));
             ASSERT_EQ(scratch.size(), 1u);
             EXPECT_NE(fs::path(scratch.begin()->first).filename(), "big.bin");
             EXPECT_GE(scratch.begin()->second.size(), big.size() / 2);
             EXPECT_LT(scratch.begin()->second.size(), big.size());
         },
         {"big.bin"}, {}},
        {"Zip", "fromLocalDevice",
         [](StoppedScreenWorkTest& t) {
             fs::create_directories(t.documents() / "Trip");
             writeFile(t.documents() / "Trip" / "a.txt", "a");
             writeFile(t.documents() / "Trip" / "b.txt", "b");
         },
         [](StoppedScreenWorkTest& t) {
             t.tick("Trip");
             t.shown()->alertForZippingFile();
             t.env.advanceBy(0.5);
             t.expectBox("Zipping files...");
         },
         {"Photos", "Quick Start Manual.pdf", "Trip"}, {}},
        {"Unzip", "fromLocalDevice",
         [](StoppedScreenWorkTest& t) {
             fs::create_directories(t.documents());
             craftArchive(t.documents() / "photos.zip", {{"inside.txt", "inside"}, {"Sub/deeper.txt", "deeper"}});
         },
         [](StoppedScreenWorkTest& t) {
             ASSERT_TRUE(t.ui().tapRow(t.rowTitle("photos.zip")));
             ASSERT_TRUE(t.ui().pressAlertButton("OK"));
             t.env.advanceBy(0.3);
             t.expectBox("UnZipping files...");
         },
         {"Photos", "Quick Start Manual.pdf", "photos.zip"}, {}},
    };
}

TEST_P(StoppedScreenWorkTest, TheNextStartShowsAndKeepsWhatWasThereBefore) {
    const StopCase& stop = GetParam();
    stop.arrange(*this);
    show(stop.storage);
    const auto documentsBefore = filesUnder(documents());
    const std::string defaultsBefore = readFile(env.defaults().file());
    const auto usesBefore = env.defaults().integerForKey(RatingPrompt::kUseCountKey);
    stop.begin(*this);
    if (HasFatalFailure()) return;

    stopAndStartAgain();
    show(stop.storage);
    const auto alert = ui().visibleAlert();
    EXPECT_FALSE(alert) << alert->title << ": " << alert->message;
    EXPECT_EQ(sortedRows(), stop.rows);
    EXPECT_EQ(filesUnder(documents()), documentsBefore) << "a file half-written or left behind";
    EXPECT_FALSE(fs::exists(ScratchFolder::root(ScratchFolder::Kind::TempFilesFolder)));
    // Apart from the use every start counts, the defaults are as before the step.
    EXPECT_EQ(env.defaults().integerForKey(RatingPrompt::kUseCountKey), usesBefore + 1);
    ASSERT_TRUE(env.defaults().setInteger(usesBefore, RatingPrompt::kUseCountKey).ok());
    EXPECT_EQ(readFile(env.defaults().file()), defaultsBefore);
    EXPECT_TRUE(previews->shown.empty());
    if (stop.after) stop.after(*this);
}

INSTANTIATE_TEST_SUITE_P(EachKindOfWork, StoppedScreenWorkTest, ::testing::ValuesIn(StoppedScreenWorkTest::cases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velt::testing
