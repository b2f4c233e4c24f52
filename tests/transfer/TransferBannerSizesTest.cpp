#include <algorithm>

#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "app/StatusBanner.h"
#include "services/SkyDriveFolderContent.h"
#include "state/AppDelegate.h"
#include "support/BannerViews.h"
#include "state/NotificationNames.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// A status banner fed by the screen's notifications, as the shell's is, and every size line it showed.
class TransferBannerSizesTest : public FolderCopyScreenFixture {
protected:
    void SetUp() override {
        FolderCopyScreenFixture::SetUp();
        views = velt::testing::freshBannerViews(StatusBanner::Style::Pad);
        banner = std::make_unique<StatusBanner>(StatusBanner::Style::Pad, views, [] {});
        banner->hideAll();
        token = env.center().observe("SyncingFolderNotification", [this](const platform::foundation::Notification& note) {
            banner->syncDialogue(note);
            if (note.object.isNumber()) fractions.push_back(note.object.number());
            if (note.object.isNumber() && !views.fileSizeLabel->isHidden()) sizeLines.push_back(views.fileSizeLabel->text());
            if (note.object.isNumber()) {
                const auto& state = AppDelegate::shared();
                const std::string sizes = state.downlabelFileSize() + "|" + state.folderFilseSize();
                if (sizeTexts.empty() || sizeTexts.back() != sizes) sizeTexts.push_back(sizes);
            }
        });
        runStarts = env.center().observe(notification_names::kRunStarted, [this](const platform::foundation::Notification&) {
            banner->runStarted();
        });
    }
    bool bannerShowsDone() const {
        return !views.container->isHidden() && views.container->alpha() > 0 && !views.doneLabel->isHidden() &&
               views.cancelButton->currentTitle() == "OK";
    }
    // The screen opened for the file "f.bin" of `bytes` bytes in a new folder of `source`, whose row
    // read `rowText`, and showing a new device folder, which it answers; `tag` names the two folders.
    Place chooseOneFileForTheDevice(Storage source, const char* rowText, std::size_t bytes, const std::string& tag) {
        const Place from = makeFolderIn(root(source), "src" + tag);
        const Place to = makeFolderIn(root(Storage::Device), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        TransferItem item = putFileIn(from, "f.bin", sampleBytes(bytes));
        item.sizeText = rowText;
        handOver.items.push_back(item);
        open(handOver);
        browseTo(Storage::Device, {"dst" + tag});
        return to;
    }
    void finishRun() {
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        while (auto shown = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
    }

    StatusBanner::Views views;
    std::unique_ptr<StatusBanner> banner;
    platform::foundation::ObserverToken token;
    platform::foundation::ObserverToken runStarts;
    std::vector<std::string> sizeLines;
    // The two size texts the banner read ("downlabelFileSize|folderFilseSize"), each change once.
    std::vector<std::string> sizeTexts;
    // Every fraction the banner's bar was given, in order.
    std::vector<double> fractions;
};

// While one file goes, the banner reads its size: a device file's bytes as "1.512/KB", a cloud file's
// as its row gave it, in the direction the file goes.
TEST_F(TransferBannerSizesTest, TheBannerShowsTheSizeOfTheFileThatGoes) {
    struct Row {
        Storage source;
        Storage destination;
        // The size and date text of the file's row in the list it was chosen from (cloud sources).
        const char* rowText;
        const char* verb;
        const char* whole;
    };
    const Row rows[] = {
        {Storage::Device, Storage::Dropbox, "", "Uploaded ", " of 1.512/KB"},
        {Storage::Device, Storage::SkyDrive, "", "Uploaded ", " of 1.512/KB"},
        {Storage::Dropbox, Storage::Device, "1.5 KB modified 2 days ago", "Downloaded ", " KB of 1.5 KB "},
        {Storage::SkyDrive, Storage::Device, "1.512 KB modified today", "Downloaded ", " KB of 1.512/KB"},
        {Storage::GoogleDrive, Storage::Device, "1.512/KB modified today", "Downloaded ", " KB of 1.512/KB"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        makeFolderIn(root(row.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = row.source;
        handOver.sourceFolder = from.ref;
        TransferItem item = putFileIn(from, "f.txt", sampleBytes(1536));
        item.sizeText = row.rowText;
        handOver.items.push_back(item);
        open(handOver);
        browseTo(row.destination, {"dst" + tag});
        sizeLines.clear();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        ASSERT_FALSE(sizeLines.empty()) << "the banner showed no size";
        for (const auto& line : sizeLines) {
            EXPECT_TRUE(line.starts_with(row.verb)) << line;
            EXPECT_TRUE(line.ends_with(row.whole)) << line;
        }
        EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
    }
}

// The size texts each pair of storages gives the banner while its files go, as the copy screen writes
// them: a device file going up to Dropbox by its bytes; a Dropbox file coming down by its row's text;
// between SkyDrive and the device the file's size with its whole units shared among the items still to
// go, the file in hand included, and the rest after the dot as it is.
TEST_F(TransferBannerSizesTest, EachPairWritesTheSizeTextsOfItsScreen) {
    struct Row {
        Storage source;
        Storage destination;
        std::vector<std::size_t> files;
        // "downlabelFileSize|folderFilseSize" as each file goes, in order.
        std::vector<std::string> texts;
    };
    constexpr std::size_t kThreeMegabytes = 3 * 1024 * 1024;
    const Row rows[] = {
        {Storage::Device, Storage::Dropbox, {1536}, {"1.512/KB|"}},
        {Storage::Device, Storage::Dropbox, {1023}, {"1023/bytes|"}},
        {Storage::Dropbox, Storage::Device, {1536}, {"|1.512 KB modified today"}},
        {Storage::SkyDrive, Storage::Device, {1536}, {"1.512/KB|"}},
        {Storage::SkyDrive, Storage::Device, {1536, 1536}, {"0.512/KB|", "1.512/KB|"}},
        {Storage::SkyDrive, Storage::Device, {1000}, {"1000/bytes|"}},
        {Storage::Device, Storage::SkyDrive, {1536, 1536}, {"0.512/KB|", "1.512/KB|"}},
        {Storage::Device, Storage::SkyDrive, {kThreeMegabytes, 1000}, {"1.0/MB|", "1000/bytes|"}},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string tag = std::to_string(++index);
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)) + " #" + tag);
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        makeFolderIn(root(row.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = row.source;
        handOver.sourceFolder = from.ref;
        for (std::size_t n = 0; n < row.files.size(); ++n) {
            TransferItem item = putFileIn(from, "f" + std::to_string(n) + ".bin", sampleBytes(row.files[n]));
            // The row's text as the source's listing writes it.
            if (row.source == Storage::SkyDrive)
                item.sizeText = SkyDriveFolderContent::sizeText(static_cast<std::int64_t>(row.files[n])) + " modified today";
            if (row.source == Storage::Dropbox) item.sizeText = "1.512 KB modified today";
            handOver.items.push_back(item);
        }
        open(handOver);
        browseTo(row.destination, {"dst" + tag});
        sizeTexts.clear();
        finishRun();
        EXPECT_EQ(sizeTexts, row.texts);
    }
}

// A service that answers a download with "wait an hour": the banner never claims a byte arrived (the
// answer's own page is none of the file), and the run ends at once, saying in the pair's words that it
// failed and, on a line of its own, that the service asked to wait, whichever storage it came from.
TEST_F(TransferBannerSizesTest, ADownloadTheServiceAsksToWaitAnHourForShowsNoBytesAndSaysSo) {
    struct Row {
        Storage source;
        const char* rowText;
        const char* download;
        const char* words;
    };
    const Row rows[] = {
        {Storage::Dropbox, "293.0 KB modified 2 days ago", "/files/download", "File loading failed"},
        {Storage::SkyDrive, "293.0 KB modified today", "/content", "Operation failed.Please Try again latet."},
        {Storage::GoogleDrive, "293.0/KB modified today", "alt=media", "File loading failed"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(storageTitle(row.source));
        const Place to = chooseOneFileForTheDevice(row.source, row.rowText, 300000, std::to_string(++index));
        emulator->faults().failNext(row.download, 10, 429, "3600", R"({"error": "too many requests, slow down"})");
        fractions.clear();
        sizeLines.clear();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.runUntilIdle();
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << "the run did not end at once";
        EXPECT_EQ(alert->message, std::string(row.words) + "\nThe service is busy and asked to wait 60 minutes before trying again.");
        for (const double fraction : fractions) EXPECT_EQ(fraction, 0.0) << "a byte was claimed";
        for (const auto& line : sizeLines) EXPECT_TRUE(line.starts_with("Downloaded 0.00 ")) << line;
        EXPECT_FALSE(fileAt(to, "f.bin")) << "a file stands for one that never came";
        while (auto shown = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
        emulator->faults().clear();
    }
}

// A download the service asks to wait half a minute for: the banner says so while the run waits, and
// the run then ends with the file; the banner's Cancel during the wait ends the wait at once.
TEST_F(TransferBannerSizesTest, TheBannerShowsAWaitTheServiceAskedForAndItsCancelEndsIt) {
    struct Row {
        Storage source;
        const char* rowText;
        const char* download;
        const char* waitText;
    };
    const Row rows[] = {
        {Storage::Dropbox, "1.5 KB modified 2 days ago", "/files/download", "Waiting 30 s: Dropbox asked to wait"},
        {Storage::SkyDrive, "1.512 KB modified today", "/content", "Waiting 30 s: SkyDrive asked to wait"},
        {Storage::GoogleDrive, "1.512/KB modified today", "alt=media", "Waiting 30 s: Google Drive asked to wait"},
    };
    int index = 0;
    for (const Row& row : rows) {
        for (const bool cancelled : {false, true}) {
            SCOPED_TRACE(std::string(storageTitle(row.source)) + (cancelled ? ", cancelled" : ""));
            const Place to = chooseOneFileForTheDevice(row.source, row.rowText, 1536, std::to_string(++index));
            emulator->faults().failNext(row.download, 1, 429, "30");
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            env.runUntilIdle();
            EXPECT_FALSE(views.container->isHidden());
            EXPECT_EQ(views.fileSizeLabel->text(), row.waitText);
            if (cancelled) {
                banner->cancelPressed();
                EXPECT_EQ(env.loop().describePendingTasks().find("http retry"), std::string::npos)
                    << "the wait goes on after the cancel: " << env.loop().describePendingTasks();
                env.advanceBy(60);
                env.runUntilIdle();
                EXPECT_FALSE(fileAt(to, "f.bin")) << "the cancelled run went on after its wait";
            } else {
                env.advanceBy(29);
                // Counting down to the second the run goes on.
                std::string lastSecond = row.waitText;
                lastSecond.replace(lastSecond.find("30 s"), 4, "1 s");
                EXPECT_EQ(views.fileSizeLabel->text(), lastSecond);
                EXPECT_FALSE(fileAt(to, "f.bin"));
                env.advanceBy(2);
                env.runUntilIdle();
                EXPECT_TRUE(fileAt(to, "f.bin")) << "the run did not go on after the wait";
                EXPECT_EQ(views.fileSizeLabel->text().find("Waiting"), std::string::npos) << views.fileSizeLabel->text();
            }
            while (auto shown = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
            emulator->faults().clear();
        }
    }
}

// The iPad's "Done" after a copy into Dropbox tells of that copy only: a later run that shows itself
// only in the screen's overlay (a copy within the device, a photo saved into a device folder) takes it
// away as it starts, and ends without bringing it back.
TEST_F(TransferBannerSizesTest, TheDoneOfAFinishedRunGoesWhenTheNextRunStarts) {
    const Place from = makeFolderIn(root(Storage::Device), "src");
    makeFolderIn(root(Storage::Dropbox), "up");
    makeFolderIn(root(Storage::Device), "here");
    TransferHandOver handOver;
    handOver.sourceFolder = from.ref;
    handOver.items.push_back(putFileIn(from, "f.txt", sampleBytes(1536)));
    const fs::path album = env.home().root() / "Album" / "IMG_1.JPG";
    fs::create_directories(album.parent_path());
    writeFile(album, std::string("\xFF\xD8\xFF\xE0", 4) + sampleBytes(100));
    TransferHandOver photos;
    photos.stringToSetScreen = FolderCopyScreen::kPhotoMode;
    photos.photos = {std::make_shared<platform::media::PhotoAsset>(album, platform::media::AssetType::Photo, fs::file_size(album))};

    struct Later {
        const char* what;
        TransferHandOver handOver;
        Storage storage;
        std::vector<std::string> folder;
    };
    const Later laters[] = {
        {"a copy within the device", handOver, Storage::Device, {"here"}},
        {"a photo saved into a device folder", photos, Storage::Device, {"here"}},
    };
    int index = 0;
    for (const Later& later : laters) {
        SCOPED_TRACE(later.what);
        // Each run's file lands under a name of its own.
        TransferHandOver first = handOver;
        first.items.front() = putFileIn(from, "first" + std::to_string(++index) + ".txt", sampleBytes(1536));
        open(first);
        browseTo(Storage::Dropbox, {"up"});
        finishRun();
        ASSERT_TRUE(bannerShowsDone()) << "the copy into Dropbox ended without its done label";

        TransferHandOver next = later.handOver;
        if (!next.items.empty()) next.items.front() = putFileIn(from, "next" + std::to_string(index) + ".txt", sampleBytes(1536));
        open(next);
        browseTo(later.storage, later.folder);
        // Looked at as the run starts, before it could end.
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        EXPECT_FALSE(bannerShowsDone()) << "the banner still tells of the earlier run";
        EXPECT_FALSE(!views.container->isHidden() && views.container->alpha() > 0);
        EXPECT_FALSE(views.container->isUserInteractionEnabled()) << "the banner that went still takes touches";
        env.advanceBy(60);
        env.runUntilIdle();
        while (auto shown = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
        EXPECT_FALSE(bannerShowsDone()) << "a run that did not use the banner ended in it";
    }
}

// A folder's copy moves the banner's bar through the folder as its files arrive, a few in flight at
// once: never back, and never to the end while files are still on their way.
TEST_F(TransferBannerSizesTest, AFolderCopyMovesTheBarThroughTheWholeFolder) {
    std::vector<Node> nodes;
    for (int n = 1; n <= 9; ++n) nodes.push_back({"f" + std::to_string(n) + ".bin", sampleBytes(20000 + n)});
    for (int n = 1; n <= 3; ++n) nodes.push_back({"inner/g" + std::to_string(n) + ".bin", sampleBytes(30000 + n)});
    const std::pair<Storage, Storage> ways[] = {
        {Storage::Device, Storage::Dropbox},
        {Storage::Dropbox, Storage::Device},
        {Storage::Device, Storage::GoogleDrive},
    };
    int index = 0;
    for (const auto& [source, destination] : ways) {
        SCOPED_TRACE(std::string(storageTitle(source)) + " to " + std::string(storageTitle(destination)));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(source), "src" + tag);
        const Place to = makeFolderIn(root(destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(putTreeIn(from, "Many", nodes));
        open(handOver);
        browseTo(destination, {"dst" + tag});
        fractions.clear();
        finishRun();
        ASSERT_TRUE(fileAt(to, "Many/inner/g3.bin")) << "the folder did not arrive";
        ASSERT_FALSE(fractions.empty()) << "the bar never moved";
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
        const auto between = std::count_if(fractions.begin(), fractions.end(), [](double f) { return f > 0.05 && f < 0.95; });
        EXPECT_GE(between, 3) << "the bar jumped to its end: " << ::testing::PrintToString(fractions);
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
}

}  // namespace
}  // namespace velt::testing
