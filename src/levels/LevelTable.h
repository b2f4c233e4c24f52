#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ui/Geometry.h"

// The folder list screens (the root browser and the ten folder levels) are one class,
// FolderListScreen; what differs from screen to screen is one row of this table. Code of the
// folder list screens lives in the namespace `levels` only for what is new here (the table and its
// types); the screen classes keep the global namespace of the other screens, whose names are looked
// up by the class registry.
namespace levels {

enum class LevelId : std::uint8_t { Root, L1, L2, L3, L4, L5, L6, L7, L8, L9, L10 };

struct AlertText {
    std::string_view title, message, button;
};

// What a Dropbox screen does when no account is linked.
enum class DropboxUnlinked : std::uint8_t {
    NoticeOncePerChoice,   // a notice, shown again only after the storage was chosen anew
    AlertEveryAppearance,  // an alert at each appearance
    Silent,                // nothing listed, nothing said
    RequestAnyway,         // the request goes out and its failure is reported
};

// How many rename prompts one long press may start.
enum class RenamePerPress : std::uint8_t {
    LatchUntilRowRebuild,   // one, then none until the rows are built again
    AtMostOne,              // one per press
    EveryReportAfterBegan,  // one per movement report and one at the end
};

// Where an archive whose base name is one character is unzipped, F being the folder shown.
enum class UnzipOneCharBase : std::uint8_t {
    ToNamedFolder,  // F/<base>; any other name into F
    ToShownFolder,  // F; any other name of one or two parts into F/<base>
};

// Frames of a row's parts within the cell, and the x of the icon and the labels in edit mode.
struct RowFrames {
    platform::ui::Rect folderIcon, folderName, fileIcon, fileName, fileSize, checkButton;
    double editIconX, editLabelX;
};

// The box over a cloud preview download.
struct PreviewBox {
    bool dropboxMessage;   // "Please wait..." as the message too
    bool skyDriveTitled;   // "Please wait..." as the title
    bool skyDriveMessage;  // "Please wait..." as the message
    platform::ui::Rect dropboxBar, skyDriveBar;
};

struct LevelRow {
    LevelId id;
    std::string_view className;
    std::string_view nibName;
    // Outlets of the interface file: the list and its search bar.
    std::string_view tableOutlet, searchBarOutlet;
    // Folder names from the storage root to the folder shown (0 at the root).
    int depth;
    // The screen a folder row opens; empty where a folder tap opens nothing.
    std::string_view nextClassName;
    bool editButtonBordered;
    double rowHeightPhone;  // the iPad's rows are 54 points high at every level
    bool sectionHeaderByStorage;
    bool emptyFolderRow;
    RowFrames localRows, cloudRows;
    // A folder row's name is drawn with a soft glow of its own colour around it.
    bool folderNameShadow;
    bool tagFilesSubFolderFile;  // listed local files get the attribute "SubFolderFile"
    std::string_view bytesFormat;
    DropboxUnlinked dropboxUnlinked;
    // An empty message stands for the error's own description; the offline text is said only while
    // the network is down, else the error's description too (ListingFailureText.h).
    AlertText dropboxListingFailure;
    std::string_view unzipQuestionCancel;
    PreviewBox previewBox;
    std::optional<AlertText> dropboxLoadFailure;  // none: a failed preview load closes its box silently
    RenamePerPress renamePerPress;
    AlertText dropboxCreateFailure;
    bool createdDropboxFolderAppendsRow;  // else the folder is listed anew
    UnzipOneCharBase unzipOneCharBase;
    bool removeArchiveAfterUnzip;  // only ever after every entry was written completely
    AlertText emptySelection;      // Move or Copy with nothing ticked
    AlertText dropboxDeleteFailure;  // an empty message stands for the error's own description
    // A Dropbox multi-item delete sends one request at a time and stops at a failure; else it sends
    // them all at once and the others go on.
    bool dropboxDeleteInTurn;
    std::optional<AlertText> zipRemoteNotice;  // Zip while a cloud storage is shown; none: nothing said
    // The state object's `decreamentInteger` before a copy or move hand-over: the transfer screen
    // lays a copied Dropbox folder out by it, so each screen has its own (1 at the root, one more per
    // level).
    int decrement;
    // The new-folder popover's Dropbox word ("createDropBoxFolder") creates the folder here; the
    // other screens create Dropbox folders on the reload notification's word only.
    bool observesCreateDropBoxFolder;
};

namespace detail {

using platform::ui::Rect;

inline constexpr RowFrames kRootLocalRows{{5, 10, 32, 32}, {51, 6, 220, 35}, {5, 10, 32, 32}, {55, 0, 180, 35},
                                          {55, 21, 220, 35}, {5, 10, 29, 29}, 45, 90};
inline constexpr RowFrames kRootCloudRows{{5, 8, 32, 32}, {51, 7, 180, 35}, {5, 10, 32, 32}, {51, -2, 180, 35},
                                          {51, 17, 180, 35}, {5, 11, 29, 29}, 40, 85};

constexpr RowFrames levelRows(double folderIconY, double folderNameY, double fileIconY) {
    return {{5, folderIconY, 32, 32}, {50, folderNameY, 220, 35}, {5, fileIconY, 32, 32}, {50, -2, 220, 35},
            {50, 17, 220, 35},        {5, 11, 29, 29},            40, 85};
}

constexpr PreviewBox previewBox(bool dropboxMessage, bool skyDriveTitled, bool skyDriveMessage, double dropboxBarY,
                                double skyDriveBarY) {
    return {dropboxMessage, skyDriveTitled, skyDriveMessage, {17, dropboxBarY, 250, 32}, {20, skyDriveBarY, 240, 32}};
}

inline constexpr AlertText kLevelListingFailure{"error", "", "ok"};
inline constexpr AlertText kLevelCreateFailure{"error", "folder creation failed", "ok"};

inline constexpr AlertText kLevelZipRemoteNotice{"Message", "Remote file can't be zipped", "OK"};

// A folder level below the first two: the values levels 3 to 10 share; each row then states
// what it changes. The Zip notice is given here rather than emptied by a row: clang can't copy an
// optional emptied during constant evaluation.
constexpr LevelRow level(LevelId id, std::string_view className, int depth, std::string_view next,
                         std::optional<AlertText> zipRemoteNotice = kLevelZipRemoteNotice) {
    return LevelRow{
        .id = id,
        .className = className,
        .nibName = className,
        .tableOutlet = "innerFolderTable",
        .searchBarOutlet = "folderContentSearch",
        .depth = depth,
        .nextClassName = next,
        .editButtonBordered = true,
        .rowHeightPhone = 54,
        .sectionHeaderByStorage = false,
        .emptyFolderRow = true,
        .localRows = levelRows(8, 7, 10),
        .cloudRows = levelRows(8, 7, 10),
        .folderNameShadow = false,
        .tagFilesSubFolderFile = false,
        .bytesFormat = "%.2f Bytes",
        .dropboxUnlinked = DropboxUnlinked::RequestAnyway,
        .dropboxListingFailure = kLevelListingFailure,
        .unzipQuestionCancel = "Cance",
        .previewBox = previewBox(false, true, false, 44, 44),
        .dropboxLoadFailure = std::nullopt,
        .renamePerPress = RenamePerPress::AtMostOne,
        .dropboxCreateFailure = kLevelCreateFailure,
        .createdDropboxFolderAppendsRow = false,
        .unzipOneCharBase = UnzipOneCharBase::ToShownFolder,
        .removeArchiveAfterUnzip = false,
        .emptySelection = {"Message", "Please select item", "OK"},
        .dropboxDeleteFailure = {"Error", "", "OK"},
        .dropboxDeleteInTurn = false,
        .zipRemoteNotice = zipRemoteNotice,
        .decrement = depth + 1,
        .observesCreateDropBoxFolder = false,
    };
}

constexpr LevelRow with(LevelRow row, auto change) {
    change(row);
    return row;
}

}  // namespace detail

inline constexpr std::array<LevelRow, 11> kLevels{{
    LevelRow{
        .id = LevelId::Root,
        .className = "RightViewController",
        .nibName = "RightViewContoller",
        .tableOutlet = "tblRightView",
        .searchBarOutlet = "folderFileSeatchBar",
        .depth = 0,
        .nextClassName = "FolderItemList",
        .editButtonBordered = false,
        .rowHeightPhone = 45,
        .sectionHeaderByStorage = true,
        .emptyFolderRow = false,
        .localRows = detail::kRootLocalRows,
        .cloudRows = detail::kRootCloudRows,
        .folderNameShadow = false,
        .tagFilesSubFolderFile = false,
        .bytesFormat = "%.0f Bytes",
        .dropboxUnlinked = DropboxUnlinked::NoticeOncePerChoice,
        .dropboxListingFailure = {"Message", "The internet connection appears to be offline.", "Ok"},
        .unzipQuestionCancel = "Cancel",
        .previewBox = detail::previewBox(false, true, false, 44, 44),
        .dropboxLoadFailure = AlertText{"Message", "File loading failed", "OK"},
        .renamePerPress = RenamePerPress::LatchUntilRowRebuild,
        .dropboxCreateFailure = {"error", "Folder creation failed", "ok"},
        .createdDropboxFolderAppendsRow = true,
        .unzipOneCharBase = UnzipOneCharBase::ToNamedFolder,
        .removeArchiveAfterUnzip = false,
        .emptySelection = {"Message", "Please select items", "OK"},
        .dropboxDeleteFailure = {"error", "Deleting operation failed", "OK"},
        .dropboxDeleteInTurn = false,
        .zipRemoteNotice = AlertText{"Message", "Files can't zipped on remote server", "OK"},
        .decrement = 1,
        .observesCreateDropBoxFolder = false,
    },
    detail::with(detail::level(LevelId::L1, "FolderItemList", 1, "SubFolderFiles", /*zipRemoteNotice=*/std::nullopt),
                 [](LevelRow& s) {
                     s.tableOutlet = "dropBoxTableView";
                     s.rowHeightPhone = 45;
                     s.tagFilesSubFolderFile = true;
                     s.dropboxUnlinked = DropboxUnlinked::AlertEveryAppearance;
                     s.unzipOneCharBase = UnzipOneCharBase::ToNamedFolder;
                     s.emptySelection.message = "Please select items";
                     s.dropboxDeleteInTurn = true;
                 }),
    detail::with(detail::level(LevelId::L2, "SubFolderFiles", 2, "InSideFolderScreen"),
                 [](LevelRow& s) {
                     s.tableOutlet = "subFolderTable";
                     s.rowHeightPhone = 45;
                     s.dropboxUnlinked = DropboxUnlinked::Silent;
                     s.dropboxDeleteInTurn = true;
                 }),
    detail::with(detail::level(LevelId::L3, "InSideFolderScreen", 3, "suFolderScreenFour"),
                 [](LevelRow& s) {
                     s.localRows = s.cloudRows = detail::levelRows(10, 7, 10);
                     s.previewBox = detail::previewBox(true, true, true, 40, 43);
                     s.renamePerPress = RenamePerPress::EveryReportAfterBegan;
                     s.removeArchiveAfterUnzip = true;
                     s.dropboxDeleteInTurn = true;
                 }),
    detail::with(detail::level(LevelId::L4, "suFolderScreenFour", 4, "FifthSubFolderScreen"),
                 [](LevelRow& s) {
                     s.localRows = s.cloudRows = detail::levelRows(10, 7, 10);
                     s.renamePerPress = RenamePerPress::EveryReportAfterBegan;
                     s.removeArchiveAfterUnzip = true;
                     s.dropboxDeleteInTurn = true;
                 }),
    detail::with(detail::level(LevelId::L5, "FifthSubFolderScreen", 5, "SixSubFolder"),
                 [](LevelRow& s) {
                     s.localRows = s.cloudRows = detail::levelRows(8, 6, 10);
                     s.renamePerPress = RenamePerPress::EveryReportAfterBegan;
                     s.dropboxDeleteInTurn = true;
                 }),
    detail::with(detail::level(LevelId::L6, "SixSubFolder", 6, "SeventhSubFolder"),
                 [](LevelRow& s) {
                     s.localRows = s.cloudRows = detail::levelRows(10, 7, 10);
                     s.previewBox = detail::previewBox(false, true, false, 44, 43);
                 }),
    detail::level(LevelId::L7, "SeventhSubFolder", 7, "EighthSubFolder"),
    detail::with(detail::level(LevelId::L8, "EighthSubFolder", 8, "NinthSubFolderScreen"),
                 [](LevelRow& s) { s.localRows = s.cloudRows = detail::levelRows(8, 7, 8); }),
    detail::with(detail::level(LevelId::L9, "NinthSubFolderScreen", 9, "FinalInnerFolder"),
                 [](LevelRow& s) { s.observesCreateDropBoxFolder = true; }),
    detail::with(detail::level(LevelId::L10, "FinalInnerFolder", 10, ""),
                 [](LevelRow& s) {
                     s.tableOutlet = "finalFolderTable";
                     s.folderNameShadow = true;
                     s.previewBox = detail::previewBox(false, false, true, 40, 43);
                     s.removeArchiveAfterUnzip = true;
                 }),
}};

constexpr const LevelRow& levelRow(LevelId id) { return kLevels[static_cast<std::size_t>(id)]; }

}  // namespace levels
