#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/ItemRecordCall.h"
#include "support/BirthTimes.h"

namespace velt::testing {

// A file system that hands the inode a delete freed to the next item made, as ext4 does when a program
// saves by writing a new file and renaming it over the old one: the item made shows the freed number with
// its own birth time. Which item gets which number is the test's to say (the disk's own choice depends on
// whatever else runs on the machine), and no two items ever show one number: the number the item made had
// goes to whatever item the disk gives, or later gives, the freed one. Birth times shown or hidden as `birthTimes`
// says. One at a time; every record the program reads while it lives comes through it.
class InodesHandedOn {
public:
    explicit InodesHandedOn(BirthTimes birthTimes) {
        const std::lock_guard lock(state().mutex);
        state().shown.clear();
        state().hideBirths = birthTimes == BirthTimes::Hidden;
        m_standIn.emplace(&call);
    }

    // The inode the item at `path` shows now (a link is not followed); 0 when nothing is there.
    static std::uint64_t shownInode(const std::filesystem::path& path) {
        struct statx info {};
        return call(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &info) == 0 ? info.stx_ino : 0;
    }

    // A number no item has shown: the item made gets a fresh inode, whatever the disk gave it.
    static std::uint64_t unusedInode() {
        static std::uint64_t next = std::uint64_t{1} << 48;
        return ++next;
    }

    // The item at `made` shows `freed` from now on: the inode an item now gone showed, or an unused one.
    void handOn(std::uint64_t freed, const std::filesystem::path& made) {
        struct statx info {};
        if (::statx(AT_FDCWD, made.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &info) != 0) return;
        const std::lock_guard lock(state().mutex);
        auto& shown = state().shown;
        const std::uint64_t real = info.stx_ino;
        const std::uint64_t had = shownFor(real);
        // Whichever real inode shows `freed` now takes the number `made` had: the numbers shown stay a
        // one-to-one match of the real ones.
        std::uint64_t holder = freed;
        for (const auto& [each, number] : shown)
            if (number == freed) holder = each;
        shown[holder] = had;
        shown[real] = freed;
    }

private:
    struct State {
        std::mutex mutex;
        bool hideBirths = false;
        std::map<std::uint64_t, std::uint64_t> shown;  // real inode -> the one shown, where they differ
    };
    static State& state() {
        static State kept;
        return kept;
    }
    static std::uint64_t shownFor(std::uint64_t real) {
        const auto found = state().shown.find(real);
        return found == state().shown.end() ? real : found->second;
    }
    static int call(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
        const int answer = ::statx(folder, path, flags, mask, info);
        if (answer != 0) return answer;
        const std::lock_guard lock(state().mutex);
        info->stx_ino = shownFor(info->stx_ino);
        if (state().hideBirths) {
            info->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
            info->stx_btime = {};
        }
        return answer;
    }

    std::optional<platform::foundation::StatxStandIn> m_standIn;
};

}  // namespace velt::testing
