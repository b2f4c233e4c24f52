/*
 * Checks the two rules a transfer's destination must pass, on plain values with no screen or
 * storage behind them. One table feeds destinationRefusal path-addressed and id-addressed
 * selections, and a single listing feeds nameClashes. Both tests build their chosen items through
 * the same two helpers, so a change to those shifts the expectations of both.
 */
#include <gtest/gtest.h>

#include "transfer/TransferChecks.h"

namespace {

TransferItem chosen(Storage storage, std::string id, std::string name, bool isFolder) {
    return {ListedItem({storage, {}, std::move(name), std::move(id), {}}, isFolder, {}), {}};
}

// The order matters: the clash test expects the folder "A" at index 0 and "f.txt" at index 1. Both
// ids stay empty, so only folder and name can identify these items.
TransferHandOver handOver(Storage source, std::string folder) {
    TransferHandOver handOver;
    handOver.source = source;
    handOver.sourceFolder = std::move(folder);
    handOver.items = {chosen(source, {}, "A", true), chosen(source, {}, "f.txt", false)};
    return handOver;
}

TEST(TransferChecksTest, RefusesTheSourceFolderAndFoldersInsideTheSelection) {
    struct Case {
        const char* what;
        TransferHandOver handOver;
        FolderAddress destination;
        // An id doesn't show its parents, so idC is refused only because the chosen idA stands
        // before it here.
        std::vector<FolderAddress> opened;
        // idP is refused because its listing holds idA; an "A" with the id "other" doesn't count.
        std::vector<StorageRequests::Entry> listing;
        bool refused;
    };
    TransferHandOver cloud;
    cloud.source = Storage::GoogleDrive;
    cloud.sourceFolder = "root";
    cloud.items = {chosen(Storage::GoogleDrive, "idA", "A", true), chosen(Storage::GoogleDrive, "idF", "f.txt", false)};
    // Paths must match by whole parts: with "A" chosen at the root, "A/B/C" is refused but "AB" is
    // allowed.
    const Case cases[] = {
        {"device folder itself", handOver(Storage::Device, "x/y"), {Storage::Device, "x/y"}, {}, {}, true},
        {"device root itself", handOver(Storage::Device, ""), {Storage::Device, ""}, {}, {}, true},
        {"device chosen folder", handOver(Storage::Device, "x"), {Storage::Device, "x/A"}, {}, {}, true},
        {"device inside chosen folder", handOver(Storage::Device, ""), {Storage::Device, "A/B/C"}, {}, {}, true},
        {"device sibling with a longer name", handOver(Storage::Device, ""), {Storage::Device, "AB"}, {}, {}, false},
        {"device parent", handOver(Storage::Device, "x/y"), {Storage::Device, "x"}, {}, {}, false},
        {"Dropbox same folder with slashes", handOver(Storage::Dropbox, "/x/"), {Storage::Dropbox, "x"}, {}, {}, true},
        {"another storage, same path", handOver(Storage::Device, "x"), {Storage::Dropbox, "x"}, {}, {}, false},
        {"cloud folder itself", cloud, {Storage::GoogleDrive, "root"}, {}, {}, true},
        {"cloud folder listing a chosen item", cloud, {Storage::GoogleDrive, "idP"}, {}, {{"A", true, "idA", ""}}, true},
        {"cloud inside chosen folder", cloud, {Storage::GoogleDrive, "idC"},
         {{Storage::GoogleDrive, "idA"}, {Storage::GoogleDrive, "idC"}}, {}, true},
        {"cloud elsewhere", cloud, {Storage::GoogleDrive, "idZ"}, {{Storage::GoogleDrive, "idZ"}},
         {{"A", true, "other", ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only whether there is a refusal is compared, not what it says.
        EXPECT_EQ(destinationRefusal(c.handOver, c.destination, c.opened, c.listing).has_value(), c.refused);
    }
}

TEST(TransferChecksTest, NameClashesCoverFilesAndFoldersWithExactNames) {
    // The listing's "a" differs in case and must not clash. "A" comes last here yet is expected
    // first, as clashes follow the order of the chosen items.
    const auto clashes = nameClashes(handOver(Storage::Device, ""),
                                     {{"a", true, "", ""}, {"f.txt", false, "", ""}, {"A", false, "", ""}});
    ASSERT_EQ(clashes.size(), 2u);
    EXPECT_EQ(clashes[0].itemIndex, 0u);
    EXPECT_FALSE(clashes[0].existing.isFolder) << "a file of a chosen folder's name clashes too";
    EXPECT_EQ(clashes[1].itemIndex, 1u);
    EXPECT_EQ(clashes[1].existing.name, "f.txt");
}

}  // namespace
