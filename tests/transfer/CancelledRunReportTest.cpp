#include <gtest/gtest.h>

#include "transfer/CancelledRunReport.h"

namespace velt::testing {
namespace {

using Entry = StorageRequests::Entry;
using platform::foundation::DeviceItemState;

DeviceItemState deviceFile(ino_t inode, std::int64_t modified) {
    DeviceItemState state;
    state.kind = DeviceItemState::Kind::File;
    state.inode = inode;
    state.size = 10;
    state.modifiedSeconds = modified;
    return state;
}

// An item counts as arrived only when an entry of its name stands at the destination that is not the
// one listed there before the run (a replaced item put back by the cancel is the old one again, on
// each storage by what that storage keeps of an item through a rename), and that entry is the run's
// own: its identifier one the destination gave the run. One another device saved under the name is
// not the person's copy; one whose sending had gone out unanswered may be either.
TEST(CancelledRunReportTest, AnItemArrivedOnlyWhenTheRunsOwnEntryStandsUnderItsName) {
    enum class Told { Nothing, Arrived, MayHaveArrived };
    struct Case {
        const char* what;
        Storage storage;
        std::vector<Entry> before, after;
        cancelled_run::RunRecord run;
        Told told;
    };
    const cancelled_run::RunRecord stored1{{"id:1"}, {}};
    const cancelled_run::RunRecord unanswered{{}, {"big.bin"}};
    const std::vector<Case> cases = {
        {"new name", Storage::Dropbox, {}, {{"big.bin", false, "id:1", "", "r1", {}}}, stored1, Told::Arrived},
        {"nothing there", Storage::Dropbox, {}, {{"other.txt", false, "id:1", "", "r1", {}}}, stored1, Told::Nothing},
        {"another device's file under the name", Storage::Dropbox, {}, {{"big.bin", false, "id:9", "", "r1", {}}}, {},
         Told::Nothing},
        {"another device's file under the name, the run's answer unheard", Storage::Dropbox, {},
         {{"big.bin", false, "id:9", "", "r1", {}}}, unanswered, Told::MayHaveArrived},
        {"Dropbox file overwritten in one step", Storage::Dropbox, {{"big.bin", false, "id:1", "", "r1", {}}},
         {{"big.bin", false, "id:1", "", "r2", {}}}, stored1, Told::Arrived},
        {"Dropbox folder put back", Storage::Dropbox, {{"big.bin", true, "id:1", "", "", {}}},
         {{"big.bin", true, "id:1", "", "", {}}}, stored1, Told::Nothing},
        {"SkyDrive file put back under a new tag", Storage::SkyDrive, {{"big.bin", false, "F1", "", "etag1", {}}},
         {{"big.bin", false, "F1", "", "etag2", {}}}, {{"F1"}, {}}, Told::Nothing},
        {"SkyDrive file replaced", Storage::SkyDrive, {{"big.bin", false, "F1", "", "etag1", {}}},
         {{"big.bin", false, "F2", "", "etag3", {}}}, {{"F2"}, {}}, Told::Arrived},
        {"Google Drive duplicate name beside the old", Storage::GoogleDrive, {{"big.bin", false, "g1", "", "m", {}}},
         {{"big.bin", false, "g1", "", "m", {}}, {"big.bin", false, "g2", "", "m", {}}}, {{"g2"}, {}}, Told::Arrived},
        {"Google Drive: another device's file beside the run's held one", Storage::GoogleDrive, {},
         {{"big.bin", false, "g3", "", "m", {}}}, {{"g2"}, {}}, Told::Nothing},
        {"device file put back", Storage::Device, {{"big.bin", false, "", "", "", deviceFile(7, 100)}},
         {{"big.bin", false, "", "", "", deviceFile(7, 100)}}, {}, Told::Nothing},
        {"device file replaced", Storage::Device, {{"big.bin", false, "", "", "", deviceFile(7, 100)}},
         {{"big.bin", false, "", "", "", deviceFile(8, 200)}}, {}, Told::Arrived},
    };
    const std::vector<std::string> none;
    const std::vector<std::string> big{"big.bin"};
    for (const auto& c : cases) {
        const auto arrivals = cancelled_run::arrivedItems(c.storage, c.before, c.after, {"big.bin"}, c.run);
        EXPECT_EQ(arrivals.arrived, c.told == Told::Arrived ? big : none) << c.what;
        EXPECT_EQ(arrivals.mayHaveArrived, c.told == Told::MayHaveArrived ? big : none) << c.what;
    }
}

TEST(CancelledRunReportTest, TheMessageNamesWhatArrivedAndWhere) {
    EXPECT_EQ(cancelled_run::message(false, Storage::Dropbox, {}), "Copy cancelled: nothing was copied.");
    EXPECT_EQ(cancelled_run::message(true, Storage::SkyDrive, {}), "Move cancelled: nothing was moved.");
    EXPECT_EQ(cancelled_run::message(false, Storage::Dropbox, {{"big.bin"}, {}}), "big.bin had already arrived in Dropbox.");
    EXPECT_EQ(cancelled_run::message(true, Storage::Device, {{"a", "b", "big.bin"}, {}}),
              "a, b and big.bin had already arrived on the device.");
    EXPECT_EQ(cancelled_run::message(false, Storage::GoogleDrive, {{"x"}, {}}), "x had already arrived in Google Drive.");
    EXPECT_EQ(cancelled_run::message(true, Storage::Dropbox, {{"a"}, {"x.txt"}}),
              "a had already arrived in Dropbox. x.txt may have arrived in Dropbox: the answer had not come when the "
              "transfer was cancelled; its source was kept.");
}

}  // namespace
}  // namespace velt::testing
