#pragma once

#include <string_view>

// Names of the notifications the screens and workers exchange; each constant's identifier is the
// stored text itself, spelling included, so that no screen retypes one.
namespace notification_names {

inline constexpr const char* kloadFilesAndFolders = "loadFilesAndFolders";
inline constexpr const char* kreloadTableForSubFolders = "reloadTableForSubFolders";
inline constexpr const char* kSyncingFolderNotification = "SyncingFolderNotification";
// The banner's "Hide" for work that failed or was stopped: the banner goes without its done label,
// since the work was not done (a failure's own alert says what happened).
inline constexpr const char* kBannerHideAfterFailure = "Hide/Failed";
// The banner's word, before its text, for a wait of the work shown on a service; alone, the wait is over.
inline constexpr std::string_view kBannerWait = "Wait/";
// The stop signal the folder transfer workers hear from whoever runs them. The status banner never
// posts it: its Cancel stops only the work it shows (StatusBannerHold), never work shown elsewhere.
inline constexpr const char* kCancelAllOperation = "CancelAllOperation";
// Posted as a copy, move, photo save, zip or unzip starts, whether or not it shows itself in the
// banner: a banner still saying an earlier run is done goes, since that run is no longer the latest.
// (A sync starts with the banner's "Show", which takes the banner over.)
inline constexpr const char* kRunStarted = "RunStarted";
inline constexpr const char* kUnLinkAccount = "UnLinkAccount";
inline constexpr const char* kEditButtonOperation = "EditButtonOperation";
inline constexpr const char* kRotateDevice = "RotateDevice";
inline constexpr const char* kdismissPopOverViewHome = "dismissPopOverViewHome";
inline constexpr const char* kdismissSupportPopoverViewHome = "dismissSupportPopoverViewHome";
inline constexpr const char* kremoveSubFolderPopOver = "removeSubFolderPopOver";
inline constexpr const char* kcreateDropBoxFolder = "createDropBoxFolder";
inline constexpr const char* kBadgeSetToHidden = "BadgeSetToHidden";
inline constexpr const char* kReloadForUploadData = "ReloadForUploadData";
inline constexpr const char* knextFolderDownload = "nextFolderDownload";
inline constexpr const char* knextSkyDriveFolder = "nextSkyDriveFolder";
inline constexpr const char* kAccessoryScreen = "AccessoryScreen";

}  // namespace notification_names
