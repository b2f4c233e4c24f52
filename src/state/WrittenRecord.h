#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "state/FileAddress.h"

// Exactly what the program itself wrote at one place among the person's items (a folder it made, a
// file it put down, a scratch or aside item of its own), entry by entry, each with the identity and
// version it had as the program wrote it. RemovalGate removes by it only what still matches, and a
// folder only once it is empty, so what another device or the person put there meanwhile stays.
//
// It is made only while writing: the code that writes holds a WrittenRecord::Writing, tells it of each
// item right after it has written it (wroteOnDevice reads the device item's state then; wroteInCloud
// takes what the service answered the write with), and hands on the record it gives. Nothing else
// makes one: a path or an identifier alone is not a record. Work that outlives a stop keeps each state
// in its journal as it reads it, and the next start rebuilds the record from there (recordedOnDevice).
//
//   device        `top` (Storage::Device, folder below Documents, name); each entry's DeviceItemState
//                 (kind, inode, birth time, and for a file size and modification time)
//   Dropbox       each entry's id ("id:…") and, for a file, its rev
//   SkyDrive      each entry's id and eTag
//   Google Drive  each entry's id and, for a file, its content checksum (md5) or version
class WrittenRecord {
public:
    struct Entry {
        // Below `top`, "/"-separated; "" is the item at `top` itself.
        std::string path;
        bool isFolder = false;
        std::string id;
        std::string version;
        // On the device, the item's state as written; none for a folder the program was making when it
        // was stopped (Writing::wasMakingFolder).
        std::optional<platform::foundation::DeviceItemState> device;
    };

    class Writing;

    // Where the program wrote: the item at this address and, for a folder, what it holds.
    const FileAddress& top() const { return m_top; }
    // In the order written: a folder before what it holds.
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    explicit WrittenRecord(FileAddress top) : m_top(std::move(top)) {}

    FileAddress m_top;
    std::vector<Entry> m_entries;
};

// The record being made by the code that writes, one entry per item as it is written. Owned by that
// code for as long as it writes; record() gives what it has recorded so far.
class WrittenRecord::Writing {
public:
    explicit Writing(FileAddress top) : m_record(std::move(top)) {}
    // Writing at or below the device item `top`, Documents or a path below it (refused elsewhere). The
    // item at `top` is the program's only once recorded: a folder that stood there already is not, nor
    // is Documents ever.
    static platform::foundation::Result<Writing> onDevice(const std::filesystem::path& top);

    // The device item the program has just made or written at `path` below the top: its state now.
    // Refused when nothing is there to record.
    platform::foundation::Status wroteOnDevice(const std::string& path);
    // The same by the item's whole path, which must lie at or below the top.
    platform::foundation::Status wroteDeviceItem(const std::filesystem::path& item);
    // A device item the program wrote at `path` below the top before a stop, by the state its journal
    // recorded right after writing it: the record rebuilt at the next start.
    void recordedOnDevice(std::string path, const platform::foundation::DeviceItemState& state);
    // A device folder the program was making at `path` when it was stopped, before its state could be
    // read: nothing of it is known but that it was to be made empty, so it goes only while empty.
    void wasMakingFolder(std::string path);
    // The cloud item the program's write at `path` below the top was answered with.
    void wroteInCloud(std::string path, bool isFolder, std::string id, std::string version);

    const WrittenRecord& record() const { return m_record; }

private:
    WrittenRecord m_record;
};
