/*
 * Measures what a transfer moves and words it for the status banner. itemBannerSizes picks the
 * source of the number: the disk for a device item, the row's own text for a cloud file. The text
 * helpers then word byte counts with whole-number arithmetic. Nothing is kept between calls, so a
 * folder is walked anew each time its size is asked for.
 */
#include "actions/TransferSizes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "services/SkyDriveFolderContent.h"

namespace fs = std::filesystem;

namespace {

// The bytes of one device item (a folder's files included); none when it cannot be read.
std::optional<std::int64_t> deviceItemBytes(const TransferHandOver& handOver, const TransferItem& item) {
    if (handOver.source != Storage::Device) return std::nullopt;
    const fs::path documents = platform::foundation::AppHome::current().documents();
    // The folder is normalised before the check, so a sourceFolder whose ".." parts climb out of
    // Documents gives none instead of being measured.
    const fs::path folder = (documents / handOver.sourceFolder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, folder, true)) return std::nullopt;
    auto path = platform::foundation::containedChild(folder, item.listed.name());
    if (!path.ok()) return std::nullopt;
    std::error_code error;
    if (!item.listed.isFolder) {
        const auto size = fs::file_size(path.value(), error);
        if (error) return std::nullopt;
        return static_cast<std::int64_t>(size);
    }
    // An empty folder gives 0, which counts as a known size and not as none.
    std::int64_t total = 0;
    for (fs::recursive_directory_iterator it(path.value(), error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) total += static_cast<std::int64_t>(it->file_size(error));
    }
    if (error) return std::nullopt;
    return total;
}

}  // namespace

std::string fileSizeText(std::int64_t bytes) {
    constexpr std::int64_t kUnit = 1024;
    if (bytes < kUnit) return std::to_string(bytes) + "/bytes";
    const std::int64_t kilo = bytes / kUnit;
    // The part after the dot is a count from 0 to 1023, not a decimal fraction: 1029 bytes give
    // "1.5/KB", one KB and 5 bytes.
    if (kilo < kUnit) return std::to_string(kilo) + "." + std::to_string(bytes % kUnit) + "/KB";
    const std::int64_t mega = kilo / kUnit;
    if (mega < kUnit) return std::to_string(mega) + "." + std::to_string(kilo % kUnit) + "/MB";
    return std::to_string(mega / kUnit) + "." + std::to_string(mega % kUnit) + "/GB";
}

std::string totalSizeText(std::int64_t bytes) {
    // The bound is strict: 1024 gives "1024 Bytes modified", 1025 gives "1 KB modified".
    if (bytes > 1024) return std::to_string(bytes / 1024) + " KB modified";
    return std::to_string(bytes) + " Bytes modified";
}

std::optional<std::int64_t> deviceSelectionBytes(const TransferHandOver& handOver) {
    if (handOver.source != Storage::Device) return std::nullopt;
    std::int64_t total = 0;
    for (const auto& item : handOver.items) {
        const auto bytes = deviceItemBytes(handOver, item);
        // One unreadable item voids the whole sum; an empty selection gives 0.
        if (!bytes) return std::nullopt;
        total += *bytes;
    }
    return total;
}

std::string sharedSizeText(std::int64_t bytes, std::size_t itemsLeft, SharedSizeUnits units) {
    constexpr std::int64_t kUnit = 1024;
    // A count of 0 is raised to 1, so the division is defined. The unit is chosen before dividing:
    // 3 145 728 bytes with four left give "0.0/MB", not a KB text.
    const auto shared = [left = static_cast<std::int64_t>(std::max<std::size_t>(itemsLeft, 1))](std::int64_t whole) {
        return std::to_string(whole / left);
    };
    if (bytes < kUnit) return shared(bytes) + "/bytes";
    const std::int64_t kilo = bytes / kUnit;
    if (kilo < kUnit) return shared(kilo) + "." + std::to_string(bytes % kUnit) + "/KB";
    const std::int64_t mega = kilo / kUnit;
    // With one item left, 2 GB reads "2048.0/MB" for a download and "2.0/GB" for an upload.
    if (mega < kUnit || units == SharedSizeUnits::UpToMegabytes)
        return shared(mega) + "." + std::to_string(kilo % kUnit) + "/MB";
    return shared(mega / kUnit) + "." + std::to_string(mega % kUnit) + "/GB";
}

BannerSizes itemBannerSizes(const TransferHandOver& handOver, const TransferItem& item, Storage destination,
                            std::size_t itemsLeft) {
    if (handOver.source == Storage::Device) {
        const auto bytes = deviceItemBytes(handOver, item);
        if (!bytes) return {};
        if (destination == Storage::SkyDrive) return {sharedSizeText(*bytes, itemsLeft, SharedSizeUnits::UpToGigabytes), {}};
        return {fileSizeText(*bytes), {}};
    }
    if (item.listed.isFolder || item.sizeText.empty()) return {};
    // Without a space find gives npos, and substr then keeps the whole text.
    if (handOver.source == Storage::GoogleDrive) return {item.sizeText.substr(0, item.sizeText.find(' ')), {}};
    if (handOver.source == Storage::SkyDrive && destination == Storage::Device) {
        // A row text that yields no byte count falls through to the last return and is shown as it
        // stands.
        const auto bytes = SkyDriveFolderContent::bytesOfSizeText(item.sizeText);
        if (bytes) return {sharedSizeText(*bytes, itemsLeft, SharedSizeUnits::UpToMegabytes), {}};
    }
    return {{}, item.sizeText};
}
