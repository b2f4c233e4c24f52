#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "ProgramProcess.h"

namespace velt::testing {

using Tree = std::map<std::string, std::string>;

// Generous, since a sanitizer build starts and answers several times slower.
inline constexpr std::chrono::seconds kReplaceLimit{60};

enum class Place { Device, Dropbox, GoogleDrive };

struct Direction {
    const char* name;
    Place source;
    Place destination;
    // The storage menu's row of the source, and the transfer screen's button of the destination.
    const char* sourceRow;
    const char* destinationButton;
    // The emulated request that carries a file's content on its way.
    const char* carriesFile;
};

inline constexpr Direction kDirections[] = {
    {"device to Dropbox", Place::Device, Place::Dropbox, "iPad", "Dropbox", "files/upload"},
    {"Dropbox to device", Place::Dropbox, Place::Device, "Dropbox", "On Ipad", "files/download"},
    {"Google Drive to Dropbox", Place::GoogleDrive, Place::Dropbox, "GoogleDrive", "Dropbox", "files/upload"},
};

void PrintTo(const Direction& direction, std::ostream* out);

// Enough files that the copy takes a while to stop in, few enough to keep the run short.
Tree newTree();
Tree oldTree();
// Every file below `folder` by its path below it; an empty folder as "<path>/".
Tree treeAt(const std::filesystem::path& folder);

// A home whose Dropbox and Google Drive are signed in to the emulated clouds, as a person's would be
// after the sign-in, with the new tree at the source and the old one at the destination of each
// direction given (the first is the one `target()` names).
class KilledReplaceHome {
public:
    KilledReplaceHome(std::filesystem::path home, const Direction& direction);
    KilledReplaceHome(std::filesystem::path home, const std::vector<Direction>& directions);

    // The destination folder that holds "Shared".
    std::filesystem::path target() const { return target(m_direction); }
    std::filesystem::path target(const Direction& direction) const;
    // The folder "Shared" of the source, on the device or Dropbox.
    std::filesystem::path sourceFolder(const Direction& direction) const;
    std::filesystem::path emulator() const;
    bool journalEmpty() const;
    const std::filesystem::path& home() const { return m_home; }
    std::vector<std::string> namesAtTarget() const;
    // Whether the replace's new tree has begun to grow beside the old one.
    bool newTreeGrowing() const;
    // What the destination holds and the records left, for a failure to print.
    std::string describe() const;

private:
    std::filesystem::path m_home;
    Direction m_direction;
};

// The program started again on the home has settled the replace it found recorded.
void waitUntilSettled(const KilledReplaceHome& home);

// Whether "Shared" stands at the destination when the person copies there: a soak's earlier rounds may
// have left its name free.
enum class NameAtTarget { Taken, MayBeFree };
// Starts the program and, as a person on its page would, copies the source's "Shared" into the
// destination's "Target" and says "YES" to replacing the "Shared" there. Returns when "YES" was pressed,
// or, the name free, once the copy began.
void startReplace(ProgramProcess& program, const Direction& direction, NameAtTarget name = NameAtTarget::Taken);

}  // namespace velt::testing
