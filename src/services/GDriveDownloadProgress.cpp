/*
 * Shows the progress of Google Drive downloads. install() hooks receivedData into the fetcher;
 * from then on each call reads two user defaults to choose between the progress view and the
 * status banner, and takes the expected size from the app delegate as text.
 */
#include "services/GDriveDownloadProgress.h"

#include <algorithm>
#include <charconv>

#include "state/AppDelegate.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/gdrive/GDriveFetcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ProgressView.h"

void GDriveDownloadProgress::install() { platform::clouds::gdrive::GDriveFetcher::setReceivedDataHook(&receivedData); }

std::optional<double> GDriveDownloadProgress::fraction(std::uint64_t receivedBefore, const std::string& expectedBytes) {
    std::int64_t expected = 0;
    const auto* end = expectedBytes.data() + expectedBytes.size();
    const auto parsed = std::from_chars(expectedBytes.data(), end, expected);
    // The whole text must be a positive number: "", "12a" and "0" give no fraction. With "200"
    // expected, 50 bytes give 0.25 and 300 are held at 1.0.
    if (parsed.ec != std::errc() || parsed.ptr != end || expected <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(receivedBefore) / static_cast<double>(expected), 0.0, 1.0);
}

void GDriveDownloadProgress::receivedData(std::uint64_t, std::uint64_t receivedBefore) {
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    const bool box = defaults.boolForKey(user_default_keys::kDownloadingFileFromGdrive);
    if (!box && !defaults.boolForKey(user_default_keys::kDownloadFileForCopy)) return;
    auto& app = AppDelegate::shared();
    const auto share = fraction(receivedBefore, app.gdriveFileDownlableSize());
    if (!share) return;
    // This flag wins when both are set, and it returns even without a progress view, so the banner
    // gets nothing then.
    if (box) {
        if (app.appProgressView()) app.appProgressView()->setProgress(*share);
        return;
    }
    StatusBannerHold::postAside(*share);
}
