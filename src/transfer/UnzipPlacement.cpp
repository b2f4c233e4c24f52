#include "transfer/UnzipPlacement.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/Log.h"
#include "state/DeviceFaultText.h"
#include "state/DeviceListingTime.h"
#include "state/KeptOldName.h"
#include "state/RemovalGate.h"

namespace unzip_placement {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;

namespace {

// How often a name found free and then taken before the item reached it is tried again.
constexpr int kTries = 3;

bool isStill(const fs::path& path, const DeviceItemState& state) {
    const auto now = DeviceItemState::of(path);
    return now && state.isSameItem(*now);
}

// The very item, whatever it holds now or was saved as.
bool isSameIdentity(const DeviceItemState& recorded, const DeviceItemState& now) {
    return recorded.kind == now.kind && recorded.device == now.device && recorded.inode == now.inode &&
           recorded.bornNanoseconds == now.bornNanoseconds;
}

// Whether one of the folders above `path` is among `folders`: a look per level, not per folder.
bool isInside(const std::string& path, const std::unordered_set<std::string>& folders) {
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1))
        if (folders.contains(path.substr(0, slash))) return true;
    return false;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

class Placing {
public:
    Placing(ReplaceRecord record, const std::atomic<bool>* cancel) : m_record(std::move(record)), m_folder(folderOf(m_record)), m_cancel(cancel) {
        for (std::size_t seen = 0; seen < m_record.unzipSeen.size(); ++seen) m_seenAt.emplace(m_record.unzipSeen[seen].path, seen);
        for (std::size_t item = 0; item < m_record.unzipWritten.size(); ++item) m_writtenAt.emplace(m_record.unzipWritten[item].path, item);
    }

    Outcome finish() {
        m_outcome.way = Way::Finish;
        // Folders placed whole, or gone from the scratch folder: nothing below them is left to place.
        std::unordered_set<std::string> done;
        for (const auto& item : m_record.unzipWritten) {
            if (isCancelled()) return cancelled();
            if (isInside(item.path, done)) continue;
            const bool isFolder = item.state.kind == DeviceItemState::Kind::Folder;
            if (isStill(placed(item.path), item.state) || !isStill(grown(item.path), item.state)) {
                if (isFolder) done.insert(item.path);
                continue;
            }
            const Placed result = isFolder ? placeFolder(item) : placeFile(item);
            if (result == Placed::Whole) done.insert(item.path);
            if (result == Placed::TurnBack) return turnBack();
        }
        if (isCancelled()) return cancelled();
        for (std::size_t seen = 0; seen < m_record.unzipSeen.size(); ++seen) {
            if (!removeSetAside(seen)) return m_outcome;
        }
        for (const auto& kept : m_record.unzipKept)
            if (isStill(keptAt(kept), kept.state)) m_outcome.kept.push_back(kept);
        std::sort(m_outcome.kept.begin(), m_outcome.kept.end(),
                  [](const UnzipKeptFile& a, const UnzipKeptFile& b) { return a.path < b.path; });
        return removeScratch();
    }

    Outcome takeBack() {
        m_outcome.way = Way::TakeBack;
        if (!takeAwayPlaced()) return m_outcome;
        // Those kept before: a put-back below may keep another beside its name, which stays where it is put.
        const std::vector<UnzipKeptFile> keptBefore = m_record.unzipKept;
        for (std::size_t seen = 0; seen < m_record.unzipSeen.size(); ++seen) {
            // The person's, as seen or changed since it stepped aside: it takes its name back either way.
            const auto aside = DeviceItemState::of(asideOf(seen));
            if (aside && !putBack(asideOf(seen), m_record.unzipSeen[seen].path, *aside)) return m_outcome;
        }
        for (const auto& kept : keptBefore) {
            if (isStill(keptAt(kept), kept.state) && !putBack(keptAt(kept), kept.path, kept.state)) return m_outcome;
        }
        std::sort(m_outcome.leftStanding.begin(), m_outcome.leftStanding.end());
        return removeScratch();
    }

private:
    enum class Placed { Whole, Merged, TurnBack };

    fs::path scratch() const { return m_folder / m_record.arrivingName(); }
    fs::path placed(const std::string& path) const { return m_folder / path; }
    fs::path grown(const std::string& path) const { return scratch() / path; }
    fs::path asideOf(std::size_t seen) const {
        return placed(m_record.unzipSeen[seen].path).parent_path() / m_record.asideNameOf(seen);
    }
    fs::path keptAt(const UnzipKeptFile& kept) const { return placed(kept.path).parent_path() / kept.keptAs; }
    std::optional<std::size_t> seenAt(const std::string& path) const {
        const auto seen = m_seenAt.find(path);
        return seen == m_seenAt.end() ? std::nullopt : std::optional<std::size_t>(seen->second);
    }

    // A folder missing takes its name with all it holds; one that stands is merged into.
    Placed placeFolder(const UnzipWrittenItem& item) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const auto standing = DeviceItemState::of(placed(item.path));
            if (standing && standing->kind == DeviceItemState::Kind::Folder) return Placed::Merged;
            if (standing) return inTheWay("an item " + quoted(item.path) + " that is no folder stands where the archive has a folder");
            const int error = platform::foundation::renameIntoFreeName(grown(item.path), placed(item.path));
            if (error == 0) {
                m_outcome.changedAnything = true;
                return Placed::Whole;
            }
            if (error != EEXIST && error != ENOTEMPTY) return refused(item.path, error);
        }
        return refused(item.path, EEXIST);
    }

    // The file seen steps aside; one changed or made since is kept under a name of its own.
    Placed placeFile(const UnzipWrittenItem& item) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const auto standing = DeviceItemState::of(placed(item.path));
            if (standing && standing->kind == DeviceItemState::Kind::Folder)
                return inTheWay("a folder " + quoted(item.path) + " stands where the archive has a file");
            if (standing) {
                const auto seen = seenAt(item.path);
                const int error = seen && m_record.unzipSeen[*seen].state.isSameItem(*standing)
                                      ? platform::foundation::renameIntoFreeName(placed(item.path), asideOf(*seen))
                                      : keepAside(placed(item.path), item.path, *standing);
                if (error == EEXIST || error == ENOTEMPTY) continue;
                if (error != 0) return refused(item.path, error);
                m_outcome.changedAnything = true;
            }
            const int error = platform::foundation::renameIntoFreeName(grown(item.path), placed(item.path));
            if (error == 0) {
                m_outcome.changedAnything = true;
                return Placed::Merged;
            }
            if (error != EEXIST && error != ENOTEMPTY) return refused(item.path, error);
        }
        return refused(item.path, EEXIST);
    }

    // The person's file at `from` takes the first free name of its own beside `path`, recorded before
    // it is renamed, so that a stop right after it still finds it there and tells where it went.
    int keepAside(const fs::path& from, const std::string& path, const DeviceItemState& state) {
        const std::string name = fs::path(path).filename().string();
        for (int number = 1;; ++number) {
            const std::string keptAs = keptOldName(name, false, number);
            if (from.filename() == keptAs) return 0;
            if (DeviceItemState::of(placed(path).parent_path() / keptAs)) continue;
            std::erase_if(m_record.unzipKept, [&](const UnzipKeptFile& kept) { return kept.path == path; });
            m_record.unzipKept.push_back({path, keptAs, state});
            if (auto recorded = ReplaceJournal::record(m_record); !recorded) {
                platform::foundation::log("unzip: a file kept could not be recorded: " + recorded.error().message);
                return EIO;
            }
            const int error = platform::foundation::renameIntoFreeName(from, keptAt(m_record.unzipKept.back()));
            if (error != EEXIST) return error;
        }
    }

    bool isCancelled() const { return m_cancel && m_cancel->load(); }

    Outcome cancelled() {
        m_outcome.cancelled = true;
        return turnBack();
    }

    Placed inTheWay(std::string why) {
        m_outcome.turnedBackBecause = std::move(why);
        return Placed::TurnBack;
    }

    Placed refused(const std::string& path, int error) {
        return inTheWay(quoted(path) + " could not take its name: " + deviceFaultClause(error));
    }

    Outcome turnBack() {
        m_record.step = ReplaceRecord::Step::Undoing;
        if (auto recorded = ReplaceJournal::record(m_record); !recorded) {
            platform::foundation::log("unzip: the take-back could not be recorded: " + recorded.error().message);
            // Told by its kind: the journal's own message names the program's files.
            const int code = recorded.error().systemCode;
            m_outcome.notes.push_back("the unzip could not be recorded as taken back: " + deviceFaultClause(code != 0 ? code : EIO));
            return m_outcome;
        }
        return takeBack();
    }

    // What the unzip wrote at `top`, rebuilt from its record: each item by its state read once the tree
    // stood whole, and `topItself` the item at `top`, when the unzip made it.
    platform::foundation::Result<WrittenRecord> writtenAt(const fs::path& top, const std::optional<DeviceItemState>& topItself) const {
        auto writing = WrittenRecord::Writing::onDevice(top);
        if (!writing.ok()) return writing.error();
        if (topItself) writing.value().recordedOnDevice("", *topItself);
        for (const auto& item : m_record.unzipWritten) writing.value().recordedOnDevice(item.path, item.state);
        return writing.value().record();
    }

    // Whether anything of the unzip's stands at `top` as it wrote it: then a removal there changes the folder.
    bool anyAsWritten(const fs::path& top) const {
        return std::any_of(m_record.unzipWritten.begin(), m_record.unzipWritten.end(),
                           [&](const UnzipWrittenItem& item) { return isStill(top / item.path, item.state); });
    }

    // The path below `top` a removal there names "<top's name>/<path>" (Documents has no name).
    static std::string belowTop(const WrittenRecord& record, const std::string& shown) {
        const std::string& name = record.top().name;
        return name.empty() ? shown : shown.size() > name.size() ? shown.substr(name.size() + 1) : std::string();
    }

    // What the unzip placed under the folder's names goes while it is as written; what stands there
    // that is not (saved into one of its folders since, a file of its saved over since) stays, and is
    // told. A folder that stood and was merged into is the person's: it is not the unzip's to tell.
    bool takeAwayPlaced() {
        const auto record = writtenAt(m_folder, std::nullopt);
        if (!record.ok()) return cannot("what was unzipped could not be taken away", record.error().code);
        if (anyAsWritten(m_folder)) m_outcome.changedAnything = true;
        const RemovalOutcome removal = RemovalGate::remove(record.value());
        for (const auto& left : removal.left) {
            const std::string path = belowTop(record.value(), left.path);
            if (left.why == RemovalOutcome::Why::NotWritten || (left.why == RemovalOutcome::Why::Changed && isWrittenItem(path)))
                m_outcome.leftStanding.push_back(path);
        }
        if (removal.failure) return cannot("what was unzipped could not be taken away", removal.failure->systemCode);
        return true;
    }

    // The very item the unzip wrote at `path`, whatever was saved over it since.
    bool isWrittenItem(const std::string& path) const {
        const auto now = DeviceItemState::of(placed(path));
        const auto written = m_writtenAt.find(path);
        return now && written != m_writtenAt.end() && isSameIdentity(m_record.unzipWritten[written->second].state, *now);
    }

    // The person's file set aside goes once the new one stands, while it is as seen: one changed under
    // its scratch name since is still theirs, and takes a name of its own beside the new one, which the
    // person hears.
    bool removeSetAside(std::size_t seen) {
        const UnzipSeenFile& file = m_record.unzipSeen[seen];
        const fs::path aside = asideOf(seen);
        const auto now = DeviceItemState::of(aside);
        if (!now) return true;
        auto writing = WrittenRecord::Writing::onDevice(aside);
        if (!writing.ok()) return cannot("the old " + quoted(file.path) + " could not be removed", writing.error().code);
        writing.value().recordedOnDevice("", file.state);
        const RemovalOutcome removal = RemovalGate::remove(writing.value().record());
        if (removal.failure) return cannot("the old " + quoted(file.path) + " could not be removed", removal.failure->systemCode);
        m_outcome.changedAnything = true;
        if (removal.removedAll()) return true;
        if (const int error = keepAside(aside, file.path, *now); error != 0)
            return cannot("the old " + quoted(file.path) + " could not be kept", error);
        return true;
    }

    bool isTold(const UnzipKeptFile& kept) const {
        return std::any_of(m_outcome.kept.begin(), m_outcome.kept.end(),
                           [&](const UnzipKeptFile& told) { return told.path == kept.path && told.keptAs == kept.keptAs; });
    }

    // A file of the person's takes its name back; one whose name another item took meanwhile keeps a
    // name of its own beside it.
    bool putBack(const fs::path& from, const std::string& path, const DeviceItemState& state) {
        int error = platform::foundation::renameIntoFreeName(from, placed(path));
        if (error == EEXIST || error == ENOTEMPTY) {
            error = keepAside(from, path, state);
            // Told once: a stop may have left it on its way to the name it is kept under now.
            for (const auto& kept : m_record.unzipKept)
                if (error == 0 && kept.path == path && kept.state == state && !isTold(kept)) m_outcome.kept.push_back(kept);
        }
        if (error == 0) {
            m_outcome.changedAnything = true;
            return true;
        }
        failed("the old " + quoted(path) + " could not be put back", error);
        return false;
    }

    // The scratch folder goes with what the unzip wrote into it, while as written: once its tree was
    // read, by that record; before, by what the unzip planned to write. Its name carries a tag this unzip
    // alone made up, so one stopped before its state was recorded is known by that name.
    Outcome removeScratch() {
        const auto made = m_record.arrivingDevice ? m_record.arrivingDevice : DeviceItemState::of(scratch());
        // Gone, or another folder under the scratch name, which is someone's, named so: theirs to see.
        if (!made || !isStill(scratch(), *made)) return settled();
        RemovalOutcome removal;
        if (m_record.unzipWritten.empty()) {
            ScratchPlan plan = m_record.unzipScratchPlan().value_or(ScratchPlan{});
            plan.folder = FileAddress{Storage::Device, m_record.folder, m_record.arrivingName()};
            plan.made = *made;
            removal = RemovalGate::remove(plan);
        } else {
            const auto record = writtenAt(scratch(), made);
            if (!record.ok()) return failed("what was unzipped could not be taken away", record.error().code);
            removal = RemovalGate::remove(record.value());
        }
        if (removal.failure) return failed("what was unzipped could not be taken away", removal.failure->systemCode);
        m_outcome.changedAnything = true;
        if (!removal.left.empty() && !bringOut(removal, *made)) return m_outcome;
        return settled();
    }

    // What another device or the person saved into the scratch folder is theirs: each item left at its
    // top comes out into the folder under a name free there, the scratch folder then goes (empty), and
    // everything left is told where it stands now.
    bool bringOut(const RemovalOutcome& removal, const DeviceItemState& made) {
        std::map<std::string, std::string> cameOutAs;
        std::error_code read;
        for (fs::directory_iterator it(scratch(), read), end; !read && it != end; it.increment(read)) {
            const std::string name = it->path().filename().string();
            const auto state = DeviceItemState::of(it->path());
            if (!state) continue;
            const bool isFolder = state->kind == DeviceItemState::Kind::Folder;
            for (int number = 0;; ++number) {
                const std::string as = number == 0 ? name : keptOldName(name, isFolder, number);
                const int error = platform::foundation::renameIntoFreeName(it->path(), m_folder / as);
                if (error == 0) {
                    cameOutAs[name] = as;
                    break;
                }
                if (error != EEXIST && error != ENOTEMPTY) return cannot("what was saved in the unzip's folder could not be kept", error);
            }
        }
        if (read) return cannot("what was saved in the unzip's folder could not be kept", read.value());
        auto writing = WrittenRecord::Writing::onDevice(scratch());
        if (writing.ok()) writing.value().recordedOnDevice("", made);
        const RemovalOutcome emptied = writing.ok() ? RemovalGate::remove(writing.value().record()) : RemovalOutcome{};
        if (emptied.failure) return cannot("what was unzipped could not be taken away", emptied.failure->systemCode);
        const std::string prefix = m_record.arrivingName() + "/";
        for (const auto& left : removal.left) {
            const std::string below = left.path.starts_with(prefix) ? left.path.substr(prefix.size()) : std::string();
            const std::string top = below.substr(0, below.find('/'));
            if (const auto as = cameOutAs.find(top); as != cameOutAs.end()) m_outcome.leftStanding.push_back(as->second + below.substr(top.size()));
        }
        std::sort(m_outcome.leftStanding.begin(), m_outcome.leftStanding.end());
        return true;
    }

    Outcome settled() {
        m_outcome.settled = true;
        ReplaceJournal::forget(m_record.tag);
        return m_outcome;
    }

    // The same, for a step that answers whether to go on: it does not.
    bool cannot(const std::string& what, int error) {
        failed(what, error);
        return false;
    }

    Outcome failed(const std::string& what, int error) {
        const std::string note = what + ": " + deviceFaultClause(error);
        platform::foundation::log("unzip settle: " + note);
        m_outcome.notes.push_back(note);
        return m_outcome;
    }

    ReplaceRecord m_record;
    fs::path m_folder;
    const std::atomic<bool>* m_cancel;
    // The record's seen files and written items by their paths, looked up once per item placed.
    std::unordered_map<std::string, std::size_t> m_seenAt;
    std::unordered_map<std::string, std::size_t> m_writtenAt;
    Outcome m_outcome;
};

}  // namespace

std::vector<UnzipItemInTheWay> itemsInTheWay(const fs::path& folder, const std::vector<std::string>& files,
                                             const std::vector<std::string>& folders, const std::vector<std::string>& ledOut) {
    using Kind = UnzipItemInTheWay::Kind;
    std::map<std::string, UnzipItemInTheWay> inTheWay;
    // `atALink`: a link where the file goes stands in its way too.
    const auto walk = [&](const std::string& whole, bool endsInFile, bool atALink) {
        std::string path;
        const fs::path relative(whole);
        for (auto part = relative.begin(); part != relative.end(); ++part) {
            if (part->empty()) continue;
            path += (path.empty() ? "" : "/") + part->string();
            const auto standing = DeviceItemState::of(folder / path);
            if (!standing) return;
            const bool isFolder = standing->kind == DeviceItemState::Kind::Folder;
            std::error_code read;
            const bool isLink = !isFolder && fs::is_symlink(fs::symlink_status(folder / path, read));
            const bool fileGoesHere = endsInFile && std::next(part) == relative.end();
            if (isFolder == fileGoesHere || (atALink && isLink)) {
                inTheWay.emplace(path, UnzipItemInTheWay{path, isFolder ? Kind::Folder : isLink ? Kind::Link : Kind::File, !fileGoesHere});
                return;
            }
        }
    };
    for (const auto& file : files) walk(file, true, false);
    for (const auto& made : folders) walk(made, false, false);
    for (const auto& led : ledOut) walk(led, true, true);
    std::vector<UnzipItemInTheWay> items;
    for (const auto& [path, item] : inTheWay) items.push_back(item);
    return items;
}

std::vector<UnzipSeenFile> seenFiles(const fs::path& folder, const std::vector<std::string>& files,
                                     const std::optional<std::map<std::string, DeviceItemState>>& listed,
                                     platform::foundation::WallTime listedAt) {
    std::vector<UnzipSeenFile> seen;
    for (const auto& file : files) {
        if (listed && file.find('/') == std::string::npos) {
            if (const auto row = listed->find(file); row != listed->end()) seen.push_back({file, row->second});
            continue;
        }
        const auto now = DeviceItemState::of(folder / file);
        if (now && now->kind != DeviceItemState::Kind::Folder && !changedSinceListing(folder / file, listedAt))
            seen.push_back({file, *now});
    }
    return seen;
}

fs::path folderOf(const ReplaceRecord& record) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    return record.folder.empty() ? documents : documents / record.folder;
}

Way wayAfterStop(const ReplaceRecord& record) {
    return record.step == ReplaceRecord::Step::Complete ? Way::Finish : Way::TakeBack;
}

Outcome settle(ReplaceRecord record, Way way, const std::atomic<bool>* cancel) {
    Placing placing(std::move(record), cancel);
    return way == Way::Finish ? placing.finish() : placing.takeBack();
}

}  // namespace unzip_placement
