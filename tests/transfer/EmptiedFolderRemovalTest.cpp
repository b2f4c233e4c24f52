#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"

namespace velt::testing {
namespace {

// When another device saves a file into a folder a move has emptied: after the move read it empty and
// before its removal is asked, while the removal's first request is on its way, or while the program
// is stopped outright in the middle of it (the next start then settles it). Nothing: the control.
enum class Saved { Nothing, AfterTheRead, WhileItRuns, AcrossAKill };

const char* savedName(Saved saved) {
    switch (saved) {
        case Saved::Nothing: return "nothing saved";
        case Saved::AfterTheRead: return "a file saved after the read";
        case Saved::WhileItRuns: return "a file saved while the removal runs";
        case Saved::AcrossAKill: return "a file saved while the program was stopped in the removal";
    }
    return "";
}

class EmptiedFolderRemovalTest : public FolderCopyScreenFixture {};

// A move's emptied source folder, on each storage, goes only while it is still empty: a file another
// device saved into it stays with it, and the removal says so; with nothing saved it goes.
TEST_F(EmptiedFolderRemovalTest, AnEmptiedFolderGoesOnlyWhileNothingWasSavedIntoIt) {
    int n = 0;
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        for (const Saved saved : {Saved::Nothing, Saved::AfterTheRead, Saved::WhileItRuns, Saved::AcrossAKill}) {
            // The device removes an empty folder in one call, and only Dropbox's removal has steps a stop can fall between.
            if (storage == Storage::Device && saved == Saved::WhileItRuns) continue;
            if (storage != Storage::Dropbox && saved == Saved::AcrossAKill) continue;
            SCOPED_TRACE(std::string(storageTitle(storage)) + ", " + savedName(saved));
            const Place parent = makeFolderIn(root(storage), "moved" + std::to_string(++n));
            const Place emptied = makeFolderIn(parent, "emptied");
            env.advanceBy(1);
            // As the move read it just before: in its parent, holding nothing.
            const ListedItem read = listedNow({storage, parent.ref}, "emptied");
            ASSERT_TRUE(namesIn(emptied).empty());

            if (saved == Saved::AfterTheRead) putFileIn(emptied, "late.txt", "saved by another device");
            if (saved == Saved::WhileItRuns) emulator->faults().holdNext("", 1, 30);
            if (saved == Saved::AcrossAKill) emulator->faults().holdNext("files/delete", 1, kStoppedRunHeld);
            // Held by the removal too: a stopped one answers only once the test lets it go at its end.
            const auto answered = std::make_shared<std::optional<platform::foundation::Status>>();
            std::optional<platform::foundation::Status>& answer = *answered;
            StorageRequests::create()->removeEmptiedFolder(read, [answered](platform::foundation::Status status) { *answered = status; },
                                                         StorageRequests::Removal::ToTrash);
            env.advanceBy(1);
            if (saved == Saved::WhileItRuns || saved == Saved::AcrossAKill) {
                ASSERT_FALSE(answer) << "the removal ended before the other device saved";
                putFileIn(emptied, "late.txt", "saved by another device");
            }
            std::vector<std::string> told;
            if (saved == Saved::AcrossAKill) told = settleAtNextStart();
            env.advanceBy(60);
            env.runUntilIdle();
            emulator->faults().clear();

            if (saved == Saved::Nothing) {
                EXPECT_TRUE(answer && answer->ok()) << (answer && !answer->ok() ? answer->error().message : "no answer");
                EXPECT_FALSE(folderAt(parent, "emptied")) << "the emptied folder stayed";
                continue;
            }
            EXPECT_EQ(fileAt(parent, "emptied/late.txt"), "saved by another device") << "the file saved into it is lost";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "a record was left for a later start";
            if (saved == Saved::AcrossAKill) {
                // The start puts the folder back, or, where the file's folder took its name meanwhile, names where it is.
                EXPECT_EQ(told.size(), 1u);
                for (const auto& message : told) {
                    EXPECT_NE(message.find("Removing the moved folder's emptied \"emptied\" from Dropbox was stopped"), std::string::npos)
                        << message;
                    EXPECT_EQ(message.find(".replacing-"), std::string::npos) << message;
                }
                continue;
            }
            EXPECT_TRUE(answer) << "the removal never answered";
            if (!answer) continue;
            EXPECT_FALSE(answer->ok()) << "the removal said it removed a folder holding a file";
            EXPECT_TRUE(answer->ok() || StorageRequests::isChangedSinceListed(answer->error()) || storage == Storage::Device)
                << answer->error().message;
        }
    }
    // The stopped removals are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
}

}  // namespace
}  // namespace velt::testing
