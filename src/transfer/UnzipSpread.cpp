#include "transfer/UnzipSpread.h"

#include <cerrno>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/Log.h"
#include "state/DeviceFaultText.h"

namespace unzip_spread {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;

namespace {

bool isStill(const fs::path& path, const DeviceItemState& state) {
    const auto now = DeviceItemState::of(path);
    return now && state.isSameItem(*now);
}

bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

class Settling {
public:
    explicit Settling(ReplaceRecord record) : m_record(std::move(record)), m_folder(folderOf(m_record)) {}

    Outcome finish() {
        m_outcome.way = Way::Finish;
        for (const auto& item : m_record.spreadItems) {
            const fs::path placed = m_folder / item.name;
            // Put in place before a stop.
            if (isStill(placed, item.state)) continue;
            const fs::path grown = scratch() / item.name;
            // Taken out of the scratch folder by someone else: nothing of it is the unzip's to move.
            if (!isStill(grown, item.state)) continue;
            // Never over what has the name: a file or folder someone put there stays theirs. One the
            // folder refuses to take is not put in place later either: the whole unzip is taken back.
            if (const int error = platform::foundation::renameIntoFreeName(grown, placed); error != 0) {
                if (error == EEXIST || error == ENOTEMPTY) m_outcome.nameTaken = item.name;
                else m_outcome.refused = "\"" + item.name + "\" could not take its name: " + deviceFaultClause(error);
                m_record.step = ReplaceRecord::Step::Undoing;
                if (auto recorded = ReplaceJournal::record(m_record); !recorded) {
                    m_outcome.notes.push_back("the unzip could not be recorded as taken back: " + recorded.error().message);
                    return m_outcome;
                }
                return takeBack();
            }
            m_outcome.changedAnything = true;
        }
        return removeScratch();
    }

    Outcome takeBack() {
        m_outcome.way = Way::TakeBack;
        for (const auto& item : m_record.spreadItems) {
            const fs::path placed = m_folder / item.name;
            if (!isStill(placed, item.state)) continue;
            std::error_code removal;
            fs::remove_all(placed, removal);
            m_outcome.changedAnything = true;
            if (removal) return failed("\"" + item.name + "\" could not be taken away", removal.value());
        }
        return removeScratch();
    }

private:
    fs::path scratch() const { return m_folder / m_record.arrivingName(); }

    Outcome removeScratch() {
        // The scratch folder as made, or one stopped before its state was recorded: its name carries a
        // tag this unzip alone made up, so what bears it is what the unzip wrote.
        const bool ours = m_record.arrivingDevice ? isStill(scratch(), *m_record.arrivingDevice) : isThere(scratch());
        if (ours) {
            std::error_code removal;
            fs::remove_all(scratch(), removal);
            m_outcome.changedAnything = true;
            if (removal) return failed("what was unzipped could not be taken away", removal.value());
        }
        m_outcome.settled = true;
        ReplaceJournal::forget(m_record.tag);
        return m_outcome;
    }

    Outcome failed(const std::string& what, int error) {
        const std::string note = what + ": " + deviceFaultClause(error);
        platform::foundation::log("unzip settle: " + note);
        m_outcome.notes.push_back(note);
        return m_outcome;
    }

    ReplaceRecord m_record;
    fs::path m_folder;
    Outcome m_outcome;
};

}  // namespace

fs::path folderOf(const ReplaceRecord& record) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    return record.folder.empty() ? documents : documents / record.folder;
}

Way wayAfterStop(const ReplaceRecord& record) {
    return record.step == ReplaceRecord::Step::Complete ? Way::Finish : Way::TakeBack;
}

Outcome settle(ReplaceRecord record, Way way) {
    Settling settling(std::move(record));
    return way == Way::Finish ? settling.finish() : settling.takeBack();
}

}  // namespace unzip_spread
