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
// one listed there before the run: a replaced item put back by the cancel is the old one again, on
// each storage by what that storage keeps of an item through a rename.
TEST(CancelledRunReportTest, AnItemArrivedOnlyWhenAnotherEntryStandsUnderItsName) {
    struct Case {
        const char* what;
        Storage storage;
        std::vector<Entry> before, after;
        bool arrived;
    };
    const std::vector<Case> cases = {
        {"new name", Storage::Dropbox, {}, {{"big.bin", false, "id:1", "", "r1", {}}}, true},
        {"nothing there", Storage::Dropbox, {}, {{"other.txt", false, "id:1", "", "r1", {}}}, false},
        {"Dropbox file overwritten in one step", Storage::Dropbox, {{"big.bin", false, "id:1", "", "r1", {}}},
         {{"big.bin", false, "id:1", "", "r2", {}}}, true},
        {"Dropbox folder put back", Storage::Dropbox, {{"big.bin", true, "id:1", "", "", {}}},
         {{"big.bin", true, "id:1", "", "", {}}}, false},
        {"SkyDrive file put back under a new tag", Storage::SkyDrive, {{"big.bin", false, "F1", "", "etag1", {}}},
         {{"big.bin", false, "F1", "", "etag2", {}}}, false},
        {"SkyDrive file replaced", Storage::SkyDrive, {{"big.bin", false, "F1", "", "etag1", {}}},
         {{"big.bin", false, "F2", "", "etag3", {}}}, true},
        {"Google Drive duplicate name beside the old", Storage::GoogleDrive, {{"big.bin", false, "g1", "", "m", {}}},
         {{"big.bin", false, "g1", "", "m", {}}, {"big.bin", false, "g2", "", "m", {}}}, true},
        {"device file put back", Storage::Device, {{"big.bin", false, "", "", "", deviceFile(7, 100)}},
         {{"big.bin", false, "", "", "", deviceFile(7, 100)}}, false},
        {"device file replaced", Storage::Device, {{"big.bin", false, "", "", "", deviceFile(7, 100)}},
         {{"big.bin", false, "", "", "", deviceFile(8, 200)}}, true},
    };
    for (const auto& c : cases) {
        const auto arrived = cancelled_run::arrivedItems(c.storage, c.before, c.after, {"big.bin"});
        EXPECT_EQ(arrived, c.arrived ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{}) << c.what;
    }
}

TEST(CancelledRunReportTest, TheMessageNamesWhatArrivedAndWhere) {
    EXPECT_EQ(cancelled_run::message(false, Storage::Dropbox, {}), "Copy cancelled: nothing was copied.");
    EXPECT_EQ(cancelled_run::message(true, Storage::SkyDrive, {}), "Move cancelled: nothing was moved.");
    EXPECT_EQ(cancelled_run::message(false, Storage::Dropbox, {"big.bin"}), "big.bin had already arrived in Dropbox.");
    EXPECT_EQ(cancelled_run::message(true, Storage::Device, {"a", "b", "big.bin"}),
              "a, b and big.bin had already arrived on the device.");
    EXPECT_EQ(cancelled_run::message(false, Storage::GoogleDrive, {"x"}), "x had already arrived in Google Drive.");
}

}  // namespace
}  // namespace velt::testing
