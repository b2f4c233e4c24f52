#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The step every Google Drive fetch runs on each received chunk: it moves the download box's bar
// while "DownloadingFileFromGdrive" is set, or the status banner while "DownloadFileForCopy" is set,
// by the share of the expected byte count received before the chunk. The step runs for every fetch and
// cannot tell whose it is, so it speaks on the banner only while no run holds it.
class GDriveDownloadProgress {
public:
    // Attaches the step to the Drive fetcher (idempotent).
    static void install();
    static void receivedData(std::uint64_t chunkLength, std::uint64_t receivedBefore);
    // The share in 0..1 of `expectedBytes` (decimal text); none when the size is 0, negative or not a
    // number, which the displays show as progress they cannot measure.
    static std::optional<double> fraction(std::uint64_t receivedBefore, const std::string& expectedBytes);
};
