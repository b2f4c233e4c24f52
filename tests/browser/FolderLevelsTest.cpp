#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FolderLevelFixture.h"
#include "support/BirthTimes.h"
#include "support/FilesBelow.h"
#include "support/OtherProgram.h"
#include "actions/AccessoryScreen.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/ItemRecord.h"
#include "state/NotificationNames.h"
#include "state/ReplaceJournal.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathSafety.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "services/CountFolderToSync.h"
#include "services/SyncAsideJournal.h"
#include "state/ScratchFolder.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace names = notification_names;
namespace keys = user_default_keys;

// What a person meets at one level, written out here so that a wrong entry in the screens' own table
// fails: the screen's class, the screen its folder rows open, the text of a 500-byte file's size,
// the row height on the iPhone, the unzip question's first button, the frames of a local folder
// icon and name label, and where an archive "a.zip" goes (folder shown "F", or its subfolder "F/a").
struct LevelCase {
    int depth;
    std::string className;
    std::string nextClassName;
    std::string smallSize;
    double phoneRowHeight;
    std::string unzipCancel;
    ui::Rect folderIcon;
    ui::Rect folderName;
    std::string oneCharArchiveTarget;
    std::string twoPartArchiveTarget;
    bool archiveRemoved;
    bool filesTagged;
    std::string emptySelection;
    int decrement;                      // the state's `decreamentInteger` for a copy or move from here
    bool createsOnDropboxWord;          // the new-folder popover's "createDropBoxFolder" creates here
    std::string dropboxCreateFailure;   // the message of a failed Dropbox folder creation
    bool dropboxLoadFailureSaid;        // a failed Dropbox preview load says "File loading failed", then why
    bool folderNameGlows;               // a folder row's name has a soft shadow of its own colour
};

void PrintTo(const LevelCase& level, std::ostream* out) { *out << level.className; }

const std::vector<LevelCase> kCases = {
    {0, "RightViewController", "FolderItemList", "500 Bytes", 45, "Cancel", {5, 10, 32, 32}, {51, 6, 220, 35}, "F/a", "F", false, false, "Please select items", 1, false, "Folder creation failed", true, false},
    {1, "FolderItemList", "SubFolderFiles", "500.00 Bytes", 45, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F/a", "F", false, true, "Please select items", 2, false, "folder creation failed", false, false},
    {2, "SubFolderFiles", "InSideFolderScreen", "500.00 Bytes", 45, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", false, false, "Please select item", 3, false, "folder creation failed", false, false},
    {3, "InSideFolderScreen", "suFolderScreenFour", "500.00 Bytes", 54, "Cance", {5, 10, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", true, false, "Please select item", 4, false, "folder creation failed", false, false},
    {4, "suFolderScreenFour", "FifthSubFolderScreen", "500.00 Bytes", 54, "Cance", {5, 10, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", true, false, "Please select item", 5, false, "folder creation failed", false, false},
    {5, "FifthSubFolderScreen", "SixSubFolder", "500.00 Bytes", 54, "Cance", {5, 8, 32, 32}, {50, 6, 220, 35}, "F", "F/photos", false, false, "Please select item", 6, false, "folder creation failed", false, false},
    {6, "SixSubFolder", "SeventhSubFolder", "500.00 Bytes", 54, "Cance", {5, 10, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", false, false, "Please select item", 7, false, "folder creation failed", false, false},
    {7, "SeventhSubFolder", "EighthSubFolder", "500.00 Bytes", 54, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", false, false, "Please select item", 8, false, "folder creation failed", false, false},
    {8, "EighthSubFolder", "NinthSubFolderScreen", "500.00 Bytes", 54, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", false, false, "Please select item", 9, false, "folder creation failed", false, false},
    {9, "NinthSubFolderScreen", "FinalInnerFolder", "500.00 Bytes", 54, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", false, false, "Please select item", 10, true, "folder creation failed", false, false},
    {10, "FinalInnerFolder", "", "500.00 Bytes", 54, "Cance", {5, 8, 32, 32}, {50, 7, 220, 35}, "F", "F/photos", true, false, "Please select item", 11, false, "folder creation failed", false, true},
};

class FolderLevelsTest : public FolderLevelFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FolderLevelsTest, EachLevelListsItsFolderAndItsFolderRowsOpenTheNextLevel) {
    const LevelCase& level = GetParam();
    seedDeepTree();
    show();
    openDown(level.depth);
    ASSERT_EQ(shown()->className(), level.className);
    ASSERT_EQ(nav->viewControllers().size(), static_cast<std::size_t>(level.depth + 1));
    if (level.depth > 0) {
        EXPECT_EQ(shown()->title(), folderName(level.depth));
        EXPECT_EQ(rowNames(), (std::vector<std::string>{folderName(level.depth + 1), "f" + std::to_string(level.depth) + ".txt"}));
        EXPECT_EQ(sizeTextOf("f" + std::to_string(level.depth) + ".txt").substr(0, level.smallSize.size()), level.smallSize);
        const auto tag = platform::foundation::ExtendedAttributes::get(
            folderAt(level.depth) / ("f" + std::to_string(level.depth) + ".txt"), "SubFolderFile");
        EXPECT_EQ(tag.ok() && !tag.value().empty(), level.filesTagged);
    }
    const auto names = rowNames();
    const int folderRow = static_cast<int>(std::find(names.begin(), names.end(), folderName(level.depth + 1)) - names.begin());
    EXPECT_EQ(partOf<ui::ImageView>(folderRow)->frame(), level.folderIcon);
    // The name starts where the level's frame says and runs to the end of the row.
    const auto name = partOf<ui::Label>(folderRow);
    EXPECT_EQ((ui::Rect{name->frame().x, name->frame().y, 0, name->frame().height}),
              (ui::Rect{level.folderName.x, level.folderName.y, 0, level.folderName.height}));
    EXPECT_EQ(name->frame().x + name->frame().width, name->superview()->bounds().width - 8);
    const auto& glow = partOf<ui::Label>(folderRow)->layer();
    if (level.folderNameGlows) {
        EXPECT_EQ(glow.shadowColor, partOf<ui::Label>(folderRow)->textColor());
        EXPECT_EQ(glow.shadowOffset, (ui::Size{0, 0}));
        EXPECT_EQ(glow.shadowRadius, 20);
        EXPECT_EQ(glow.shadowOpacity, 0.5);
    } else {
        EXPECT_EQ(glow.shadowOpacity, 0) << "no shadow on a folder name at this level";
    }
    if (level.depth > 0) { EXPECT_EQ(partOf<ui::Label>(1 - folderRow)->layer().shadowOpacity, 0) << "a file name has no shadow"; }
    EXPECT_EQ(rowCell(folderRow)->accessoryType(), level.nextClassName.empty() ? ui::TableViewCellAccessoryType::None
                                                                             : ui::TableViewCellAccessoryType::DisclosureIndicator)
        << "a chevron only where a tap opens a level";

    const ui::Color nameColour = name->textColor();
    ASSERT_TRUE(ui().tapRow(folderName(level.depth + 1)));
    env.runUntilIdle();
    if (level.nextClassName.empty()) {
        EXPECT_EQ(shown()->className(), level.className) << "a folder row of the last level opens nothing";
        EXPECT_EQ(nav->viewControllers().size(), static_cast<std::size_t>(level.depth + 1));
        // Nor does it stay lit as if it had: the row and its name look as before the tap.
        EXPECT_FALSE(rowCell(folderRow)->isSelected());
        EXPECT_EQ(partOf<ui::Label>(folderRow)->textColor(), nameColour);
    } else {
        EXPECT_EQ(shown()->className(), level.nextClassName);
        EXPECT_EQ(shown()->title(), folderName(level.depth + 1));
    }
}

TEST_P(FolderLevelsTest, ArchivesAreUnzippedWhereTheLevelSaysAndTheArchiveGoesOnlyWhereItSays) {
    const LevelCase& level = GetParam();
    fs::create_directories(folderAt(level.depth));
    const fs::path shownFolder = folderAt(level.depth);
    craftArchive(shownFolder / "a.zip", {{"from-a.txt", "a"}});
    craftArchive(shownFolder / "photos.zip", {{"from-photos.txt", "p"}});
    show();
    openDown(level.depth);
    const auto target = [&](const std::string& where) { return where == "F" ? shownFolder : shownFolder / where.substr(2); };
    for (const auto& [archive, entry, where] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"a.zip", "from-a.txt", level.oneCharArchiveTarget},
                                                                        {"photos.zip", "from-photos.txt", level.twoPartArchiveTarget}}) {
        ASSERT_TRUE(ui().tapRow(rowTitle(archive))) << archive;
        const auto question = ui().visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message, "Do you want to UnZIP File");
        EXPECT_EQ(question->buttons, (std::vector<std::string>{level.unzipCancel, "OK"}));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(0.5);
        EXPECT_EQ(readFile(target(where) / entry), entry == "from-a.txt" ? "a" : "p") << archive;
        EXPECT_EQ(fs::exists(shownFolder / archive), !level.archiveRemoved) << archive;
    }
}

// ".zip" has no base name and goes into the folder shown; an archive whose names are as long as a name
// may be (80 characters of a CJK script before ".zip", 85 in its entry: 255 bytes) arrives whole with
// nothing of the unzip left beside it.
TEST_P(FolderLevelsTest, DotZipAndAnArchiveOfTheLongestNamesArriveWhereTheLevelSays) {
    const LevelCase& level = GetParam();
    const fs::path shownFolder = folderAt(level.depth);
    const auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    const std::string longBase = repeated("\u5b57", 80);
    const std::string longEntry = repeated("\u540d", 85);
    ASSERT_EQ(longEntry.size(), 255u);
    fs::create_directories(shownFolder);
    craftArchive(shownFolder / ".zip", {{"dot.txt", "d"}});
    craftArchive(shownFolder / (longBase + ".zip"), {{longEntry, "long"}});
    show();
    openDown(level.depth);
    for (const std::string& archive : {std::string(".zip"), longBase + ".zip"}) {
        ASSERT_TRUE(ui().tapRow(rowTitle(archive)));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(0.5);
        env.runUntilIdle();
        const auto notice = ui().visibleAlert();
        EXPECT_FALSE(notice) << notice->message;
        closeAlerts();
        EXPECT_EQ(fs::exists(shownFolder / archive), !level.archiveRemoved);
    }
    EXPECT_EQ(readFile(shownFolder / "dot.txt"), "d");
    EXPECT_EQ(readFile((level.twoPartArchiveTarget == "F" ? shownFolder : shownFolder / longBase) / longEntry), "long");
    EXPECT_EQ(ReplaceJournal::pending().size(), 0u);
    for (const auto& entry : fs::recursive_directory_iterator(shownFolder))
        EXPECT_EQ(entry.path().filename().string().find(".arriving-"), std::string::npos) << entry.path().filename();
}

// What an unzip into a folder that stands meets there, and what the person then finds (paths below
// the folder the archive's tree goes into).
enum class Shape {
    OneTopFolder,
    LooseFiles,
    EntryNamedLikeItsArchive,
    SameArchiveTwice,
    PureMerge,
    FileReplaced,
    FileChangedAfterTheTap,
    FilesSavedAfterTheListing
};
using Tree = std::map<std::string, std::string>;

struct ShapeCase {
    Shape shape;
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    Tree before;
    Tree after;
    const char* told;
};

const ShapeCase kShapes[] = {
    {Shape::OneTopFolder, "one top folder", {{"Top/t.txt", "t"}, {"Top/in/t2.txt", "t2"}}, {{"mine.txt", "mine"}},
     {{"mine.txt", "mine"}, {"Top/t.txt", "t"}, {"Top/in/t2.txt", "t2"}}, ""},
    {Shape::LooseFiles, "loose files", {{"l1.txt", "l1"}, {"sub/l2.txt", "l2"}}, {{"mine.txt", "mine"}},
     {{"mine.txt", "mine"}, {"l1.txt", "l1"}, {"sub/l2.txt", "l2"}}, ""},
    {Shape::EntryNamedLikeItsArchive, "an entry named like its archive", {{"Arc.zip", "the entry"}, {"beside.txt", "b"}}, {},
     {{"Arc.zip", "the entry"}, {"beside.txt", "b"}}, ""},
    {Shape::SameArchiveTwice, "the same archive twice", {{"a.txt", "a"}, {"sub/b.txt", "b"}}, {},
     {{"a.txt", "a"}, {"sub/b.txt", "b"}}, ""},
    {Shape::PureMerge, "a pure merge", {{"Album/new.jpg", "new"}}, {{"Album/old.jpg", "old"}},
     {{"Album/old.jpg", "old"}, {"Album/new.jpg", "new"}}, ""},
    {Shape::FileReplaced, "a file replaced", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}}, {{"a.txt", "old a"}, {"sub/b.txt", "old b"}},
     {{"a.txt", "new a"}, {"sub/b.txt", "new b"}}, ""},
    // After the tap "a.txt" is saved again and "sub/c.txt" made: both are kept beside the new ones.
    {Shape::FileChangedAfterTheTap, "a file changed after the tap", {{"a.txt", "new a"}, {"sub/c.txt", "new c"}},
     {{"a.txt", "old a"}, {"sub/keep.txt", "k"}},
     {{"a.txt", "new a"}, {"a (old).txt", "old a, saved again"}, {"sub/c.txt", "new c"}, {"sub/c (old).txt", "made after"},
      {"sub/keep.txt", "k"}},
     "Arc.zip was unzipped.\nThese files were saved or changed since the folder was listed, so each was kept beside its new one: "
     "\"a.txt\" as \"a (old).txt\", \"sub/c.txt\" as \"c (old).txt\"."},
    // After the listing, before the tap, "a.txt" and "sub/b.txt" (in a folder no row showed) are saved
    // again and "sub/n.txt" made: each is kept beside the new one.
    {Shape::FilesSavedAfterTheListing, "files saved after the listing",
     {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"sub/n.txt", "new n"}},
     {{"a.txt", "old a"}, {"sub/b.txt", "old b"}},
     {{"a.txt", "new a"}, {"a (old).txt", "old a, saved again"}, {"sub/b.txt", "new b"}, {"sub/b (old).txt", "old b, saved again"},
      {"sub/n.txt", "new n"}, {"sub/n (old).txt", "made after"}},
     "Arc.zip was unzipped.\nThese files were saved or changed since the folder was listed, so each was kept beside its new one: "
     "\"a.txt\" as \"a (old).txt\", \"sub/b.txt\" as \"b (old).txt\", \"sub/n.txt\" as \"n (old).txt\"."},
};

// An unzip of "Arc.zip" into the folder that stands where the level writes its tree (the folder shown,
// or "Arc" in it), in each shape, on a file system that keeps birth times and on one that keeps none:
// its folders merge into those there, the files the person saw are replaced, one saved, changed or made
// since the listing (before the tap or after it) is kept beside the new one and named; the whole
// folder shown then holds exactly the tree expected, the person reads only what was kept, and nothing
// of the unzip is left beside it.
TEST_P(FolderLevelsTest, AnUnzipIntoAFolderThatStandsMergesAndReplacesWhatThePersonSaw) {
    const LevelCase& level = GetParam();
    const fs::path shownFolder = folderAt(level.depth);
    const bool intoShownFolder = level.twoPartArchiveTarget == "F";
    const fs::path target = intoShownFolder ? shownFolder : shownFolder / "Arc";
    fs::create_directories(shownFolder);
    show();
    openDown(level.depth);
    for (const BirthTimes birthTimes : {BirthTimes::Shown, BirthTimes::Hidden}) {
        BirthTimesAs asIf(birthTimes);
        for (const ShapeCase& shape : kShapes) {
            SCOPED_TRACE(std::string(shape.name) + ", " + birthTimesName(birthTimes));
            {
                const OtherProgram laidIn;
                for (const auto& entry : fs::directory_iterator(shownFolder)) fs::remove_all(entry.path());
                craftArchive(shownFolder / "Arc.zip", shape.entries);
            }
            const std::string archiveBytes = readFile(shownFolder / "Arc.zip");
            fs::create_directories(target);
            for (const auto& [path, bytes] : shape.before) {
                fs::create_directories((target / path).parent_path());
                writeFile(target / path, bytes);
            }
            shown()->relist();
            env.runUntilIdle();
            const auto unzip = [&] {
                if (shape.shape == Shape::FilesSavedAfterTheListing) {
                    std::ofstream(target / "a.txt", std::ios::app) << ", saved again";
                    std::ofstream(target / "sub" / "b.txt", std::ios::app) << ", saved again";
                    writeFile(target / "sub" / "n.txt", "made after");
                }
                ASSERT_TRUE(ui().tapRow(rowTitle("Arc.zip")));
                if (shape.shape == Shape::FileChangedAfterTheTap) {
                    std::ofstream(target / "a.txt", std::ios::app) << ", saved again";
                    writeFile(target / "sub" / "c.txt", "made after");
                }
                ASSERT_TRUE(ui().pressAlertButton("OK"));
                env.advanceBy(0.5);
                env.runUntilIdle();
            };
            ASSERT_NO_FATAL_FAILURE(unzip());
            if (shape.shape == Shape::SameArchiveTwice) {
                closeAlerts();
                // Where a level removes the archive, the person has it once more to unzip again.
                if (!fs::exists(shownFolder / "Arc.zip")) writeFile(shownFolder / "Arc.zip", archiveBytes);
                shown()->relist();
                env.runUntilIdle();
                ASSERT_NO_FATAL_FAILURE(unzip());
            }
            const auto notice = ui().visibleAlert();
            EXPECT_EQ(notice ? notice->message : std::string(), shape.told);
            closeAlerts();

            Tree expected;
            for (const auto& [path, bytes] : shape.after) expected[(intoShownFolder ? "" : "Arc/") + path] = bytes;
            // The archive stays, unless its level removes it or its own entry took its place.
            if (!level.archiveRemoved && !expected.contains("Arc.zip")) expected["Arc.zip"] = archiveBytes;
            EXPECT_EQ(filesBelow(shownFolder), expected);
            EXPECT_EQ(ReplaceJournal::pending().size(), 0u) << "an unzip's record was left";
            for (const auto& entry : fs::recursive_directory_iterator(shownFolder)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name.find(".arriving-") == std::string::npos && name.find(".replacing-") == std::string::npos)
                    << "left: " << name;
            }
        }
    }
}

// An unzip into a folder that stands where a folder stands in place of one of the archive's files (or
// a file in place of one of its folders) writes nothing: the person is told which item is in the way
// before anything is extracted.
TEST_P(FolderLevelsTest, AnItemOfTheOtherKindInTheWayIsToldBeforeAnythingIsWritten) {
    const LevelCase& level = GetParam();
    const fs::path shownFolder = folderAt(level.depth);
    const fs::path target = level.twoPartArchiveTarget == "F" ? shownFolder : shownFolder / "Clash";
    fs::create_directories(target / "clash.txt");
    writeFile(target / "sub", "a file where the archive has a folder");
    craftArchive(shownFolder / "Clash.zip", {{"free.txt", "f"}, {"clash.txt", "from the archive"}, {"sub/in.txt", "in"}});
    show();
    openDown(level.depth);
    ASSERT_TRUE(ui().tapRow(rowTitle("Clash.zip")));
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    env.advanceBy(0.5);
    env.runUntilIdle();
    const auto refusal = ui().visibleAlert();
    ASSERT_TRUE(refusal) << "the refused unzip said nothing";
    EXPECT_EQ(refusal->message,
              "Clash.zip could not be unzipped.\n\"clash.txt\" is a folder here, and the archive has a file of that name; "
              "\"sub\" is a file here, and the archive has a folder of that name. Nothing of the archive was put in place. "
              "Rename or move them, then unzip again.");
    closeAlerts();
    EXPECT_FALSE(fs::exists(target / "free.txt")) << "part of a refused unzip was put in place";
    EXPECT_TRUE(fs::exists(shownFolder / "Clash.zip"));
    EXPECT_EQ(ReplaceJournal::pending().size(), 0u);
}

// Names as long as a name may come (236 to 255 bytes, mostly a three-byte script) that differ only at
// their ends: where the unzip's own scratch names must give up the end of a name, two such files still
// step aside under names of their own. The two the person saw are replaced, the two saved again after
// the tap kept beside their new ones, and the message names every one of them whole; a folder of such a
// name where the archive has a file refuses the unzip with the whole of its words.
TEST_P(FolderLevelsTest, LongNamesThatDifferOnlyAtTheirEndsAreReplacedKeptAndToldWhole) {
    const LevelCase& level = GetParam();
    const fs::path shownFolder = folderAt(level.depth);
    const fs::path target = level.twoPartArchiveTarget == "F" ? shownFolder : shownFolder / "Arc";
    // `bytes` long in all, ending in `last` and then `extension`.
    const auto longName = [](std::size_t bytes, char last, const std::string& extension) {
        const std::size_t stem = bytes - extension.size() - 1;
        std::string name;
        while (name.size() + 3 <= stem) name += "\u5b57";
        return name + std::string(stem - name.size(), 'x') + last + extension;
    };
    fs::create_directories(shownFolder);
    show();
    openDown(level.depth);
    for (const std::size_t bytes : {236u, 247u, 255u}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        for (const auto& entry : fs::directory_iterator(shownFolder)) fs::remove_all(entry.path());
        const std::string seenA = longName(bytes, 'A', ".txt"), seenB = longName(bytes, 'B', ".txt");
        const std::string savedC = longName(bytes, 'C', ".txt"), savedD = longName(bytes, 'D', ".txt");
        ASSERT_EQ(seenA.size(), bytes);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& name : {seenA, seenB, savedC, savedD}) entries.push_back({name, "new " + name.substr(bytes - 5)});
        craftArchive(shownFolder / "Arc.zip", entries);
        fs::create_directories(target);
        for (const auto& name : {seenA, seenB, savedC, savedD}) writeFile(target / name, "old " + name.substr(bytes - 5));
        shown()->relist();
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapRow(rowTitle("Arc.zip")));
        for (const auto& name : {savedC, savedD}) std::ofstream(target / name, std::ios::app) << ", saved again";
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(0.5);
        env.runUntilIdle();

        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the files kept were not told";
        EXPECT_TRUE(notice->message.starts_with("Arc.zip was unzipped.\n")) << notice->message;
        EXPECT_TRUE(notice->message.ends_with("\".")) << notice->message;
        closeAlerts();
        const auto below = filesBelow(target);
        for (const auto& name : {seenA, seenB, savedC, savedD})
            EXPECT_EQ(below.count(name) ? below.at(name) : "(none)", "new " + name.substr(bytes - 5));
        // Each file saved again stands once, beside its new one, under a name the message gives whole.
        for (const auto& name : {savedC, savedD}) {
            const std::string old = "old " + name.substr(bytes - 5) + ", saved again";
            const auto kept = std::find_if(below.begin(), below.end(), [&](const auto& file) { return file.second == old; });
            ASSERT_NE(kept, below.end()) << "lost: " << old;
            EXPECT_NE(notice->message.find("\"" + name + "\""), std::string::npos) << "not named whole: " << old;
            EXPECT_NE(notice->message.find("\"" + kept->first + "\""), std::string::npos) << "kept name not told whole: " << old;
        }
        EXPECT_EQ(below.size(), 6u + (target == shownFolder && !level.archiveRemoved ? 1u : 0u)) << "the old versions seen stayed";
        EXPECT_EQ(ReplaceJournal::pending().size(), 0u);
        for (const auto& entry : fs::recursive_directory_iterator(shownFolder))
            EXPECT_EQ(entry.path().filename().string().find(".replacing-"), std::string::npos) << "left under a scratch name";

        const std::string folderInTheWay = longName(bytes, 'E', "");
        craftArchive(shownFolder / "Clash.zip", {{folderInTheWay, "a file"}});
        fs::create_directories(shownFolder / "Clash" / folderInTheWay);
        fs::create_directories(target / folderInTheWay);
        shown()->relist();
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapRow(rowTitle("Clash.zip")));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(0.5);
        env.runUntilIdle();
        const auto refusal = ui().visibleAlert();
        ASSERT_TRUE(refusal) << "the refused unzip said nothing";
        EXPECT_EQ(refusal->message, "Clash.zip could not be unzipped.\n\"" + folderInTheWay +
                                        "\" is a folder here, and the archive has a file of that name. Nothing of the archive "
                                        "was put in place. Rename or move it, then unzip again.");
        closeAlerts();
    }
}

// The rename worker shows its own box and says its own failure: nothing of the screen's turns on
// after a Cancel or a failure.
TEST_P(FolderLevelsTest, ASkyDriveRenameLeavesNoSpinnerAfterCancelOrFailure) {
    const LevelCase& level = GetParam();
    const std::string folderId = openSkyDriveDown(level.depth);
    const auto file = graph->addFile(folderId, "s.txt", "s");
    ASSERT_TRUE(file.ok());
    shown()->relist();
    env.runUntilIdle();
    ASSERT_TRUE(ui().longPressRow(rowTitle("s.txt")));
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.runUntilIdle();
    EXPECT_FALSE(shown()->activityIndicator()->isAnimating()) << "after Cancel";

    // The root starts one rename per building of its rows.
    shown()->relist();
    env.runUntilIdle();
    emulator->faults().failNext(file.value(), 1, 403);
    ASSERT_TRUE(ui().longPressRow(rowTitle("s.txt")));
    ASSERT_TRUE(ui().typeIntoAlertField("t"));
    ASSERT_TRUE(ui().pressAlertButton("Rename"));
    env.runUntilIdle();
    const auto failure = ui().visibleAlert();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Renaming operation failed");
    closeAlerts();
    EXPECT_FALSE(shown()->activityIndicator()->isAnimating()) << "after a failure";
    EXPECT_TRUE(graph->childId(folderId, "s.txt"));
}

// Offline, choosing Dropbox and opening its folders lists them without a word about the connection
// (the requests still go out); a reload asked for at the root says it first.
TEST_P(FolderLevelsTest, TheOfflineNoticeComesOnlyWithARootReload) {
    const LevelCase& level = GetParam();
    platform::net::Reachability::setOverride(false);
    linkDropbox();
    makeDropboxFolder(pathDown(11));
    putDropboxFile(pathDown(level.depth) + "/x.txt", "x");
    show("fromDropBox");
    EXPECT_FALSE(ui().visibleAlert()) << "nothing said when Dropbox is chosen";
    openDown(level.depth);
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_TRUE(listed("x.txt"));
    env.center().post(names::kreloadTableForSubFolders);
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    EXPECT_EQ(notice && notice->message == "The internet connection appears to be offline.", level.depth == 0);
    closeAlerts();
    EXPECT_TRUE(listed("x.txt"));
}

TEST_P(FolderLevelsTest, TheIPhoneRowHeightIsTheLevels) {
    const LevelCase& level = GetParam();
    useDevice(ui::DeviceProfile::iPhone());
    seedDeepTree();
    show();
    openDown(level.depth);
    EXPECT_EQ(shown()->tableViewHeightForRowAtIndexPath(*shown()->listTable(), {0, 0}), level.phoneRowHeight);
}

// Every entry of an archive must be written whole before the archive may go: one with a checksum that
// does not match its data is kept at every level, and the person is told.
TEST_P(FolderLevelsTest, AnArchiveWithADamagedEntryIsKeptAndSaysSo) {
    const LevelCase& level = GetParam();
    const fs::path shownFolder = folderAt(level.depth);
    fs::create_directories(shownFolder);
    craftArchive(shownFolder / "cut.zip", {{"whole.txt", "w"}, {"damaged.txt", std::string(4000, 'd')}});
    {
        // The central directory's checksum of the last entry (16 bytes into its record).
        std::string bytes = readFile(shownFolder / "cut.zip");
        const auto record = bytes.rfind(std::string("PK\x01\x02", 4));
        ASSERT_NE(record, std::string::npos);
        bytes[record + 16] = static_cast<char>(bytes[record + 16] ^ 0x5a);
        writeFile(shownFolder / "cut.zip", bytes);
    }
    show();
    openDown(level.depth);
    ASSERT_TRUE(ui().tapRow(rowTitle("cut.zip")));
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    env.advanceBy(0.5);
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->message.starts_with("cut.zip was unzipped except for what follows; failed entries: damaged.txt"))
        << notice->message;
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_TRUE(fs::exists(shownFolder / "cut.zip")) << "an incomplete extraction keeps the archive";
}

// After a row is swiped away every row left is built again, so a row's tag (which the long-press
// rename and the check button act on) names the item the row shows.
TEST_P(FolderLevelsTest, AfterASwipeDeleteEveryRowStandsForTheItemItShows) {
    const LevelCase& level = GetParam();
    seedDeepTree();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(folderAt(level.depth) / name, name);
    show();
    openDown(level.depth);
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("a.txt")));
    env.runUntilIdle();
    EXPECT_FALSE(fs::exists(folderAt(level.depth) / "a.txt"));
    EXPECT_FALSE(listed("a.txt"));
    const auto& listing = shown()->shownListing();
    ASSERT_EQ(rowNames().size(), listing.size());
    for (int row = 0; row < static_cast<int>(listing.size()); ++row) {
        EXPECT_EQ(rowCell(row)->tag(), row) << rowNames()[static_cast<std::size_t>(row)];
    }
    shown()->edit();
    ASSERT_TRUE(ui().tapRow(rowTitle("b.txt")));
    ASSERT_EQ(shown()->dataDictionary().size(), 1u);
    const int ticked = std::stoi(shown()->dataDictionary().begin()->first);
    EXPECT_EQ(listing[static_cast<std::size_t>(ticked)].at(fileKey(ticked)).asString(), "b.txt");
}

// A search keeps each found record whole: its name as stored (the match ignores case) and every other
// key it has, under its new row number.
TEST_P(FolderLevelsTest, SearchKeepsNamesAsStoredAndEveryKeyOfAFoundRecord) {
    const LevelCase& level = GetParam();
    fs::create_directories(folderAt(level.depth));
    for (const char* name : {"Report.pdf", "readme.txt", "other.txt"}) writeFile(folderAt(level.depth) / name, name);
    show();
    openDown(level.depth);
    const auto base = shown()->tempHolderArray();
    ASSERT_TRUE(ui().typeIntoSearchBar("RE"));
    env.runUntilIdle();
    auto found = rowNames();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Report.pdf", "readme.txt"}));
    const auto& listing = shown()->shownListing();
    for (std::size_t row = 0; row < listing.size(); ++row) {
        const std::string name = listing[row].at(fileKey(static_cast<int>(row))).asString();
        const auto source = std::find_if(base.begin(), base.end(), [&](const ItemRecord& record) {
            return std::any_of(record.begin(), record.end(), [&](const auto& entry) {
                return entry.first.starts_with("File") && !entry.first.starts_with("FileSize") && entry.second.asString() == name;
            });
        });
        ASSERT_NE(source, base.end()) << name;
        EXPECT_EQ(listing[row].size(), source->size()) << name;
    }
}

// Dropbox at each level: the preview load stays in the program's own scratch space whatever the
// name, a failed load closes its box, and the folder the add-folder prompt names is made in the
// folder shown.
TEST_P(FolderLevelsTest, DropboxFoldersAreMadeInTheFolderShownAndAPreviewNeverReplacesALocalFile) {
    const LevelCase& level = GetParam();
    writeFile(documents() / "report.doc", "mine");
    openDropboxDown(level.depth, "report.doc", "from dropbox");
    ASSERT_EQ(shown()->className(), level.className);

    ASSERT_TRUE(ui().tapRow(rowTitle("report.doc")));
    env.runUntilIdle();
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown.back().content, "from dropbox");
    EXPECT_EQ(readFile(documents() / "report.doc"), "mine") << "a preview load never writes among the person's files";

    emulator->faults().failNext("files/download", 5, 409, std::nullopt, R"({"error_summary": "path/not_found/"})");
    ASSERT_TRUE(ui().tapRow(rowTitle("report.doc")));
    env.runUntilIdle();
    const auto loadFailure = ui().visibleAlert();
    EXPECT_EQ(loadFailure && loadFailure->message == "File loading failed\nDropbox no longer holds it there.",
              level.dropboxLoadFailureSaid);
    closeAlerts();
    EXPECT_FALSE(shown()->alertProgress()) << "the box closes at the end of every load";
    emulator->faults().clear();

    ASSERT_TRUE(env.defaults().setString("made", keys::kfolderNameField).ok());
    env.center().post(names::kreloadTableForSubFolders, "DropBox");
    env.runUntilIdle();
    EXPECT_TRUE(fs::is_directory(dropboxStore(pathDown(level.depth) + "/made")));
    EXPECT_EQ(defaultString(keys::kfolderNameField), "") << "the name is used once";
    EXPECT_TRUE(listed("made"));

    ASSERT_TRUE(env.defaults().setString("by-word", keys::kfolderNameField).ok());
    env.center().post(names::kcreateDropBoxFolder);
    env.runUntilIdle();
    EXPECT_EQ(fs::is_directory(dropboxStore(pathDown(level.depth) + "/by-word")), level.createsOnDropboxWord);
    EXPECT_EQ(defaultString(keys::kfolderNameField).empty(), level.createsOnDropboxWord);

    emulator->faults().failNext("create_folder", 1, 409, std::nullopt, R"({"error_summary": "path/conflict/folder/"})");
    ASSERT_TRUE(env.defaults().setString("refused", keys::kfolderNameField).ok());
    env.center().post(names::kreloadTableForSubFolders, "DropBox");
    env.runUntilIdle();
    const auto createFailure = ui().visibleAlert();
    ASSERT_TRUE(createFailure);
    EXPECT_EQ(createFailure->title, "error");
    EXPECT_EQ(createFailure->message, level.dropboxCreateFailure);
    EXPECT_EQ(createFailure->buttons, std::vector<std::string>{"ok"});
    closeAlerts();
    EXPECT_FALSE(shown()->activityIndicator()->isAnimating());
}

// The iPhone file sheet's Copy and Move hand over a cloud file as lying in the folder shown: only the
// root's files lie at the storage root.
TEST_P(FolderLevelsTest, TheIPhoneCopyAndMoveOfACloudFileHandOverTheFolderShown) {
    const LevelCase& level = GetParam();
    useDevice(ui::DeviceProfile::iPhone());
    openDropboxDown(level.depth, "x.txt", "abc");
    for (const std::string operation : {"Copy", "Move"}) {
        ASSERT_TRUE(ui().tapAccessory(rowTitle("x.txt"))) << operation;
        ASSERT_TRUE(ui().chooseActionSheetButton(operation));
        const auto panel = shown()->navControllerForPopOver();
        ASSERT_TRUE(panel && shown()->isPanelOpen()) << operation;
        const auto picker = std::dynamic_pointer_cast<AccessoryScreen>(panel->topViewController());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->stringOperationName(), operation);
        EXPECT_EQ(picker->isComingFromRightView(), level.depth == 0) << operation;
        EXPECT_EQ(AppDelegate::shared().appendPathString(), level.depth == 0 ? "" : pathDown(level.depth).substr(1));
        shown()->removeScrollViewFromSuperView();
    }
    EXPECT_EQ(shown()->level().decrement, level.decrement) << "the index a copied Dropbox folder is laid out by";
}

// An empty SkyDrive answer is an empty folder, for the rows and the search alike, and the levels say
// so in a row, but never before the answer; a failed one stops the spinner and says why, at every level.
TEST_P(FolderLevelsTest, AnEmptyOrFailedSkyDriveListingShowsJustThat) {
    const LevelCase& level = GetParam();
    openSkyDriveDown(level.depth);
    ASSERT_EQ(shown()->className(), level.className);
    ASSERT_FALSE(shown()->tempHolderArray().empty());

    emulator->faults().failNext("/children", 1, 200, std::nullopt, R"({"value": []})");
    emulator->faults().delayNext("/children", 1, 2.0);
    shown()->relist();
    env.runUntilIdle();
    EXPECT_TRUE(shown()->activityIndicator()->isAnimating());
    EXPECT_EQ(rowNames(), std::vector<std::string>{}) << "no row while the folder is being listed";
    env.advanceBy(2.0);
    EXPECT_TRUE(shown()->shownListing().empty());
    EXPECT_TRUE(shown()->tempHolderArray().empty());
    EXPECT_FALSE(shown()->activityIndicator()->isAnimating());
    const auto rows = shown()->listTable()->visibleCells();
    ASSERT_EQ(rows.size(), level.depth > 0 ? 1u : 0u);
    if (level.depth > 0) {
        EXPECT_EQ(rows.front()->textLabel()->text(), "Empty folder");
    }

    emulator->faults().failNext("/children", 1, 404, std::nullopt, R"({"error": {"code": "itemNotFound", "message": "gone"}})");
    shown()->relist();
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Message");
    EXPECT_FALSE(shown()->activityIndicator()->isAnimating());
    closeAlerts();
}

// The reload word "SkyDrive" makes the folder named in "folderNameField" in the folder shown, the
// tenth level included, and the name is used once.
TEST_P(FolderLevelsTest, SkyDriveFoldersAreMadeInTheFolderShown) {
    const LevelCase& level = GetParam();
    const std::string folderId = openSkyDriveDown(level.depth);
    ASSERT_EQ(shown()->className(), level.className);
    ASSERT_TRUE(env.defaults().setString("made", keys::kfolderNameField).ok());
    env.center().post(names::kreloadTableForSubFolders, "SkyDrive");
    env.runUntilIdle();
    EXPECT_TRUE(graph->childId(folderId, "made")) << "made in the folder shown";
    EXPECT_FALSE(graph->childId(graph->rootId(), "made") && level.depth != 0) << "and nowhere else";
    EXPECT_EQ(defaultString(keys::kfolderNameField), "") << "the name is used once";
    EXPECT_TRUE(listed("made"));
    EXPECT_FALSE(ui().visibleAlert());
}

INSTANTIATE_TEST_SUITE_P(EveryListScreen, FolderLevelsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.className; });

TEST_P(FolderLevelsTest, TheEditButtonTicksRowsAndMoveWithNothingTickedSaysTheLevelsText) {
    const LevelCase& level = GetParam();
    // Without a destination screen a ticked Move says so; a launch earlier in this process may have
    // registered the real one.
    ControllerClasses::registerClass("FolderCopyScreen", [](const std::string&) { return nullptr; });
    seedDeepTree();
    show();
    openDown(level.depth);
    auto editButton = shown()->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(editButton);
    ASSERT_TRUE(editButton->press());
    EXPECT_TRUE(shown()->isEditButtonPressed());
    EXPECT_FALSE(shown()->toolBarMoveButton()->isHidden());
    ASSERT_TRUE(ui().tapView(shown()->toolBarMoveButton()));
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, level.emptySelection);
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    ASSERT_TRUE(ui().tapRow(folderName(level.depth + 1)));
    EXPECT_EQ(shown()->dataDictionary().size(), 1u) << "a tap in edit mode ticks the row";
    EXPECT_EQ(shown()->className(), level.className) << "and opens nothing";
    ASSERT_TRUE(ui().tapView(shown()->toolBarMoveButton()));
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, "Copying and moving are not available yet.");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    ASSERT_TRUE(editButton->press());
    EXPECT_FALSE(shown()->isEditButtonPressed());
    EXPECT_TRUE(shown()->dataDictionary().empty());
}

class FolderLevelStoragesTest : public RootBrowserFixture {
protected:
    // Everything in the home but the program's own scratch space, which previews may use.
    std::vector<std::string> userItems() {
        auto items = platform::foundation::FileManager::subpathsOfDirectory(documents().parent_path()).value();
        std::erase_if(items, [](const std::string& item) {
            return item.starts_with("Documents/TempFilesFolder") || item.starts_with("Library/ScratchFolders") ||
                   item.starts_with("tmp/");
        });
        return items;
    }
    void openAndExpect(const std::string& folder, const std::string& className, const std::string& title,
                       const std::vector<std::string>& rows) {
        ASSERT_TRUE(ui().tapRow(folder)) << folder;
        env.runUntilIdle();
        EXPECT_EQ(shown()->className(), className) << folder;
        EXPECT_EQ(shown()->title(), title) << folder;
        EXPECT_EQ(rowNames(), rows) << folder;
    }
};

// The program's scratch folders lie in Documents itself only, and are the program's by its record: a
// person's own "TempFolder" or "TempFilesFolder" further down, or at the top, is theirs, and listed,
// where the top folder still leaves out the one the program made.
TEST_F(FolderLevelStoragesTest, AFolderNamedLikeAScratchFolderBelowTheTopIsThePersonsAndListed) {
    const auto programs = ScratchFolder::create(ScratchFolder::Kind::TempFolder).value();
    std::filesystem::create_directories(documents() / "TempFilesFolder");
    std::filesystem::create_directories(documents() / "Work" / "TempFolder");
    std::filesystem::create_directories(documents() / "Work" / "TempFilesFolder");
    show();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Photos", "Quick Start Manual.pdf", "TempFilesFolder", "Work"}));
    openAndExpect("Work", "FolderItemList", "Work", {"TempFilesFolder", "TempFolder"});
}

// A device folder taken away after its row was listed: its tap keeps the screen's words and says why,
// without the program's path.
TEST_F(FolderLevelStoragesTest, ADeviceFolderGoneSinceItsRowWasListedSaysWhy) {
    std::filesystem::create_directories(documents() / "Gone");
    show();
    std::filesystem::remove_all(documents() / "Gone");
    ASSERT_TRUE(ui().tapRow(rowTitle("Gone")));
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "message");
    EXPECT_EQ(notice->message, "no file exits\nIt is no longer there.");
    ASSERT_TRUE(ui().pressAlertButton("ok"));
}

TEST_F(FolderLevelStoragesTest, EveryCloudOpensAFolderAndOneInsideIt) {
    linkDropbox();
    makeDropboxFolder("/A/B");
    putDropboxFile("/A/B/in-b.txt", "b");
    show("fromDropBox");
    openAndExpect("A", "FolderItemList", "A", {"B"});
    openAndExpect("B", "SubFolderFiles", "B", {"in-b.txt"});
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "A/B");

    signInToSkyDrive();
    const auto skyA = graph->addFolder(graph->rootId(), "A");
    ASSERT_TRUE(skyA.ok());
    const auto skyB = graph->addFolder(skyA.value(), "B");
    ASSERT_TRUE(skyB.ok());
    ASSERT_TRUE(graph->addFile(skyB.value(), "in-b.txt", "b").ok());
    show("fromSkyDrive");
    openAndExpect("A", "FolderItemList", "A", {"B"});
    openAndExpect("B", "SubFolderFiles", "B", {"in-b.txt"});

    linkGoogleDrive();
    const auto driveA = insertDriveItem("A", true);
    const auto driveB = insertDriveItem("B", true, {}, driveA);
    insertDriveItem("in-b.txt", false, "b", driveB);
    show("fromGoogleDrive");
    openAndExpect("A", "FolderItemList", "A", {"B"});
    openAndExpect("B", "SubFolderFiles", "B", {"in-b.txt"});
}

// A folder a stopped sync left aside on Dropbox is the sync's while its record names it, until its next
// run settles it: never a row, nor found by a search. An item a person named so, that no record names, is
// theirs: listed, renamed and deleted as any other, at the top of the storage and at each level below.
TEST_F(FolderLevelStoragesTest, OnlyAFolderTheSyncRecordedAsideIsLeftOutAndAPersonsOfSuchANameIsTheirs) {
    linkDropbox();
    const auto dropboxFile = [this](const std::string& path) {
        return emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
    };
    const std::vector<std::string> places = {"", "/A", "/A/C"};
    makeDropboxFolder("/A/C");
    for (const auto& at : places) {
        makeDropboxFolder(at + "/.sync deleting Mine");
        putDropboxFile(at + "/.sync deleting notes.txt", "the person's");
        if (at.empty()) continue;  // a synced folder is never the top of the storage, nor one aside there
        putDropboxFile(at + "/.sync deleting Album/in.txt", "aside");
        ASSERT_TRUE(SyncAsideJournal::record({SyncAsideJournal::freshTag(), at, at + "/Album", at + "/.sync deleting Album"}).ok());
    }
    ui().allowPersonsName(".sync deleting Mine");
    ui().allowPersonsName(".sync deleting notes.txt");
    // The person's two items of the folder shown at `at`, listed, found, renamed and deleted there; `next`
    // is the folder below, listed beside them.
    const auto actOnThePersonsItems = [&](const std::string& at, const std::string& next) {
        std::vector<std::string> rows = {".sync deleting Mine", ".sync deleting notes.txt"};
        if (!next.empty()) rows.push_back(next);
        EXPECT_EQ(rowNames(), rows);
        ASSERT_TRUE(ui().typeIntoSearchBar(".sync"));
        env.runUntilIdle();
        EXPECT_EQ(rowNames(), (std::vector<std::string>{".sync deleting Mine", ".sync deleting notes.txt"})) << "found by a search";
        ASSERT_TRUE(ui().typeIntoSearchBar(""));
        env.runUntilIdle();

        ASSERT_TRUE(ui().longPressRow(rowTitle(".sync deleting Mine")));
        const auto prompt = ui().visibleAlert();
        ASSERT_TRUE(prompt && prompt->title == "Enter New Name");
        ASSERT_TRUE(ui().typeIntoAlertField("Mine"));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
        env.runUntilIdle();
        EXPECT_TRUE(fs::is_directory(dropboxFile(at + "/Mine"))) << "renamed";
        ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(".sync deleting notes.txt")));
        env.runUntilIdle();
        EXPECT_FALSE(fs::exists(dropboxFile(at + "/.sync deleting notes.txt"))) << "deleted";
        EXPECT_FALSE(ui().visibleAlert());
        shown()->relist();
        env.runUntilIdle();
        rows.erase(rows.begin(), rows.begin() + 2);
        rows.push_back("Mine");  // after "A" and "C" in the listing's order
        EXPECT_EQ(rowNames(), rows);
    };
    show("fromDropBox");
    for (std::size_t depth = 0; depth < places.size(); ++depth) {
        const std::string& at = places[depth];
        SCOPED_TRACE(at.empty() ? "/" : at);
        if (depth > 0) {
            ASSERT_TRUE(ui().tapRow(rowTitle(at.substr(at.rfind('/') + 1))));
            env.runUntilIdle();
        }
        const std::string& next = depth + 1 < places.size() ? places[depth + 1] : std::string();
        actOnThePersonsItems(at, next.empty() ? next : next.substr(next.rfind('/') + 1));
        if (!at.empty()) EXPECT_EQ(readFile(dropboxFile(at + "/.sync deleting Album/in.txt")), "aside") << "left to the sync";
    }
}

TEST_F(FolderLevelStoragesTest, SearchNarrowsTheRowsByTheStartOfTheNameAndFoundRowsKeepTheirIdentifiers) {
    signInToSkyDrive();
    const auto a = graph->addFolder(graph->rootId(), "A");
    ASSERT_TRUE(a.ok());
    const auto reports = graph->addFolder(a.value(), "Reports");
    ASSERT_TRUE(reports.ok());
    ASSERT_TRUE(graph->addFile(reports.value(), "inside.txt", "i").ok());
    ASSERT_TRUE(graph->addFile(a.value(), "readme", "r").ok());
    ASSERT_TRUE(graph->addFile(a.value(), "photo.png", "p").ok());
    show("fromSkyDrive");
    ASSERT_TRUE(ui().tapRow("A"));
    env.runUntilIdle();
    ASSERT_EQ(rowNames().size(), 3u);
    shown()->edit();
    ASSERT_TRUE(ui().tapRow(rowTitle("photo.png")));
    ASSERT_EQ(shown()->dataDictionary().size(), 1u);
    shown()->edit();

    ASSERT_TRUE(ui().typeIntoSearchBar("RE"));
    env.runUntilIdle();
    std::vector<std::string> found = rowNames();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Reports", "readme"})) << "names as listed, case ignored in the match";
    EXPECT_TRUE(shown()->dataDictionary().empty());
    ASSERT_TRUE(ui().tapRow("Reports"));
    env.runUntilIdle();
    EXPECT_EQ(shown()->className(), "SubFolderFiles") << "a found folder opens by its identifier";
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"inside.txt"}));
}

TEST_F(FolderLevelStoragesTest, ALateListingOfAnotherStorageNeverReplacesTheRowsShown) {
    linkDropbox();
    putDropboxFile("/dropbox-file.txt", "d");
    linkGoogleDrive();
    insertDriveItem("drive-file.txt", false, "g");
    emulator->faults().delayNext("/dropbox", 1, 2.0);
    show("fromDropBox");
    AppDelegate::shared().setStringToSetScreen("fromGoogleDrive");
    screen->viewWillAppear(false);
    env.runUntilIdle();
    env.advanceBy(2.0);
    EXPECT_EQ(screen->title(), "GoogleDrive");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"drive-file.txt"}));
}

TEST_F(FolderLevelStoragesTest, ALevelLeftWhileItsListingIsUnderWayIsGoneWhenTheAnswerComes) {
    linkDropbox();
    makeDropboxFolder("/A");
    putDropboxFile("/A/a.txt", "a");
    show("fromDropBox");
    emulator->faults().delayNext("/dropbox", 1, 2.0);
    ASSERT_TRUE(ui().tapRow("A"));
    std::weak_ptr<FolderListScreen> level = shown();
    ASSERT_EQ(level.lock()->className(), "FolderItemList");
    nav->popViewController(false);
    env.runUntilIdle();
    env.advanceBy(2.0);
    EXPECT_TRUE(level.expired()) << "nothing but the stack and its request hold a level screen";
    EXPECT_EQ(shown(), screen);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"A"}));
}

// Names a listing may give, as they reach the screen, and the printable form each is shown in.
struct HostileName {
    std::string name;
    std::string shownAs;
    bool plainName;  // one path component a folder may have: opened and renamed like any other
};

const std::vector<HostileName>& hostileNames() {
    static const std::vector<HostileName> names = {
        {"a/b", "a/b", false},
        {"..\\x", "..\\x", false},
        {"..", "..", false},
        {".", ".", false},
        {"bell\a", "bell\\x07", false},
        {"trailing ", "trailing ", true},
        {"trailing.", "trailing.", true},
        {"bad\xff", "bad\\xFF", false},
        {std::string(300, 'n'), std::string(300, 'n'), false},
    };
    return names;
}

// Each name a cloud listing gives is shown in a printable form, and no action on it reaches a path
// outside the folder shown.
TEST_F(FolderLevelStoragesTest, HostileCloudNamesAreShownSafelyAndNeverBecomeAPathOutsideTheFolder) {
    linkDropbox();
    makeDropboxFolder("/A");
    putDropboxFile("/A/kept.txt", "k");
    putDropboxFile("/outside.txt", "o");
    show("fromDropBox");
    ASSERT_TRUE(ui().tapRow("A"));
    env.runUntilIdle();
    const auto level = shown();
    const auto dropboxItems = [&] {
        return platform::foundation::FileManager::subpathsOfDirectory(emulator->serviceRoot("dropbox") / "files").value();
    };
    const auto dropboxBefore = dropboxItems();
    const auto before = userItems();
    const auto closeAlert = [&] {
        while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
    };
    for (const auto& hostile : hostileNames()) {
        SCOPED_TRACE(hostile.shownAs.substr(0, 20));
        for (const bool folder : {true, false}) {
            level->setListing({{{folder ? "Folder0" : "File0", platform::foundation::Value(hostile.name)}}});
            EXPECT_EQ(rowNames(), std::vector<std::string>{hostile.shownAs});
            ASSERT_TRUE(ui().tapRow(rowTitle(hostile.shownAs)));
            env.runUntilIdle();
            if (folder && hostile.plainName) {
                EXPECT_EQ(shown()->folderPath(), "A/" + hostile.name);
                nav->popViewController(false);
                env.runUntilIdle();
                level->setListing({{{"Folder0", platform::foundation::Value(hostile.name)}}});
            }
            EXPECT_EQ(shown(), level);
            closeAlert();
            // A file the account does not hold is said to be gone and the folder listed as it is: the
            // made-up row is put back for the next steps.
            level->setListing({{{folder ? "Folder0" : "File0", platform::foundation::Value(hostile.name)}}});
            rowCell(0)->gestureRecognizers().front()->report(ui::GestureState::Began);
            rowCell(0)->gestureRecognizers().front()->report(ui::GestureState::Ended);
            env.runUntilIdle();
            const auto prompt = ui().visibleAlert();
            EXPECT_EQ(prompt && prompt->title == "Enter New Name", hostile.plainName) << "rename offered";
            if (!hostile.plainName) {
                EXPECT_TRUE(prompt && prompt->message.find("cannot be used") != std::string::npos) << "refusal said";
            }
            if (prompt && prompt->title == "Enter New Name") {
                ASSERT_TRUE(ui().pressAlertButton("Cancel"));
            }
            closeAlert();
            // A cloud item is never zipped, whatever its name: nothing is written on the device.
            level->edit();
            ASSERT_TRUE(ui().tapRow(rowTitle(hostile.shownAs)));
            level->alertForZippingFile();
            env.advanceBy(1.1);
            closeAlert();
            level->edit();
            // A plain name is deleted as "A/<name>", which the account does not hold: the service says so.
            ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(hostile.shownAs)));
            env.runUntilIdle();
            const auto answer = ui().visibleAlert();
            ASSERT_TRUE(answer) << "a delete that is refused or fails is said";
            EXPECT_EQ(answer->message.find("cannot be used") != std::string::npos, !hostile.plainName) << answer->message;
            closeAlert();
        }
    }
    EXPECT_EQ(userItems(), before);
    EXPECT_EQ(dropboxItems(), dropboxBefore);
    EXPECT_TRUE(previews->shown.empty());
}

// The same names in the rows of a device folder, ticked and zipped: a name that is not one path
// component (or whose archive name would not be) is refused and said; a plain one names an item the
// folder does not hold, which the zip says, and no archive or part of one is left anywhere.
TEST_F(FolderLevelStoragesTest, HostileNamesAreNeverZippedOutsideTheFolderShown) {
    fs::create_directories(documents() / "A");
    writeFile(documents() / "A" / "kept.txt", "k");
    show();
    ASSERT_TRUE(ui().tapRow(rowTitle("A")));
    env.runUntilIdle();
    const auto level = shown();
    ASSERT_EQ(level->folderPath(), "A");
    const auto before = userItems();
    for (const auto& hostile : hostileNames()) {
        SCOPED_TRACE(hostile.shownAs.substr(0, 20));
        for (const bool folder : {true, false}) {
            level->setListing({{{folder ? "Folder0" : "File0", platform::foundation::Value(hostile.name)}}});
            level->edit();
            ASSERT_TRUE(ui().tapRow(rowTitle(hostile.shownAs)));
            level->alertForZippingFile();
            const auto refusal = ui().visibleAlert();
            ASSERT_TRUE(refusal);
            if (hostile.plainName) {
                EXPECT_EQ(refusal->title, "Zipping files...");
                env.advanceBy(1.1);
                env.runUntilIdle();
                const auto failure = ui().visibleAlert();
                ASSERT_TRUE(failure) << "the missing item is said";
                EXPECT_TRUE(failure->message.starts_with("The zip could not be made")) << failure->message;
            } else {
                EXPECT_TRUE(refusal->message.find("cannot be zipped here") != std::string::npos) << refusal->message;
            }
            while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
            if (level->isEditButtonPressed()) level->edit();
        }
    }
    env.advanceBy(2.0);
    EXPECT_EQ(userItems(), before);
}

// A SkyDrive file row found by its identifier: the name only names the preview copy, which is made
// inside the scratch space or not at all.
TEST_F(FolderLevelStoragesTest, AHostileSkyDriveNameNeverNamesAPreviewCopyOutsideTheScratchSpace) {
    struct Case {
        std::string name;
        bool previewed;
    };
    const std::vector<Case> cases = {
        {"a/b", false}, {"..\\x", false}, {"..", false}, {".", false}, {"bell\a", false},
        {"trailing ", true}, {"trailing.", true}, {"bad\xff", false}, {std::string(300, 'n'), false},
    };
    signInToSkyDrive();
    const auto file = graph->addFile(graph->rootId(), "real.txt", "content");
    ASSERT_TRUE(file.ok());
    show("fromSkyDrive");
    const auto before = userItems();
    for (const auto& hostile : cases) {
        SCOPED_TRACE(platform::foundation::displayableName(hostile.name).substr(0, 20));
        previews->shown.clear();
        screen->setListing({{{"File0", platform::foundation::Value(hostile.name)},
                             {"FileSize0", platform::foundation::Value("7 Bytes")},
                             {"objectId", platform::foundation::Value(file.value())}}});
        ASSERT_TRUE(ui().tapRow(rowCell(0)->displayTitle()));
        env.runUntilIdle();
        ASSERT_EQ(previews->shown.size(), hostile.previewed ? 1u : 0u);
        if (hostile.previewed) {
            EXPECT_EQ(previews->shown.front().content, "content");
            EXPECT_EQ(previews->shown.front().path.parent_path().filename(), "TempFilesFolder");
        } else {
            ASSERT_TRUE(ui().visibleAlert()) << "a preview that cannot be made is said";
        }
        while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
    }
    EXPECT_EQ(userItems(), before);
}

}  // namespace
}  // namespace velt::testing
