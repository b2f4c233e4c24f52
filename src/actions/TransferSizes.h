#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "state/TransferHandOver.h"

// The size texts the status banner reads while a transfer runs: a single file's ("1.512/KB") and a
// whole run's total ("12 KB modified").

// "%lld/bytes" below 1024 bytes; else whole units, a dot and the whole remainder in the next lower unit:
// 1536 bytes give "1.512/KB", 5 000 000 give "4.786/MB".
std::string fileSizeText(std::int64_t bytes);
// "%d KB modified" above 1024 bytes, else "%d Bytes modified".
std::string totalSizeText(std::int64_t bytes);
// The bytes a device selection holds (its folders' files included); none when the selection is not on
// the device or cannot be read, since a total that is not the run's own would mislead.
std::optional<std::int64_t> deviceSelectionBytes(const TransferHandOver& handOver);

// The size text of a file of a SkyDrive run with `itemsLeft` items still to go, the one in hand
// included: only the whole units are divided among them, the part after the dot stays the plain
// remainder in the next lower unit (1536 bytes with two left give "0.512/KB"). A download's text goes
// no higher than megabytes, an upload's to gigabytes.
enum class SharedSizeUnits { UpToMegabytes, UpToGigabytes };
std::string sharedSizeText(std::int64_t bytes, std::size_t itemsLeft, SharedSizeUnits units);

// What the banner reads while one item of a hand-over goes into `destination`, with `itemsLeft`
// items still to go (the one in hand included): a device item's bytes as a file's size text, shared
// among the items left when it goes up to SkyDrive; a SkyDrive file coming down to the device, the
// size its row gives, shared the same way; a Google Drive file's size text as its row gives it
// ("12.345/KB"); any other cloud file's row text ("12.34 KB modified ..."). Empty texts for what has
// no size to show (a cloud folder).
struct BannerSizes {
    std::string downlabelFileSize;
    std::string folderFilseSize;
    bool empty() const { return downlabelFileSize.empty() && folderFilseSize.empty(); }
};
BannerSizes itemBannerSizes(const TransferHandOver& handOver, const TransferItem& item, Storage destination,
                            std::size_t itemsLeft);
