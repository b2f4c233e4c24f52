/*
 * Builds rows of the root screen and checks what their cells are made of: icon, labels, check
 * button, accessory, frames, height and gestures. Rows come from a real listing of Documents or a
 * cloud service, or from records that a test hands in, whose keys end in the row number. Cells are
 * read by the kind and order of their subviews. Ticks and edit mode are held by the screen and
 * shown through the rows, so tests change the screen's state, rebuild the rows and then fetch the
 * cells. One fixture swaps in an iPhone, whose row height and section header differ.
 */
#include <gtest/gtest.h>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "services/CountFolderToSync.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::Value;

// Gives the nth subview of type T in a cell, counted from 0, or null when there are fewer. In a
// row, label 0 is the name and label 1 the size or note, so the result depends on the order in
// which the screen adds them.
template <typename T>
std::shared_ptr<T> partOf(const std::shared_ptr<ui::TableViewCell>& cell, int nth = 0) {
    for (const auto& view : cell->contentView()->subviews()) {
        // The count goes down only for views that are a T, since && skips nth-- for the others.
        // With nth 1, the first label compares 1 with 0 and leaves 0; the second compares 0 with 0
        // and is returned.
        if (auto part = std::dynamic_pointer_cast<T>(view); part && nth-- == 0) return part;
    }
    return nullptr;
}

// A row without an image view gives an empty string, so a comparison fails with both names printed
// instead of reading through null.
std::string iconOf(const std::shared_ptr<ui::TableViewCell>& cell) {
    const auto icon = partOf<ui::ImageView>(cell);
    return icon ? icon->image().name() : std::string();
}

// A row's text starts where `start` says and runs to 8 points before the end of the row's content,
// whatever width its frame first had.
void expectTextFrom(const std::shared_ptr<ui::Label>& label, ui::Rect start) {
    ASSERT_TRUE(label);
    const auto frame = label->frame();
    // The width is set to 0 on both sides and so left out: with a start of {90, 6, 220, 35} the
    // 220 is never compared.
    EXPECT_EQ((ui::Rect{frame.x, frame.y, 0, frame.height}), (ui::Rect{start.x, start.y, 0, start.height}));
    // The end is measured against the view that holds the label, so the same check fits a table of
    // any width.
    EXPECT_EQ(frame.x + frame.width, label->superview()->bounds().width - 8);
}

// The root's first local record, as its listing makes it.
ItemRecord photosEntry() { return {{"Folder0", Value("Photos")}, {"PhotosEntry", Value(true)}}; }

class RootRowsTest : public RootBrowserFixture {
protected:
    // Rows as the local listing gives them, rebuilt with or without edit mode.
    void showRecords(ItemRecordList records, bool editing) {
        // Listing and mode have to be set before the reload, which builds the cells from both.
        // Passing shownListing back in keeps the records and changes the mode alone.
        screen->setListing(std::move(records));
        screen->setIsEditButtonPressed(editing);
        screen->tblRightView()->reloadData();
    }
};

TEST_F(RootRowsTest, FileIconsFollowTheLastDotPartWithoutRegardToCase) {
    // The part after the last dot counts, so backup.tar.gz is looked up as gz and gets the blank
    // icon. A name without a dot is taken whole: zip gets the archive icon, while noextension
    // matches nothing and gets the blank one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Report.PDF", "pdf_classic.png"},   {"backup.tar.gz", "blank_classic.png"}, {"zip", "zip_classic.png"},
        {"clip.wmv", "audio.png"},           {"talk.KEY", "keynote_classic.png"},   {"scan.tif", "tiff_classic.png"},
        {"film.mov", "mov.png"},             {"song.mp3", "audio.png"},             {"sheet.xlsx", "xlsx_classic.png"},
        {"noextension", "blank_classic.png"},
    };
    fs::create_directories(documents());
    for (const auto& [name, icon] : cases) writeFile(documents() / name, "x");
    show();
    for (const auto& [name, icon] : cases) {
        const auto names = rowNames();
        const auto row = std::find(names.begin(), names.end(), name) - names.begin();
        // For a missing name the index equals the number of rows; this stops the test before it
        // asks for a row that does not exist.
        ASSERT_LT(row, static_cast<long>(names.size())) << name;
        const auto cell = rowCell(static_cast<int>(row));
        EXPECT_EQ(iconOf(cell), icon) << name;
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DetailDisclosureButton) << name;
    }
}

TEST_F(RootRowsTest, LocalFolderIconsShowTheSyncStateAndCloudFoldersNever) {
    for (const char* name : {"Both", "Attached", "Plain"}) fs::create_directories(documents() / name);
    const auto path = [&](const char* name) { return (documents() / name).string(); };
    // The sync state is held outside the screen under the folder's full local path, and it is set
    // before show builds the icons. Both has a Dropbox path and is modified, Attached has the path
    // alone, and Plain has neither, which gives three different icons.
    CountFolderToSync::setValueAtPathWithDropBoxPath(path("Both"), "/Both/");
    CountFolderToSync::setSyncFolderModified(path("Both"));
    CountFolderToSync::setValueAtPathWithDropBoxPath(path("Attached"), "/Attached/");
    show();
    const std::map<std::string, std::string> expected = {{"Photos", "photo_folder.png"},
                                                          {"Both", "sub_sync1_02.png"},
                                                          {"Attached", "sync1_folder.png"},
                                                          {"Plain", "folder_classic.png"}};
    const auto names = rowNames();
    for (std::size_t row = 0; row < names.size(); ++row) {
        const auto cell = rowCell(static_cast<int>(row));
        // The listing also holds rows this test says nothing about, such as the manual.
        if (!expected.contains(names[row])) continue;
        EXPECT_EQ(iconOf(cell), expected.at(names[row])) << names[row];
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
        EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::Blue);
    }
    // Row 0 is checked again by number, because the loop goes over the rows it finds and would not
    // notice a missing Photos entry.
    EXPECT_EQ(iconOf(rowCell(0)), "photo_folder.png");

    linkDropbox();
    // The folder has the same name as the modified local one, so an icon chosen by name alone
    // would come out wrong.
    makeDropboxFolder("/Both");
    show("fromDropBox");
    ASSERT_EQ(rowNames(), std::vector<std::string>{"Both"});
    EXPECT_EQ(iconOf(rowCell(0)), "folder_classic.png");
}

TEST_F(RootRowsTest, EditModeGivesCheckButtonsAndShiftsTheViewsButNeverOnThePhotosEntry) {
    show();
    // The records cover the Photos entry, a folder, a file with a size text, a file without one,
    // and a record with no name. The number at the end of a key is the row: File2 and FileSize2
    // both belong to row 2.
    showRecords({photosEntry(),
                 {{"Folder1", Value("A")}},
                 {{"File2", Value("f.txt")}, {"FileSize2", Value("5 Bytes Now")}},
                 {{"File3", Value("bare")}},
                 {}},
                false);
    // Label 1 is the size line. It starts at 55 while browsing and at 90 in edit mode, where the
    // check button needs the room.
    expectTextFrom(partOf<ui::Label>(rowCell(2), 1), {55, 21, 220, 35});
    EXPECT_EQ(partOf<ui::Label>(rowCell(2), 1)->textColor(), ui::Color::rgb(128.0 / 255, 128.0 / 255, 128.0 / 255));
    EXPECT_FALSE(partOf<ui::Button>(rowCell(1)));

    showRecords(screen->shownListing(), true);
    // The Photos entry has no button to make room for, so its icon stands at 5 and its name at 51,
    // where the folder on the next row has 45 and 90.
    const auto photos = rowCell(0);
    EXPECT_FALSE(partOf<ui::Button>(photos));
    EXPECT_EQ(partOf<ui::ImageView>(photos)->frame().x, 5);
    EXPECT_EQ(partOf<ui::Label>(photos)->frame().x, 51);

    const auto folder = rowCell(1);
    const auto button = partOf<ui::Button>(folder);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), (ui::Rect{5, 10, 29, 29}));
    // The tag equals the row number, the same number that keys the row's tick in dataDictionary.
    EXPECT_EQ(button->tag(), 1);
    EXPECT_EQ(button->currentImage().name(), "whiteCircleImage.png");
    EXPECT_EQ(partOf<ui::ImageView>(folder)->frame(), (ui::Rect{45, 10, 32, 32}));
    expectTextFrom(partOf<ui::Label>(folder), {90, 6, 220, 35});

    const auto file = rowCell(2);
    expectTextFrom(partOf<ui::Label>(file, 0), {90, 0, 180, 35});
    expectTextFrom(partOf<ui::Label>(file, 1), {90, 21, 220, 35});
    EXPECT_TRUE(partOf<ui::Button>(file));

    const auto bare = rowCell(3);
    EXPECT_FALSE(partOf<ui::Label>(bare, 1)) << "no size label without a size text";
    EXPECT_EQ(partOf<ui::Label>(bare)->frame().x, 90);
    EXPECT_TRUE(partOf<ui::Button>(bare));

    // A record without a name still gets a cell, but a bare one, so the rows keep matching the
    // listing by number.
    EXPECT_TRUE(rowCell(4)->contentView()->subviews().empty());
    EXPECT_EQ(rowCell(4)->accessoryType(), ui::TableViewCellAccessoryType::None);
}

// A folder named Photos in Documents and the photo library's entry share their title; the entry
// alone says what it is, at the row's end beside its name, in both modes.
TEST_F(RootRowsTest, ThePhotoLibrarysEntryIsToldApartFromAFolderNamedPhotos) {
    fs::create_directories(documents() / "Photos");
    show();
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Photos", "Photos", "Quick Start Manual.pdf"}));
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit mode" : "browsing");
        showRecords(screen->shownListing(), editing);
        const auto name = partOf<ui::Label>(rowCell(0));
        const auto note = partOf<ui::Label>(rowCell(0), 1);
        ASSERT_TRUE(note) << "the entry says nothing of what it is";
        EXPECT_EQ(note->text(), "Photo library");
        EXPECT_EQ(note->textColor(), ui::Color::rgb(128.0 / 255, 128.0 / 255, 128.0 / 255));
        EXPECT_EQ(name->text(), "Photos");
        // maxX is the right edge: the name may touch the note but not reach under it.
        EXPECT_LE(name->frame().maxX(), note->frame().x) << "the note lies over the name";
        EXPECT_LE(note->frame().maxX(), note->superview()->bounds().width) << "the note runs out of the row";
        EXPECT_FALSE(partOf<ui::Label>(rowCell(1), 1)) << "the folder named Photos says it is the library";
    }
}

TEST_F(RootRowsTest, ALongNameTakesTheWholeRowAndFollowsTheTablesWidth) {
    const std::string name = "Quick Start Manual for the whole team.pdf";
    writeFile(documents() / name, "x");
    show();
    const auto names = rowNames();
    const auto row = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    ASSERT_LT(row, static_cast<int>(names.size()));
    auto label = partOf<ui::Label>(rowCell(row));
    ASSERT_TRUE(label);
    const double table = screen->tblRightView()->bounds().width;
    // The label ends 8 points before the row's content, and the content ends 33 points before the
    // table's edge to leave room for the accessory. In a table 320 points wide that would be 320 -
    // 33 - 8 = 279.
    EXPECT_EQ(label->frame().x + label->frame().width, table - 33 - 8) << "up to the accessory, not a fixed 180 points";

    ASSERT_TRUE(ui().rotate(ui::InterfaceOrientation::LandscapeLeft));
    env.runUntilIdle();
    // The label is fetched again because the turn may have rebuilt the row, and the old pointer
    // would then still show the old frame.
    label = partOf<ui::Label>(rowCell(row));
    // Without a wider table the next check would repeat the first one and prove nothing about
    // following the width.
    ASSERT_GT(screen->tblRightView()->bounds().width, table);
    EXPECT_EQ(label->frame().x + label->frame().width, screen->tblRightView()->bounds().width - 33 - 8);
}

TEST_F(RootRowsTest, TickedRowsShowTheTickInEditMode) {
    show();
    showRecords({photosEntry(),
                 {{"Folder1", Value("A")}},
                 {{"Folder2", Value("B")}},
                 {{"File3", Value("c.txt")}}},
                true);
    // The tap goes to the button here, not to the row as in RootRowTapTest; both write the same
    // kind of entry, Selected under the row number.
    ASSERT_TRUE(ui().tapView(partOf<ui::Button>(rowCell(3))));
    EXPECT_EQ(screen->dataDictionary(), (std::map<std::string, std::string>{{"3", "Selected"}}));
    // Starts at 1 because the Photos row has no button, and reading its image would go through
    // null.
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(partOf<ui::Button>(rowCell(row))->currentImage().name(), row == 3 ? "checkButton.png" : "whiteCircleImage.png");
    }
}

TEST_F(RootRowsTest, CloudRowsUseTheirOwnFramesInEditMode) {
    linkDropbox();
    makeDropboxFolder("/Docs");
    show("fromDropBox");
    screen->setIsEditButtonPressed(true);
    screen->tblRightView()->reloadData();
    const auto cell = rowCell(0);
    EXPECT_EQ(partOf<ui::Button>(cell)->frame(), (ui::Rect{5, 11, 29, 29}));
    // Cloud frames are close to the local ones but not equal: the icon is at 40, 8 against 45, 10
    // and the text at 85, 7 against 90, 6. A change to one layout must not be carried over to the
    // other unnoticed.
    EXPECT_EQ(partOf<ui::ImageView>(cell)->frame(), (ui::Rect{40, 8, 32, 32}));
    expectTextFrom(partOf<ui::Label>(cell), {85, 7, 180, 35});
}

TEST_F(RootRowsTest, EveryRowTakesATwoSecondLongPressAndTheHeightOfTheIPad) {
    show();
    showRecords({photosEntry(), {{"File1", Value("a.txt")}}, {}}, false);
    for (int row = 0; row < 3; ++row) {
        const auto cell = rowCell(row);
        EXPECT_EQ(cell->tag(), row);
        // The nameless last row has its recognizer too. RootRenameTest reports a press on such a
        // row and expects no prompt from it.
        ASSERT_EQ(cell->gestureRecognizers().size(), 1u);
        const auto press = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(cell->gestureRecognizers().front());
        ASSERT_TRUE(press);
        EXPECT_EQ(press->minimumPressDuration(), 2.0);
        EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*screen->tblRightView(), {0, row}), 54);
    }
    // The header is empty on this device; the iPhone test below expects the name of the storage
    // there.
    EXPECT_EQ(screen->tblRightView()->titleForHeaderInSection(0), "");
}

TEST_F(RootRowsTest, RenumberingGivesEveryRecordTheKeysOfItsNewRow) {
    show();
    ItemRecordList records = {photosEntry(),
                              {{"Folder1", Value("A")}},
                              {{"Folder2", Value("B")}},
                              {{"File3", Value("f.txt")}, {"FileSize3", Value("5 Bytes Now")}}};
    // Removing Folder2 moves the file from row 3 to row 2, while its keys still end in 3.
    // resetArray has to renumber File3 and FileSize3 together, or the name and its size would no
    // longer belong to the same row. PhotosEntry has no number and stays as it is.
    records.erase(records.begin() + 2);
    screen->setListing(records);
    screen->resetArray();
    EXPECT_EQ(screen->shownListing(), (ItemRecordList{photosEntry(),
                                                        {{"Folder1", Value("A")}},
                                                        {{"File2", Value("f.txt")}, {"FileSize2", Value("5 Bytes Now")}}}));
}

TEST_F(RootRowsTest, CheckButtonsOfferSyncAndZipOnTheIPadWhileAtMostOneRowIsTicked) {
    show();
    showRecords({photosEntry(), {{"Folder1", Value("A")}}, {{"Folder2", Value("B")}}}, true);
    // Each call toggles one row, so a second tap on the same row takes its tick away.
    const auto tap = [&](int row) { ASSERT_TRUE(ui().tapView(partOf<ui::Button>(rowCell(row)))); };
    // True only when both buttons are shown and enabled. A false result does not tell which
    // condition failed, so the hidden state is checked button by button below.
    const auto offered = [&] {
        return !screen->syncButton()->isHidden() && screen->syncButton()->isEnabled() && !screen->zipButton()->isHidden() &&
               screen->zipButton()->isEnabled();
    };
    tap(1);
    EXPECT_TRUE(offered());
    tap(2);
    EXPECT_TRUE(screen->syncButton()->isHidden());
    EXPECT_TRUE(screen->zipButton()->isHidden());
    EXPECT_TRUE(screen->isAnyItemChoosen());
    tap(2);
    EXPECT_TRUE(offered());
    tap(1);
    EXPECT_TRUE(screen->dataDictionary().empty());
    EXPECT_FALSE(screen->isAnyItemChoosen());
    // The number of ticks went 1, 2, 1, 0, and the step with 2 alone hid the buttons; they are
    // still offered with no tick left.
    EXPECT_TRUE(offered());

    // A new appearance lists the folder anew: ticks of the old listing go with it.
    tap(1);
    // Unlike unticking the last row, a new appearance hides both buttons again.
    screen->viewWillAppear(false);
    env.runUntilIdle();
    EXPECT_TRUE(screen->dataDictionary().empty());
    EXPECT_TRUE(screen->syncButton()->isHidden());
    EXPECT_TRUE(screen->zipButton()->isHidden());
}

TEST_F(RootRowsTest, ACheckButtonTapWhileThePanelIsOpenOnlyClosesIt) {
    show();
    showRecords({photosEntry(), {{"Folder1", Value("A")}}}, true);
    screen->showPanel(platform::ui::NavigationController::create(std::make_shared<ui::ViewController>()), {20, 60, 299, 347});
    // The tap is used up by closing the panel, so row 1 stays unticked until it is tapped once
    // more.
    partOf<ui::Button>(rowCell(1))->simulateTap();
    EXPECT_FALSE(screen->isPanelOpen());
    EXPECT_TRUE(screen->dataDictionary().empty());
}

class RootRowsPhoneTest : public RootBrowserFixture {
protected:
    // The device profile is fixed when the fixture is built, and the height and headers below
    // depend on it.
    RootRowsPhoneTest() : RootBrowserFixture(ui::DeviceProfile::iPhone()) {}
};

TEST_F(RootRowsPhoneTest, PhoneRowsAreLowerAndTheSectionIsTitledByStorage) {
    show();
    EXPECT_EQ(screen->tblRightView()->titleForHeaderInSection(0), "Local Files");
    EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*screen->tblRightView(), {0, 0}), 45);
    show("fromDropBox");
    EXPECT_EQ(screen->tblRightView()->titleForHeaderInSection(0), "Dropbox Files");
    // No Dropbox account was linked in this test, and show leaves an alert up. It is closed before
    // the next storage is shown, as is the one for SkyDrive, so that alerts do not pile up.
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    show("fromSkyDrive");
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tblRightView(), 0), "SkyDrive Files");
    ASSERT_TRUE(ui().pressAlertButton(0));
    show("fromGoogleDrive");
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tblRightView(), 0), "GoogleDrive Files");
}

}  // namespace
}  // namespace velt::testing
