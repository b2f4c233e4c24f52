#include "services/ZipArchivePlacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/WholeFile.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "services/ZipKeptText.h"
#include "services/ZipPlacementSettle.h"
#include "state/ZipPlacementJournal.h"
#include "support/BirthTimes.h"
#include "support/FailingDeviceCalls.h"
#include "support/TestEnvironment.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceCall;
using platform::foundation::DeviceItemState;

constexpr const char* kName = "notes.txt.zip";
constexpr const char* kListedBytes = "the archive the listing showed";
constexpr const char* kOtherBytes = "an archive another program saved";

// What stood under the archive's name when the listing was taken, and what came of it before the zip
// took the name.
enum class Before { Nothing, ListedArchive };
enum class After { Untouched, Edited, SavedAnew, Removed, ListedUnderAnotherName };

struct PlacementCase {
    const char* name;
    Before before;
    After after;
    // The folder after the zip: each name with its bytes, the archive's as "<archive>".
    std::map<std::string, std::string> folder;
    std::vector<std::string> keptAs;
    // A person's own "notes.txt (old).zip" stands there already.
    bool oldNameTaken = false;
};

class ZipArchivePlacementTest : public ::testing::TestWithParam<std::tuple<PlacementCase, BirthTimes>> {
protected:
    fs::path folder() { return env.home().documents() / "Work"; }
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories(folder());
        std::ofstream(folder() / name, std::ios::binary) << bytes;
    }
    // The archive the zip made, whole under its scratch name beside `kName`.
    platform::zip::WholeArchive zipped() {
        fs::create_directories(folder());
        std::ofstream(env.root() / "notes.txt") << "the zipped notes";
        platform::zip::ZipArchiveWriter writer;
        EXPECT_TRUE(writer.open(folder() / kName).ok());
        EXPECT_TRUE(writer.addFile(env.root() / "notes.txt", "notes.txt").ok());
        auto whole = writer.finish();
        EXPECT_TRUE(whole.ok());
        return std::move(whole.value());
    }
    ListedItem listedAs(const std::string& name) {
        ListedItem item({Storage::Device, "Work", name, {}, {}}, false, env.clock().now());
        item.device = DeviceItemState::of(folder() / name);
        return item;
    }
    // Every entry of the folder by its bytes; a zip archive as "<archive>".
    std::map<std::string, std::string> contents() {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory()) {
                found[name] = "<folder>";
                continue;
            }
            const auto bytes = platform::foundation::readWholeFileText(entry.path());
            found[name] = bytes.ok() && bytes.value().starts_with("PK\x03\x04") ? "<archive>" : bytes.ok() ? bytes.value() : "?";
        }
        return found;
    }

    TestEnvironment env;
};

// The zip's archive takes the place only of the file the listing showed under its name, in that very
// version; what another program saved there after the listing, or wrote into that file since, is kept
// beside it as "NAME (old)" and named; a name taken by one already kept goes on to "(old 2)".
TEST_P(ZipArchivePlacementTest, OnlyTheListedVersionIsReplacedAndAnythingElseIsKeptAndNamed) {
    const auto& [c, birthTimes] = GetParam();
    BirthTimesAs disk(birthTimes);
    write("notes.txt", "the zipped notes");
    std::optional<ListedItem> listed;
    if (c.before == Before::ListedArchive) {
        write(kName, kListedBytes);
        listed = listedAs(kName);
    }
    switch (c.after) {
        case After::Untouched: break;
        case After::Edited: write(kName, kOtherBytes); break;
        case After::SavedAnew:
            fs::remove(folder() / kName);
            write(kName, kOtherBytes);
            break;
        case After::Removed: fs::remove(folder() / kName); break;
        case After::ListedUnderAnotherName:
            write("other.zip", kListedBytes);
            listed = listedAs("other.zip");
            write(kName, kOtherBytes);
            break;
    }
    if (c.oldNameTaken) write("notes.txt (old).zip", "kept before");

    const auto placing = placeArchive(zipped(), listed);

    ASSERT_TRUE(placing.named.ok()) << placing.named.error().message;
    EXPECT_EQ(placing.othersKeptAs, c.keptAs);
    EXPECT_EQ(contents(), c.folder);

    // Stopped before the person was told: the next start names what was kept, once, and changes nothing.
    EXPECT_EQ(placing.untoldRecord.empty(), c.keptAs.empty());
    EXPECT_EQ(ZipPlacementJournal::pending().size(), c.keptAs.empty() ? 0u : 1u);
    std::vector<std::string> told;
    settleInterruptedZipPlacements([&](const std::string& message) { told.push_back(message); });
    if (c.keptAs.empty()) EXPECT_TRUE(told.empty());
    else EXPECT_EQ(told, std::vector<std::string>{"notes.txt.zip was made. " + keptBesideText(c.keptAs, true)});
    EXPECT_EQ(contents(), c.folder);
    EXPECT_TRUE(ZipPlacementJournal::pending().empty());
}

const PlacementCase kPlacementCases[] = {
    {"TheNameIsFree", Before::Nothing, After::Untouched, {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}}, {}},
    {"TheListedArchiveAsListed", Before::ListedArchive, After::Untouched,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}}, {}},
    {"TheListedArchiveGoneSince", Before::ListedArchive, After::Removed,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}}, {}},
    {"TheListedArchiveWrittenIntoSince", Before::ListedArchive, After::Edited,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}, {"notes.txt (old).zip", kOtherBytes}}, {"notes.txt (old).zip"}},
    {"TheListedArchiveReplacedByAnother", Before::ListedArchive, After::SavedAnew,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}, {"notes.txt (old).zip", kOtherBytes}}, {"notes.txt (old).zip"}},
    {"SavedAfterAListingThatShowedNone", Before::Nothing, After::SavedAnew,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}, {"notes.txt (old).zip", kOtherBytes}}, {"notes.txt (old).zip"}},
    {"TheListingShowedThatFileUnderAnotherName", Before::Nothing, After::ListedUnderAnotherName,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}, {"notes.txt (old).zip", kOtherBytes}, {"other.zip", kListedBytes}},
     {"notes.txt (old).zip"}},
    {"TheOldNameIsTaken", Before::Nothing, After::SavedAnew,
     {{"notes.txt", "the zipped notes"}, {kName, "<archive>"}, {"notes.txt (old).zip", "kept before"},
      {"notes.txt (old 2).zip", kOtherBytes}},
     {"notes.txt (old 2).zip"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Placements, ZipArchivePlacementTest,
                         ::testing::Combine(::testing::ValuesIn(kPlacementCases), ::testing::Values(BirthTimes::Shown, BirthTimes::Hidden)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + birthTimesName(std::get<1>(info.param));
                         });

class ZipArchivePlacementRaceTest : public ZipArchivePlacementTest {};

// Another program saves under the name at the very moment the archive takes it (the listed file just
// set aside): the newcomer is set aside in its turn and kept, the listed file goes, and nothing is ever
// renamed over.
TEST_F(ZipArchivePlacementRaceTest, AFileSavedUnderTheNameWhileTheArchiveTakesItIsKept) {
    write(kName, kListedBytes);
    const auto listed = listedAs(kName);
    auto whole = zipped();
    int renamesToTheName = 0;
    FailingDeviceCalls saver(DeviceCall::Rename, 0, [&](const fs::path& to) {
        // The first is the archive finding the name taken; the second comes once the listed file is aside.
        if (to.filename() == kName && ++renamesToTheName == 2) write(kName, kOtherBytes);
        return false;
    });

    const auto placing = placeArchive(std::move(whole), listed);

    ASSERT_TRUE(placing.named.ok()) << placing.named.error().message;
    EXPECT_EQ(placing.othersKeptAs, std::vector<std::string>{"notes.txt (old 2).zip"});
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{kName, "<archive>"}, {"notes.txt (old 2).zip", kOtherBytes}}));
}

// An archive that can't take its name once the file there was set aside puts that file back under its
// name and is gone; a folder under the name is in the way and stays as it is. Nothing of the archive
// is left, under its name or its scratch one.
TEST_F(ZipArchivePlacementRaceTest, AnArchiveThatCantTakeItsNamePutsBackWhatItSetAside) {
    write(kName, kListedBytes);
    const auto listed = listedAs(kName);
    {
        auto whole = zipped();
        int renamesToTheName = 0;
        FailingDeviceCalls failing(DeviceCall::Rename, EIO, [&](const fs::path& to) {
            return to.filename() == kName && ++renamesToTheName == 2;
        });
        const auto placing = placeArchive(std::move(whole), listed);
        ASSERT_FALSE(placing.named.ok());
        EXPECT_EQ(placing.named.error().systemCode, EIO);
        EXPECT_TRUE(placing.othersKeptAs.empty());
    }
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{kName, kListedBytes}}));

    fs::remove(folder() / kName);
    fs::create_directories(folder() / kName / "inside");
    const auto placing = placeArchive(zipped(), std::nullopt);
    ASSERT_FALSE(placing.named.ok());
    EXPECT_EQ(placing.named.error().systemCode, EISDIR);
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{kName, "<folder>"}}));
    EXPECT_TRUE(fs::is_directory(folder() / kName / "inside"));
}

}  // namespace
}  // namespace velt::testing
