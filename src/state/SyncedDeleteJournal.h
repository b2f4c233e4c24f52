#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"

// A synced folder's delete (the device folder and its Dropbox folder), kept in the application home
// from before the pair is turned off until both halves have ended, so that a run stopped outright (a
// kill, a power cut) is settled at the next start and the person told what stands where. The record
// is rewritten before each step is taken. Each record is one small file, written whole or not at all.
struct SyncedDeleteRecord {
    // The step about to be taken, or being taken. TurningOff: the pair goes; nothing is deleted yet.
    // DeviceAside: the device folder steps aside under its scratch name and what it held as listed is
    // removed there; what stays of it (saved in it after the listing) takes a name of its own again.
    // OnDropbox: the device half has ended; the Dropbox folder's delete has begun.
    enum class Step { TurningOff, DeviceAside, OnDropbox };

    std::string tag;
    // The device folder: its folder below Documents, its name, and its state as the person's list
    // showed it (none when it was not there), with that listing's time, by which only what was there
    // then is removed.
    std::string folder;
    std::string name;
    std::optional<platform::foundation::DeviceItemState> device;
    platform::foundation::WallTime listedAt{};
    // The Dropbox folder of the pair (empty when it had none), and its identifier as last synced.
    std::string dropboxPath;
    std::string dropboxId;
    // The name the rest of the device folder (what was saved in it after the listing) takes back,
    // recorded before it does; empty while nothing of it is known to stay.
    std::string deviceKeptAs;
    Step step = Step::TurningOff;

    // "<name>.deleting-<tag>": never longer than a name may be.
    std::string asideName() const;
};

class SyncedDeleteJournal {
public:
    static platform::foundation::Status record(const SyncedDeleteRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<SyncedDeleteRecord> pending();
    static std::filesystem::path folder();
    // Whether `name` is the scratch name of a device folder a pending record set aside.
    static bool isScratchName(const std::string& name);
};
