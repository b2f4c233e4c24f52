#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FolderLevelFixture.h"
#include "actions/AccessoryScreen.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/zip/ZipArchiveReader.h"
#include "state/ReplaceJournal.h"
#include "support/BirthTimes.h"
#include "support/FilesBelow.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// Where the person stands: the root, or a level of each stretch of the ten, and whether the level
// removes an archive it unzipped.
struct ListedVersionPlace {
    int depth;
    bool archiveRemoved;
    BirthTimes birthTimes;
};

void PrintTo(const ListedVersionPlace& place, std::ostream* out) {
    *out << "depth " << place.depth << ", " << birthTimesName(place.birthTimes);
}

// What replaces a file that stands under one of its names: the unzip of an archive tapped in the list,
// or the zip of a file beside its archive, from edit mode or from the file's actions popover.
enum class Replacer { Unzip, EditModeZip, PopoverZip };
// Where the file that stands was for the person: a row on screen, a row below the screen that was never
// read, a row below the screen that a search then read (the search showing the rows it found), or no
// row (it came after the listing).
enum class Origin { RowOnScreen, RowBelowTheScreen, SearchedRow, NoRow };
// When another program saved over it, or saved it there.
enum class Timing { Untouched, SavedAfterTheListing, SavedBetweenTheTapAndTheWork };

std::string cellName(Replacer replacer, Origin origin, Timing timing) {
    const char* replacers[] = {"the unzip", "edit mode's zip", "the popover's zip"};
    const char* origins[] = {"a row on screen", "a row below the screen, not yet read", "a search's row",
                             "no row"};
    const char* timings[] = {"untouched", "saved after the listing", "saved between the tap and the work"};
    return std::string(replacers[static_cast<int>(replacer)]) + ", " + origins[static_cast<int>(origin)] +
           ", " + timings[static_cast<int>(timing)];
}

bool belowTheScreen(Origin origin) {
    return origin == Origin::RowBelowTheScreen || origin == Origin::SearchedRow;
}

// Enough rows that the last one lies well below an iPad's screen at every level's row height.
constexpr int kFillers = 40;
constexpr const char* kArchiveBytesMark = "<the new archive>";

class ListedVersionTableTest : public FolderLevelFixture,
                               public ::testing::WithParamInterface<ListedVersionPlace> {
protected:
    fs::path here() { return folderAt(GetParam().depth); }

    void openPlace() {
        fs::create_directories(here());
        show();
        openDown(GetParam().depth);
        for (const auto& entry : fs::directory_iterator(here()))
            standingFirst.push_back(entry.path().filename());
        filesFirst = filesBelow(here());
    }

    // All but what stood there before the first cell (at the root, the program's own first files).
    void emptyHere() {
        for (const auto& entry : fs::directory_iterator(here()))
            if (std::find(standingFirst.begin(), standingFirst.end(), entry.path().filename()) ==
                standingFirst.end())
                fs::remove_all(entry.path());
    }

    // Another program's save: over the file that stands, or a new file under the name.
    void saveOver(const std::string& name) {
        if (fs::exists(here() / name)) {
            std::ofstream(here() / name, std::ios::app) << ", saved again by another program";
        } else {
            writeFile(here() / name, "saved by another program");
        }
    }
    std::string savedBytes(const std::string& before) {
        return before.empty() ? "saved by another program" : before + ", saved again by another program";
    }

    bool rowShown(const std::string& name) const {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::shared_ptr<AccessoryScreen> popoverScreen() {
        auto popover = ui().shownPopover();
        if (!popover) return nullptr;
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
        return stack ? std::dynamic_pointer_cast<AccessoryScreen>(stack->topViewController()) : nullptr;
    }

    // The archive at `path` as the files it holds, by name; nothing when it is none.
    static std::map<std::string, std::string> entriesOf(const fs::path& path, const fs::path& scratch) {
        fs::remove_all(scratch);
        platform::zip::ZipArchiveReader reader;
        if (!reader.open(path).ok() || !reader.extractTo(scratch).ok()) return {};
        reader.close();
        return filesBelow(scratch);
    }

    // One cell: the folder shown holds what the origin asks, is listed, another program saves as the
    // timing says, and the replacer runs as the person starts it. Answers the message the person read.
    std::string runCell(Replacer replacer, Origin origin, Timing timing, const std::string& standing,
                        const std::string& before, const std::string& fillerPrefix) {
        emptyHere();
        const bool unzip = replacer == Replacer::Unzip;
        if (unzip) {
            craftArchive(here() / "Arc.v2.zip", {{standing, "from the archive"}});
            archiveBytes = readFile(here() / "Arc.v2.zip");
        } else {
            writeFile(here() / "Q", "the file zipped");
        }
        if (belowTheScreen(origin)) {
            for (int n = 0; n < kFillers; ++n)
                writeFile(here() / (fillerPrefix + std::to_string(10 + n)), "filler");
        }
        if (!before.empty()) writeFile(here() / standing, before);
        shown()->relist();
        env.runUntilIdle();
        if (belowTheScreen(origin)) {
            EXPECT_FALSE(rowShown(standing)) << "the row is on screen";
        } else if (origin != Origin::NoRow) {
            EXPECT_TRUE(rowShown(standing)) << "the row is not on screen";
        }
        if (timing == Timing::SavedAfterTheListing) saveOver(standing);
        if (origin == Origin::SearchedRow) {
            EXPECT_TRUE(ui().typeIntoSearchBar(unzip ? "Arc" : "Q"));
            env.runUntilIdle();
            if (unzip) EXPECT_FALSE(rowShown(standing)) << "the search shows the file";
        }
        switch (replacer) {
            case Replacer::Unzip:
                EXPECT_TRUE(ui().tapRow(rowTitle("Arc.v2.zip")));
                if (timing == Timing::SavedBetweenTheTapAndTheWork) saveOver(standing);
                EXPECT_TRUE(ui().pressAlertButton("OK"));
                env.advanceBy(0.5);
                env.runUntilIdle();
                break;
            case Replacer::EditModeZip:
                if (!shown()->isEditButtonPressed()) {
                    shown()->edit();
                    env.runUntilIdle();
                }
                EXPECT_TRUE(ui().tapRow(rowTitle("Q")));
                shown()->alertForZippingFile();
                if (timing == Timing::SavedBetweenTheTapAndTheWork) saveOver(standing);
                env.advanceBy(1.0);
                env.runUntilIdle();
                break;
            case Replacer::PopoverZip: {
                EXPECT_TRUE(ui().tapAccessory(rowTitle("Q")));
                const auto actions = popoverScreen();
                EXPECT_TRUE(actions) << "no file actions popover";
                if (actions) actions->allFileOperationWithViewController(AccessoryScreen::ZipFile, actions);
                if (timing == Timing::SavedBetweenTheTapAndTheWork) saveOver(standing);
                env.advanceBy(1.5);
                env.runUntilIdle();
                break;
            }
        }
        const auto notice = ui().visibleAlert();
        const std::string told = notice ? notice->message : std::string();
        closeAlerts();
        if (replacer == Replacer::PopoverZip) {
            // The HUD's end closes the popover.
            env.advanceBy(3.0);
            env.runUntilIdle();
        }
        if (shown()->isEditButtonPressed()) {
            shown()->edit();
            env.runUntilIdle();
        }
        if (origin == Origin::SearchedRow) {
            EXPECT_TRUE(ui().typeIntoSearchBar(""));
            env.runUntilIdle();
        }
        return told;
    }

    std::string archiveBytes;
    std::vector<fs::path> standingFirst;
    std::map<std::string, std::string> filesFirst;
};

// A file that stands where an unzip or a zip writes one is replaced only in the version the folder's
// listing showed, wherever the person met it: a row on screen, a row below the screen whose state
// nothing read before the tap, a row a search read after the save, or no row at all. Whatever another
// program saved after the listing (before the tap, or between the tap and the work) is kept beside the
// new one as "NAME (old)", and the person reads what happened; an untouched listed file goes without a
// word. Each cell checks the whole folder on disk, on file systems with and without birth times.
TEST_P(ListedVersionTableTest, OnlyTheVersionTheListingShowedIsReplacedAndAnyOtherIsKeptAndNamed) {
    const ListedVersionPlace& place = GetParam();
    openPlace();
    BirthTimesAs asIf(place.birthTimes);
    int cells = 0;
    int failedCells = 0;
    for (const Replacer replacer : {Replacer::Unzip, Replacer::EditModeZip, Replacer::PopoverZip}) {
        for (const Origin origin :
             {Origin::RowOnScreen, Origin::RowBelowTheScreen, Origin::SearchedRow, Origin::NoRow}) {
            for (const Timing timing :
                 {Timing::Untouched, Timing::SavedAfterTheListing, Timing::SavedBetweenTheTapAndTheWork}) {
                SCOPED_TRACE(cellName(replacer, origin, timing));
                const bool unzip = replacer == Replacer::Unzip;
                // The file that stands, as the rows sort it: first among the rows, or last, below the
                // fillers.
                const std::string standing = unzip ? (belowTheScreen(origin) ? "z.txt" : "b.txt") : "Q.zip";
                const std::string keptAs = unzip ? standing.substr(0, 1) + " (old).txt" : "Q (old).zip";
                const std::string before = origin == Origin::NoRow ? "" : "the listed version";
                // Between "Q" and "Q.zip" ('-' sorts before '.'), and between "b.txt" and "z.txt".
                const std::string fillerPrefix = unzip ? "m" : "Q-";
                const std::string told = runCell(replacer, origin, timing, standing, before, fillerPrefix);

                std::map<std::string, std::string> expected = filesFirst;
                if (belowTheScreen(origin))
                    for (int n = 0; n < kFillers; ++n)
                        expected[fillerPrefix + std::to_string(10 + n)] = "filler";
                if (unzip) {
                    expected[standing] = "from the archive";
                    if (!place.archiveRemoved) expected["Arc.v2.zip"] = archiveBytes;
                } else {
                    expected["Q"] = "the file zipped";
                    expected["Q.zip"] = kArchiveBytesMark;
                }
                const bool kept = timing != Timing::Untouched;
                if (kept) expected[keptAs] = savedBytes(before);
                auto tree = filesBelow(here());
                if (!unzip && tree.contains("Q.zip")) {
                    EXPECT_EQ(entriesOf(here() / "Q.zip", env.root() / "unpacked"),
                              (std::map<std::string, std::string>{{"Q", "the file zipped"}}))
                        << "the new archive does not have the name";
                    tree["Q.zip"] = kArchiveBytesMark;
                }
                const std::size_t recordsLeft = ReplaceJournal::pending().size();
                EXPECT_EQ(tree, expected);

                std::string expectedTold;
                if (kept && unzip)
                    expectedTold = "Arc.v2.zip was unzipped.\n\"" + standing +
                                   "\" was saved or changed since the folder was listed, so it was kept "
                                   "beside the new one as \"" +
                                   keptAs + "\".";
                if (kept && !unzip)
                    expectedTold = std::string("Q.zip was made.") +
                                   (replacer == Replacer::PopoverZip ? "\n" : " ") +
                                   "The item that had its name was not the file the folder's listing showed, "
                                   "so it was kept beside it as \"" +
                                   keptAs + "\".";
                EXPECT_EQ(told, expectedTold);
                EXPECT_EQ(recordsLeft, 0u) << "a record was left";
                if (tree != expected || told != expectedTold || recordsLeft != 0) ++failedCells;
                ++cells;
            }
        }
    }
    if (failedCells > 0) ADD_FAILURE() << failedCells << " of " << cells << " cells failed";
}

INSTANTIATE_TEST_SUITE_P(RootAndLevels, ListedVersionTableTest,
                         ::testing::Values(ListedVersionPlace{0, false, BirthTimes::Shown},
                                           ListedVersionPlace{0, false, BirthTimes::Hidden},
                                           ListedVersionPlace{1, false, BirthTimes::Shown},
                                           ListedVersionPlace{1, false, BirthTimes::Hidden},
                                           ListedVersionPlace{4, true, BirthTimes::Shown},
                                           ListedVersionPlace{4, true, BirthTimes::Hidden},
                                           ListedVersionPlace{10, true, BirthTimes::Shown},
                                           ListedVersionPlace{10, true, BirthTimes::Hidden}),
                         [](const auto& info) {
                             return "Depth" + std::to_string(info.param.depth) +
                                    birthTimesName(info.param.birthTimes);
                         });

}  // namespace
}  // namespace velt::testing
