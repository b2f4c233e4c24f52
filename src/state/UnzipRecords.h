#pragma once

#include <string>

#include "platform/foundation/DeviceItemState.h"

// What an unzip into a folder that stands knows of the items it touches, each by its path below that
// folder ("sub/b.txt") and its state. Only these records ever let the unzip remove or rename anything.

// One item the unzip itself wrote, as it wrote it: a file or a folder of the archive's tree, read once
// the tree stood whole under the scratch name (a rename keeps every part of a state).
struct UnzipWrittenItem {
    std::string path;
    platform::foundation::DeviceItemState state;
};

// A file that stood where one of the archive's files goes, as the person's listing showed it (a row of
// the folder shown; below it, as it was at the tap, when unchanged since the listing). Only that
// version is replaced: it is set aside, and removed once every item of the archive stands.
struct UnzipSeenFile {
    std::string path;
    platform::foundation::DeviceItemState state;
};

// A file where one of the archive's files goes that is not the version the listing showed (saved or
// changed since the listing, or named by no row): kept beside the new one under `keptAs` ("a
// (old).txt", in the same folder), known there by its state.
struct UnzipKeptFile {
    std::string path;
    std::string keptAs;
    platform::foundation::DeviceItemState state;
};
