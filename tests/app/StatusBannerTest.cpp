#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/StatusBanner.h"
#include "support/BannerViews.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "support/TestEnvironment.h"

namespace {

using Style = StatusBanner::Style;

class StatusBannerTest : public ::testing::TestWithParam<Style> {
protected:
    StatusBannerTest() {
        platform::ui::Application::reset();
        views = velt::testing::freshBannerViews(GetParam());
        banner = std::make_unique<StatusBanner>(GetParam(), views, [this] { ++ownRequestsCancelled; });
        banner->hideAll();
        for (const char* name : {notification_names::kreloadTableForSubFolders, notification_names::kCancelAllOperation}) {
            tokens.push_back(env.center().observe(name, [this](const auto& n) { posted.push_back(n.name); }));
        }
    }
    ~StatusBannerTest() override { platform::ui::Application::reset(); }

    void post(platform::foundation::NotificationObject object) {
        banner->syncDialogue({notification_names::kSyncingFolderNotification, object});
    }
    bool phone() const { return GetParam() == Style::Phone; }
    bool shown() const { return !views.container->isHidden() && views.container->alpha() > 0; }

    velt::testing::TestEnvironment env;
    StatusBanner::Views views;
    std::unique_ptr<StatusBanner> banner;
    std::vector<std::string> posted;
    std::vector<platform::foundation::ObserverToken> tokens;
    int ownRequestsCancelled = 0;
};

TEST_P(StatusBannerTest, StartTextsShowTheBannerWithTheirMessage) {
    struct Case {
        const char* object;
        const char* phoneMessage;
        const char* padMessage;
        bool spinner;
        bool bar;
    };
    const Case cases[] = {
        {"GDrive/Copying...", " \tCopying......", "Copying......", true, false},
        {"Show", "\tSyncing...", "Syncing Dropbox Folders...", true, false},
        {"FileOperation/Uploading...", "", "Uploading...", false, true},
    };
    for (const auto& c : cases) {
        banner->hideAll();
        post(c.object);
        EXPECT_TRUE(shown()) << c.object;
        EXPECT_EQ(views.messageLabel->text(), phone() ? c.phoneMessage : c.padMessage) << c.object;
        EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
        EXPECT_EQ(!views.spinner->isHidden(), c.spinner) << c.object;
        EXPECT_EQ(!views.progressBar->isHidden(), c.bar) << c.object;
        EXPECT_TRUE(views.doneLabel->isHidden());
        if (phone()) {
            EXPECT_FALSE(views.background->isHidden());
        }
    }
    EXPECT_EQ(banner->fileOperationString(), "Uploading");
    EXPECT_TRUE(posted.empty());
}

TEST_P(StatusBannerTest, HideEndsTheWorkAndReloadsTheVisibleList) {
    post("Show");
    post("Hide");
    EXPECT_EQ(views.cancelButton->currentTitle(), "OK");
    EXPECT_FALSE(views.doneLabel->isHidden());
    EXPECT_TRUE(views.spinner->isHidden());
    EXPECT_TRUE(views.progressBar->isHidden());
    EXPECT_EQ(posted, std::vector<std::string>{notification_names::kreloadTableForSubFolders});
    // The iPhone strip fades away by itself; the iPad's waits for its "OK".
    EXPECT_EQ(shown(), !phone());
}

// The iPhone strip fades out as it ends, still drawn and taking no touch for the fade's 1.5 s, with
// its done label telling what the work did when the work said it; then it is gone. The iPad's stays
// with its "Done" until its "OK".
// The done label says what the work did, when it said so (a push sync that synced only some of its
// folders), on both idioms; the iPhone's banner fades at once, the iPad's stays until "OK".
TEST_P(StatusBannerTest, TheEndSaysWhatTheWorkDidAndTheIPhonesFades) {
    struct Case {
        const char* end;
        const char* done;
    };
    for (const Case& c : {Case{"Hide/1 of 2 folders synced with Dropbox", "1 of 2 folders synced with Dropbox"}, Case{"Hide", "Done"}}) {
        SCOPED_TRACE(c.end);
        post("Show");
        post(c.end);
        EXPECT_FALSE(views.doneLabel->isHidden());
        EXPECT_EQ(views.doneLabel->text(), c.done);
        if (!phone()) {
            EXPECT_TRUE(shown());
            EXPECT_EQ(views.container->fadeSeconds(), 0.0);
            banner->cancelPressed();
        } else {
            EXPECT_EQ(views.container->alpha(), 0.0);
            EXPECT_EQ(views.container->fadeSeconds(), 1.5) << "the fade is not drawn";
        }
        env.advanceBy(1.4);
        EXPECT_GT(views.container->fadeSeconds(), 0.0) << "the fade ended before its time";
        env.advanceBy(0.2);
        EXPECT_EQ(views.container->fadeSeconds(), 0.0) << "the faded strip is still drawn";
        EXPECT_FALSE(shown());
    }
}

// A download that failed never leaves "Downloading..." standing beside the done label: its banner
// goes away and its alert speaks.
TEST_P(StatusBannerTest, AFailedTransfersHideShowsNoDoneLabel) {
    post("FileOperation/Downloading...");
    post(0.4);
    post(notification_names::kBannerHideAfterFailure);
    EXPECT_TRUE(views.doneLabel->isHidden());
    EXPECT_EQ(views.messageLabel->text(), "");
    EXPECT_TRUE(views.progressBar->isHidden());
    EXPECT_FALSE(shown());
    EXPECT_EQ(posted, std::vector<std::string>{notification_names::kreloadTableForSubFolders});
}

// A "Done" with its "OK" tells of one run: once another starts, it goes, whether or not the new run
// shows itself in the banner. A banner of work still going stays, and so does its Cancel.
TEST_P(StatusBannerTest, ALaterRunTakesAwayTheDoneOfAFinishedOneButNotARunningBanner) {
    struct Case {
        const char* what;
        std::vector<platform::foundation::NotificationObject> before;
        bool shownAfter;
        const char* button;
    };
    const Case cases[] = {
        {"a transfer's done", {"FileOperation/Uploading...", 0.5, "Hide"}, false, "OK"},
        {"a sync's done", {"Show", "Hide"}, false, "OK"},
        {"a count down to 0% remaining", {"FileOperation/Downloading...", 1.0}, false, "OK"},
        {"a transfer still running", {"FileOperation/Uploading...", 0.5}, true, "Cancel"},
        {"a sync still running", {"Show"}, true, "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        banner->hideAll();
        for (const auto& object : c.before) post(object);
        posted.clear();
        const bool shownBefore = shown();
        banner->runStarted();
        EXPECT_EQ(shown(), c.shownAfter);
        EXPECT_EQ(views.cancelButton->currentTitle(), c.button);
        // What went takes no touches where it stood.
        if (shownBefore) {
            EXPECT_EQ(views.container->isUserInteractionEnabled(), c.shownAfter);
        }
        EXPECT_TRUE(posted.empty()) << "a new run asks nothing of the others";
    }
    // A banner nobody sees stays unseen, and the next run that uses it shows it as usual.
    banner->hideAll();
    platform::ui::AnimationLog::clear();
    banner->runStarted();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(platform::ui::AnimationLog::records().empty());
    post("FileOperation/Uploading...");
    EXPECT_TRUE(shown());
    EXPECT_TRUE(views.doneLabel->isHidden());
}

// The banner hears texts, never who posted them: a run's end reaches it only while the banner is that
// run's, and work that is no run (a preview's download) speaks there only while no run holds it. A run
// still going keeps its progress and its Cancel; the visible list reloads as a "Hide" would have it.
TEST_P(StatusBannerTest, AnEndReachesTheBannerOnlyFromTheRunItShows) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    auto postFromCenter = [this](platform::foundation::NotificationObject object) {
        env.center().post(notification_names::kSyncingFolderNotification, std::move(object));
    };
    struct Case {
        const char* what;
        std::function<void()> steps;
        const char* button;
        double bar;
    };
    auto first = std::make_unique<StatusBannerHold>();
    auto second = std::make_unique<StatusBannerHold>();
    const Case cases[] = {
        {"a preview's download ends while a transfer runs",
         [&] {
             first->take();
             postFromCenter("FileOperation/Downloading...");
             postFromCenter(0.4);
             StatusBannerHold::postAside(0.9);
             StatusBannerHold::postAside("Hide");
         },
         "Cancel", 0.4},
        {"a preview's download fails while a sync runs",
         [&] {
             first->take();
             postFromCenter("Show");
             StatusBannerHold::postAside(notification_names::kBannerHideAfterFailure);
         },
         "Cancel", 0.0},
        {"an earlier run ends after a later one took the banner",
         [&] {
             first->take();
             postFromCenter("Show");
             second->take();
             postFromCenter("FileOperation/Uploading...");
             postFromCenter(0.3);
             first->end("Hide");
         },
         "Cancel", 0.3},
        {"the run the banner shows ends",
         [&] {
             first->take();
             first->post("FileOperation/Uploading...");
             first->end("Hide");
         },
         "OK", 0.0},
        {"a later run that took the banner ends first",
         [&] {
             first->take();
             first->post("FileOperation/Uploading...");
             second->take();
             second->post("GDrive/Uploading...");
             second->end("Hide");
         },
         "Cancel", 0.0},
        {"a preview's download ends with no run holding the banner",
         [&] {
             first->take();
             first->end("Hide");
             postFromCenter("FileOperation/Downloading...");
             StatusBannerHold::postAside("Hide");
         },
         "OK", 0.0},
        {"a run's owner went without ending it",
         [&] {
             first->take();
             postFromCenter("FileOperation/Downloading...");
             first.reset();
             StatusBannerHold::postAside("Hide");
         },
         "OK", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        first = std::make_unique<StatusBannerHold>();
        second = std::make_unique<StatusBannerHold>();
        banner->hideAll();
        views.progressBar->setProgress(0);
        c.steps();
        EXPECT_EQ(views.cancelButton->currentTitle(), c.button);
        if (std::string(c.button) == "Cancel") {
            EXPECT_TRUE(shown()) << "a run still going lost its banner";
            EXPECT_DOUBLE_EQ(views.progressBar->progress(), c.bar) << "another's progress moved the run's bar";
        }
        posted.clear();
        second.reset();
        first.reset();
    }
    // Every end that stayed away from the banner still has the visible list reload.
    first = std::make_unique<StatusBannerHold>();
    first->take();
    postFromCenter("Show");
    StatusBannerHold::postAside("Hide");
    EXPECT_EQ(posted, std::vector<std::string>{notification_names::kreloadTableForSubFolders});
}

// Two runs on one banner: when the later one ends (or its owner goes, or the person cancels it on the
// banner) while the earlier still runs, the banner goes back to the earlier one as it last stood (its
// texts, its sizes, its progress), so the person sees it running, follows its progress and keeps its
// Cancel, which stops that run alone; the later run's end still reloads the visible list. The Cancel
// of a sync, which goes on after it, stops nothing, and above all not the run it took the banner from.
TEST_P(StatusBannerTest, WhenALaterRunEndsFirstTheBannerGoesBackToTheRunStillGoing) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    auto& state = AppDelegate::shared();
    struct Ending {
        const char* what;
        bool laterStopsOnCancel;
        std::function<void(std::unique_ptr<StatusBannerHold>&)> ending;
        std::size_t reloads;
        int laterCancels;
    };
    const Ending endings[] = {
        {"it ends done", true, [](auto& later) { later->end("Hide"); }, 1, 0},
        {"it fails", true, [](auto& later) { later->end(notification_names::kBannerHideAfterFailure); }, 1, 0},
        {"its owner goes", true, [](auto& later) { later.reset(); }, 0, 0},
        {"the person cancels it", true, [this](auto&) { banner->cancelPressed(); }, 1, 1},
        {"the person cancels it, a sync that goes on, and it ends later", false,
         [this](auto& later) {
             banner->cancelPressed();
             EXPECT_TRUE(later->holds()) << "the sync's Cancel ended its hold";
             later->end("Hide");
         },
         1, 0},
    };
    for (const auto& [what, laterStopsOnCancel, ending, reloads, laterCancels] : endings) {
        SCOPED_TRACE(what);
        banner->hideAll();
        int earlierCancelled = 0;
        int laterCancelled = 0;
        std::unique_ptr<StatusBannerHold> earlier;
        std::unique_ptr<StatusBannerHold> later;
        // Each stops as its owner does: its banner goes without the done label.
        earlier = std::make_unique<StatusBannerHold>([&] {
            ++earlierCancelled;
            earlier->end(notification_names::kBannerHideAfterFailure);
        });
        std::function<void()> stopLater;
        if (laterStopsOnCancel) {
            stopLater = [&] {
                ++laterCancelled;
                later->end(notification_names::kBannerHideAfterFailure);
            };
        }
        later = std::make_unique<StatusBannerHold>(stopLater);
        state.setDownlabelFileSize("2/MB");
        state.setFolderFilseSize("");
        earlier->take();
        earlier->post("FileOperation/Uploading...");
        earlier->post(0.2);
        // The later run's own size, as a run sets it before it announces itself.
        state.setDownlabelFileSize("9/KB");
        later->take();
        later->post("Show");
        earlier->post(0.5);
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.2) << "a run moved the bar of a banner it lost";
        posted.clear();
        ending(later);

        EXPECT_EQ(laterCancelled, laterCancels);
        EXPECT_EQ(earlierCancelled, 0) << "the banner's Cancel stopped a run it did not show";
        EXPECT_TRUE(earlier->holds());
        EXPECT_TRUE(shown());
        EXPECT_TRUE(views.container->isUserInteractionEnabled());
        EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
        EXPECT_EQ(views.messageLabel->text(), phone() ? "" : "Uploading...");
        EXPECT_TRUE(views.spinner->isHidden());
        EXPECT_TRUE(views.doneLabel->isHidden());
        EXPECT_EQ(banner->fileOperationString(), "Uploading");
        EXPECT_EQ(posted, std::vector<std::string>(reloads, notification_names::kreloadTableForSubFolders));
        // Its own figures as it last posted them, without waiting for its next word.
        EXPECT_FALSE(views.progressBar->isHidden());
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.5);
        EXPECT_FALSE(views.fileSizeLabel->isHidden());
        EXPECT_EQ(views.fileSizeLabel->text(), "Uploaded 1.00 MB of 2/MB");
        earlier->post(0.7);
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.7);
        EXPECT_EQ(views.fileSizeLabel->text(), "Uploaded 1.40 MB of 2/MB");
        posted.clear();
        banner->cancelPressed();
        EXPECT_EQ(earlierCancelled, 1);
        EXPECT_FALSE(StatusBannerHold::held());
        EXPECT_FALSE(shown());
        // Its failed end's list reload; no word to every other worker.
        EXPECT_EQ(posted, std::vector<std::string>{notification_names::kreloadTableForSubFolders});
        later.reset();
        earlier.reset();
    }

    // A run between them that ends while the latest holds the banner changes nothing there; the
    // latest's end gives the banner to the earliest still going, whose own end then shows it done.
    banner->hideAll();
    auto first = std::make_unique<StatusBannerHold>();
    auto middle = std::make_unique<StatusBannerHold>();
    auto last = std::make_unique<StatusBannerHold>();
    first->take();
    first->post("Show");
    middle->take();
    middle->post("FileOperation/Downloading...");
    last->take();
    last->post("GDrive/Copying...");
    middle->end("Hide");
    EXPECT_EQ(views.messageLabel->text(), phone() ? " \tCopying......" : "Copying......");
    last->end("Hide");
    EXPECT_EQ(views.messageLabel->text(), phone() ? "\tSyncing..." : "Syncing Dropbox Folders...");
    EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
    first->end("Hide");
    EXPECT_EQ(views.cancelButton->currentTitle(), "OK");
    EXPECT_FALSE(views.doneLabel->isHidden());
    EXPECT_FALSE(StatusBannerHold::held());
}

// Work with no text of its own (a preview's download) that gets the banner back is shown there as a
// transfer without words: never with the words and spinner of the run that has just ended, nor left
// faded after that run's Cancel while its bar moves unseen. Its Cancel is the one shown.
TEST_P(StatusBannerTest, WorkWithNoTextOfItsOwnIsShownWhenTheBannerComesBackToIt) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    struct Ending {
        const char* what;
        const char* laterText;
        std::function<void(StatusBannerHold&)> ending;
    };
    const Ending endings[] = {
        {"a copy ends done", "FileOperation/Uploading...", [](auto& later) { later.end("Hide"); }},
        {"a copy fails", "GDrive/Copying...", [](auto& later) { later.end(notification_names::kBannerHideAfterFailure); }},
        {"a sync ends", "Show", [](auto& later) { later.end("Hide"); }},
        {"the person cancels a copy", "FileOperation/Downloading...", [this](auto&) { banner->cancelPressed(); }},
    };
    for (const auto& [what, laterText, ending] : endings) {
        SCOPED_TRACE(what);
        banner->hideAll();
        int downloadCancelled = 0;
        std::unique_ptr<StatusBannerHold> download;
        download = std::make_unique<StatusBannerHold>([&] {
            ++downloadCancelled;
            download->letGo();
        });
        StatusBannerHold later([&] { later.end(notification_names::kBannerHideAfterFailure); });
        AppDelegate::shared().setFolderFilseSize("");
        download->setSizes("4/KB", "");
        download->offer(0.25);
        later.setSizes("9/MB", "");
        later.take();
        later.post(laterText);
        ending(later);

        ASSERT_TRUE(download->holds());
        EXPECT_TRUE(shown()) << "the banner stayed faded over work still going";
        EXPECT_TRUE(views.container->isUserInteractionEnabled());
        EXPECT_EQ(views.messageLabel->text(), "") << "the ended run's words stayed beside this work";
        EXPECT_TRUE(views.spinner->isHidden());
        EXPECT_TRUE(views.doneLabel->isHidden());
        EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
        EXPECT_FALSE(views.progressBar->isHidden());
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.25);
        EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 1.00 KB of 4/KB");
        download->offer(0.5);
        EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 2.00 KB of 4/KB");
        banner->cancelPressed();
        EXPECT_EQ(downloadCancelled, 1);
        EXPECT_FALSE(StatusBannerHold::held());
        download.reset();
    }
}

// A run whose work has ended shows its done a moment later: the banner stays that run's until then
// only while it shows that run alone. A later run that starts meanwhile takes the due done away (its
// own end then shows its own done, never the finished run again as if running), and a run still going
// gets the banner back at once. The finished run's due end then says nothing more.
TEST_P(StatusBannerTest, ARunsDueDoneHoldsTheBannerOnlyWhileItIsAlone) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    AppDelegate::shared().setDownlabelFileSize("2/MB");
    auto finished = std::make_unique<StatusBannerHold>();
    auto other = std::make_unique<StatusBannerHold>();
    struct Case {
        const char* what;
        std::function<void()> steps;
        const char* button;
        const char* message;
        std::size_t reloads;
    };
    auto finishedRuns = [&] {
        finished->take();
        finished->post("FileOperation/Downloading...");
        finished->post(1.0);
    };
    const std::string downloading = phone() ? "" : "Downloading...";
    const std::string syncing = phone() ? "\tSyncing..." : "Syncing Dropbox Folders...";
    const Case cases[] = {
        {"alone, its done shows when due",
         [&] {
             finishedRuns();
             EXPECT_TRUE(finished->workEnded());
             EXPECT_TRUE(finished->holds());
             EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
             finished->end("Hide");
         },
         "OK", downloading.c_str(), 1},
        {"a later run starts before the done is due and ends first",
         [&] {
             finishedRuns();
             EXPECT_TRUE(finished->workEnded());
             other->take();
             EXPECT_FALSE(finished->taken());
             other->post("Show");
             finished->end("Hide");
             EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
             other->end("Hide");
         },
         "OK", syncing.c_str(), 2},
        {"an earlier run is still going",
         [&] {
             other->take();
             other->post("Show");
             finishedRuns();
             EXPECT_FALSE(finished->workEnded());
             EXPECT_TRUE(other->holds());
             finished->end("Hide");
         },
         "Cancel", syncing.c_str(), 1},
        {"a later run holds the banner",
         [&] {
             finishedRuns();
             other->take();
             other->post("Show");
             EXPECT_FALSE(finished->workEnded());
             EXPECT_TRUE(other->holds());
             other->end("Hide");
         },
         "OK", syncing.c_str(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        finished = std::make_unique<StatusBannerHold>();
        other = std::make_unique<StatusBannerHold>();
        banner->hideAll();
        posted.clear();
        c.steps();
        EXPECT_EQ(views.cancelButton->currentTitle(), c.button);
        EXPECT_EQ(views.doneLabel->isHidden(), std::string(c.button) == "Cancel");
        EXPECT_EQ(views.messageLabel->text(), c.message);
        EXPECT_FALSE(finished->taken());
        EXPECT_EQ(posted, std::vector<std::string>(c.reloads, notification_names::kreloadTableForSubFolders));
        other.reset();
        finished.reset();
    }
}

TEST_P(StatusBannerTest, SingleFileProgressNamesTheDirectionOfTheTransfer) {
    AppDelegate::shared().setDownlabelFileSize("2.5/MB");
    const std::pair<const char*, const char*> cases[] = {
        {"FileOperation/Uploading...", "Uploaded 1.25 MB of 2.5/MB"},
        {"FileOperation/Downloading...", "Downloaded 1.25 MB of 2.5/MB"},
        {"FileOperation/Dowloading...", "Downloaded 1.25 MB of 2.5/MB"},
        {"Show", "Downloaded 1.25 MB of 2.5/MB"},
        // An upload into Google Drive reports its progress as well, and says that it uploads.
        {"GDrive/Uploading...", "Uploaded 1.25 MB of 2.5/MB"},
        {"GDrive/Downloading", "Downloaded 1.25 MB of 2.5/MB"},
        {"GDrive/Copying...", "Downloaded 1.25 MB of 2.5/MB"},
    };
    for (const auto& [start, line] : cases) {
        post(start);
        post(0.5);
        EXPECT_EQ(views.fileSizeLabel->text(), line) << start;
        EXPECT_FALSE(views.fileSizeLabel->isHidden());
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.5);
    }
}

TEST_P(StatusBannerTest, FolderProgressReadsTheFoldersSizeText) {
    AppDelegate::shared().setFolderFilseSize("3.4 MB modified 2 days ago");
    post("FileOperation/Uploading...");
    post(0.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Uploaded 1.70 MB of 3.4 MB ");
}

TEST_P(StatusBannerTest, WithoutASizeItCountsDownThePercentage) {
    post("GDrive/Downloading");
    const std::pair<double, const char*> cases[] = {{0.6, "40% remaining"}, {0.996, "1% remaining"}, {0.0, "100% remaining"}};
    for (const auto& [fraction, line] : cases) {
        post(fraction);
        EXPECT_EQ(views.fileSizeLabel->text(), line) << fraction;
        EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");
    }
    // A fraction past the end is the end too: all has come, and nothing is left to count down.
    for (const double end : {1.0, 1.2}) {
        post("GDrive/Downloading");
        post(end);
        EXPECT_TRUE(views.fileSizeLabel->isHidden()) << end << ": " << views.fileSizeLabel->text();
        EXPECT_FALSE(views.doneLabel->isHidden()) << end;
        EXPECT_EQ(views.cancelButton->currentTitle(), "OK") << end;
        EXPECT_DOUBLE_EQ(views.progressBar->progress(), 1.0) << end;
    }
}

// A later work's end is its own: the words a push sync's end left on the done label never stand for it.
TEST_P(StatusBannerTest, ALaterWorksDoneLabelSaysOnlyDone) {
    post("Show");
    post("Hide/2 folders synced with Dropbox");
    banner->cancelPressed();
    for (const char* start : {"FileOperation/Uploading...", "GDrive/Downloading", "Show"}) {
        SCOPED_TRACE(start);
        post(start);
        post(1.0);
        EXPECT_FALSE(views.doneLabel->isHidden());
        EXPECT_EQ(views.doneLabel->text(), "Done");
        post("Hide");
        EXPECT_EQ(views.doneLabel->text(), "Done");
        banner->cancelPressed();
    }
}

// A wait stands on the size line, counting down as the work says it again, and stays there while the
// work's other parts move the bar; its end gives the size line back as the work has it now, and
// leaves a spinner a spinner and a bar where the work left it.
TEST_P(StatusBannerTest, AWaitStandsOnTheSizeLineUntilItsEndGivesTheLineBack) {
    const std::string wait = std::string(notification_names::kBannerWait);
    post("GDrive/Downloading");
    post(wait + "Waiting 30 s: Google Drive asked to wait");
    post(wait + "Waiting 29 s: Google Drive asked to wait");
    EXPECT_FALSE(views.fileSizeLabel->isHidden());
    EXPECT_EQ(views.fileSizeLabel->text(), "Waiting 29 s: Google Drive asked to wait");
    post(wait);
    EXPECT_TRUE(views.fileSizeLabel->isHidden()) << views.fileSizeLabel->text();
    EXPECT_FALSE(views.spinner->isHidden());
    EXPECT_TRUE(views.progressBar->isHidden()) << "a bar came where only a spinner stood";

    post("FileOperation/Uploading...");
    post(0.25);
    post(wait + "Waiting 45 s: Dropbox asked to wait");
    post(0.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Waiting 45 s: Dropbox asked to wait") << "progress beneath the wait took its place";
    EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.5);
    post(wait);
    EXPECT_EQ(views.fileSizeLabel->text(), "50% remaining");
    EXPECT_FALSE(views.progressBar->isHidden());
    EXPECT_DOUBLE_EQ(views.progressBar->progress(), 0.5);
    EXPECT_EQ(views.cancelButton->currentTitle(), "Cancel");

    // The work's next words end a wait it never said the end of.
    post(wait + "Waiting 10 s: Dropbox asked to wait");
    post("Hide");
    post("FileOperation/Uploading...");
    post(0.1);
    EXPECT_EQ(views.fileSizeLabel->text(), "90% remaining");
}

TEST_P(StatusBannerTest, FractionsOutsideZeroToOneAreClampedAndUnknownOnesShowOnlyActivity) {
    AppDelegate::shared().setDownlabelFileSize("10/KB");
    post("FileOperation/Downloading...");
    post(7.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 10.00 KB of 10/KB");
    post(-2.0);
    EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 0.00 KB of 10/KB");

    AppDelegate::shared().setDownlabelFileSize("");
    post(1.2);
    EXPECT_EQ(views.cancelButton->currentTitle(), "OK");
    post("FileOperation/Downloading...");
    const std::string before = views.fileSizeLabel->text();
    for (double unknown : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        post(unknown);
        EXPECT_FALSE(views.spinner->isHidden());
        EXPECT_TRUE(views.progressBar->isHidden());
        EXPECT_EQ(views.fileSizeLabel->text(), before);
    }
}

// The banner's Cancel stops exactly the work it shows: the run holding it, or work that is no run of its
// own and took it while no run held it, never what any of them took the banner from; no word goes to
// every worker, so work shown only in its own box or overlay goes on. With nothing holding the banner
// (its run's owner went), nothing it shows is still going, and the Cancel only closes it. "OK" only closes.
TEST_P(StatusBannerTest, CancelStopsOnlyTheWorkItShowsButOkOnlyCloses) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    struct Case {
        const char* what;
        std::function<void(StatusBannerHold& run, StatusBannerHold& aside)> steps;
        int runCancels;
        int asideCancels;
        // Whether the work that is no run has the banner back after the Cancel.
        bool asideKeeps;
    };
    // A run whose owner went without ending it: its words stay on the banner, with its Cancel.
    auto ownerGone = [] {
        StatusBannerHold gone;
        gone.take();
        gone.post("FileOperation/Downloading...");
    };
    const Case cases[] = {
        {"a run holds it, and other work reported meanwhile",
         [](auto& run, auto& aside) {
             run.take();
             run.post("FileOperation/Uploading...");
             run.post(0.2);
             aside.offer(0.5);
             EXPECT_FALSE(aside.taken()) << "work that is no run took the banner from a run";
         },
         1, 0, false},
        {"work that is no run took it while free",
         [&](auto&, auto& aside) {
             ownerGone();
             aside.offer(0.5);
         },
         0, 1, false},
        {"a run took it from work that is no run",
         [&](auto& run, auto& aside) {
             ownerGone();
             aside.offer(0.5);
             run.take();
             run.post("GDrive/Uploading...");
         },
         1, 0, true},
        {"nothing holds it: its run's owner went", [&](auto&, auto&) { ownerGone(); }, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        banner->hideAll();
        int runCancelled = 0;
        int asideCancelled = 0;
        std::unique_ptr<StatusBannerHold> run;
        std::unique_ptr<StatusBannerHold> aside;
        // Each stops as its owner does.
        run = std::make_unique<StatusBannerHold>([&] {
            ++runCancelled;
            run->end(notification_names::kBannerHideAfterFailure);
        });
        aside = std::make_unique<StatusBannerHold>([&] {
            ++asideCancelled;
            aside->letGo();
        });
        AppDelegate::shared().setDownlabelFileSize("1/MB");
        c.steps(*run, *aside);
        ASSERT_EQ(views.cancelButton->currentTitle(), "Cancel");
        posted.clear();
        banner->cancelPressed();
        EXPECT_EQ(runCancelled, c.runCancels);
        EXPECT_EQ(asideCancelled, c.asideCancels);
        EXPECT_EQ(std::count(posted.begin(), posted.end(), notification_names::kCancelAllOperation), 0)
            << "the Cancel reached work the banner does not show";
        // Work that gets the banner back shows itself there again, with its own Cancel.
        EXPECT_EQ(shown(), c.asideKeeps);
        EXPECT_EQ(aside->holds(), c.asideKeeps);
        EXPECT_EQ(StatusBannerHold::held(), c.asideKeeps);
        aside.reset();
        run.reset();
    }

    // A push sync's Cancel, with no size line, stops the owner's own requests; the sync goes on.
    ownRequestsCancelled = 0;
    StatusBannerHold sync;
    sync.take();
    sync.post("Show");
    banner->cancelPressed();
    EXPECT_EQ(ownRequestsCancelled, 1);
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "");
    EXPECT_TRUE(sync.holds());

    sync.end("Hide");
    posted.clear();
    banner->cancelPressed();
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(views.container->isUserInteractionEnabled());
}

// The sizes the banner's size line reads are those of the work it shows: work that is not shown sets
// its own without touching them, and they reach the banner as that work takes it or gets it back.
TEST_P(StatusBannerTest, TheSizeLineReadsOnlyTheSizesOfTheWorkShown) {
    auto wired = env.center().observe(notification_names::kSyncingFolderNotification,
                                      [this](const auto& n) { banner->syncDialogue(n); });
    auto& state = AppDelegate::shared();
    StatusBannerHold run;
    StatusBannerHold aside;
    StatusBannerHold later;
    run.setSizes("2/MB", "");
    run.take();
    run.post("FileOperation/Uploading...");
    aside.setSizes("9/KB", "");
    aside.offer(0.5);
    run.post(0.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Uploaded 1.00 MB of 2/MB");
    EXPECT_EQ(state.downlabelFileSize(), "2/MB");

    run.end("Hide");
    aside.offer(0.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 4.50 KB of 9/KB") << "the work shown now read another's size";

    later.setSizes("", "3 MB modified");
    later.take();
    later.post("FileOperation/Downloading...");
    later.post(0.5);
    EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 1.50 MB of 3 MB ");
    later.end("Hide");
    EXPECT_EQ(state.downlabelFileSize(), "9/KB");
    EXPECT_EQ(state.folderFilseSize(), "");
    aside.offer(0.75);
    EXPECT_EQ(views.fileSizeLabel->text(), "Downloaded 6.75 KB of 9/KB");
}

TEST_P(StatusBannerTest, UnknownTextsChangeNothing) {
    post("FileOperation/Uploading...");
    const std::string message = views.messageLabel->text();
    post("Bogus/Thing");
    EXPECT_EQ(views.messageLabel->text(), message);
    EXPECT_TRUE(shown());
    EXPECT_EQ(banner->fileOperationString(), "");
}

INSTANTIATE_TEST_SUITE_P(BothIdioms, StatusBannerTest, ::testing::Values(Style::Phone, Style::Pad),
                         [](const auto& info) { return info.param == Style::Phone ? "iPhone" : "iPad"; });

}  // namespace
