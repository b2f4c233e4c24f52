#include "cloud-emulator/DropboxStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>
#include <tuple>
#include <utility>

#include "cloud-emulator/DropboxPaths.h"
#include "cloud-emulator/IndexLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/WholeFile.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using nlohmann::json;

namespace {

constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

std::int64_t nanosecondsOf(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}


bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `name` folds to `key`, the folded form of `wanted`. Two ASCII names fold alike exactly when
// they match without regard to ASCII case, which spares a folder's read the folding of every name.
bool sameFoldedName(std::string_view name, const std::string& wanted, const std::string& key) {
    if (isAscii(name) && isAscii(wanted)) {
        return name.size() == wanted.size() &&
               std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    }
    return dropbox_paths::lower(name) == key;
}

// Whether an entry of the open folder `dir` is an item of the account (a file or a folder, not a link
// or the like), and whether a folder: judged by the type the folder read reported, where the file
// system gives one, so a folder of many items is read without a stat for each.
std::optional<bool> plainItemIsFolder(int dir, const dirent& e) {
    if (e.d_type == DT_DIR) return true;
    if (e.d_type == DT_REG) return false;
    if (e.d_type != DT_UNKNOWN) return std::nullopt;
    struct stat info {};
    if (::fstatat(dir, e.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return true;
    if (S_ISREG(info.st_mode)) return false;
    return std::nullopt;
}

// The item of `folder` whose name folds as `component` does, as the disk spells it, and whether it is
// a folder. The folder is read with no path made for its entries: a lookup of a new name reads all of it.
std::optional<std::pair<std::string, bool>> findFolded(const fs::path& folder, const std::string& component) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = dir < 0 ? nullptr : ::fdopendir(dir);
    if (!stream) {
        if (dir >= 0) ::close(dir);
        return std::nullopt;
    }
    const std::string key = dropbox_paths::lower(component);
    std::optional<std::pair<std::string, bool>> found;
    while (const dirent* e = ::readdir(stream)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || !sameFoldedName(name, component, key)) continue;
        if (const auto isFolder = plainItemIsFolder(dir, *e)) {
            found.emplace(std::string(name), *isFolder);
            break;
        }
    }
    ::closedir(stream);
    return found;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

json metaJson(const std::string& id, const std::string& rev, const std::string& clientModified, const std::string& serverModified,
              const std::string& hash, const DiskFileState& hashed) {
    json m = {{"id", id}, {"rev", rev}, {"client_modified", clientModified}, {"server_modified", serverModified}};
    if (!hash.empty()) {
        m["content_hash"] = hash;
        m["hashed_size"] = hashed.size;
        m["hashed_modified"] = hashed.modifiedNanoseconds;
        m["hashed_inode"] = hashed.inode;
        m["hashed_changed"] = hashed.changedNanoseconds;
    }
    return m;
}

// A record kept before the inode and change time were: it reads as of another state, and the file is
// hashed once more, a new revision only if its bytes differ.
DiskFileState hashedStateFrom(const json& value) {
    return {value.value("hashed_size", std::uint64_t{0}), value.value("hashed_modified", std::int64_t{0}),
            value.value("hashed_inode", std::uint64_t{0}), value.value("hashed_changed", std::int64_t{0})};
}

}  // namespace

DropboxStore::DropboxStore(fs::path root, std::function<platform::foundation::WallTime()> now)
    : m_root(std::move(root)), m_files(m_root / "files"), m_now(std::move(now)), m_log(m_root / "state" / "index.log") {
    std::error_code ec;
    fs::create_directories(m_files, ec);
    fs::create_directories(tempFolder(), ec);
    fs::create_directories(sessionFolder(), ec);
    load();
}

DropboxEntry DropboxStore::root() const {
    DropboxEntry e;
    e.isFolder = true;
    e.diskPath = m_files;
    return e;
}

DropboxStore::Walk DropboxStore::walk(const std::vector<std::string>& components, std::size_t count,
                                     std::vector<std::string>* display) {
    Walk walk{m_files, 0, true};
    for (std::size_t i = 0; i < count && walk.isFolder; ++i) {
        const std::string& component = components[i];
        std::error_code ec;
        // The name as given is tried first: no two siblings differ only by case, so an item of exactly
        // that name is the one; only a name spelt otherwise needs the folder read.
        const fs::path exact = walk.disk / component;
        std::optional<fs::path> match;
        std::string matchedName;
        if (const auto st = fs::symlink_status(exact, ec); !ec && (fs::is_regular_file(st) || fs::is_directory(st))) {
            match = exact;
            matchedName = component;
            walk.isFolder = fs::is_directory(st);
        } else if (const auto found = findFolded(walk.disk, component)) {
            match = walk.disk / found->first;
            matchedName = found->first;
            walk.isFolder = found->second;
        }
        if (!match) break;
        if (display) display->push_back(matchedName);
        walk.disk = std::move(*match);
        walk.matched = i + 1;
    }
    return walk;
}

std::optional<fs::path> DropboxStore::locate(const std::vector<std::string>& components,
                                             std::vector<std::string>* display) {
    Walk found = walk(components, components.size(), display);
    if (found.matched != components.size()) return std::nullopt;
    return std::move(found.disk);
}

std::optional<DropboxEntry> DropboxStore::find(const std::vector<std::string>& components) {
    std::vector<std::string> display;
    const auto disk = locate(components, &display);
    if (!disk) return std::nullopt;
    return entryFor(*disk, display);
}

std::optional<DropboxEntry> DropboxStore::findById(const std::string& id) {
    for (const auto& [pathLower, meta] : m_meta) {
        if (meta.id != id) continue;
        if (const auto parts = dropbox_paths::split(pathLower)) return find(*parts);
    }
    return std::nullopt;
}

std::optional<DropboxEntry> DropboxStore::findByRev(const std::string& rev) {
    for (const auto& [pathLower, meta] : m_meta) {
        if (meta.rev != rev) continue;
        if (const auto parts = dropbox_paths::split(pathLower)) return find(*parts);
    }
    return std::nullopt;
}

DropboxEntry DropboxStore::entryFor(const fs::path& disk, const std::vector<std::string>& display) {
    DropboxEntry e;
    std::error_code ec;
    e.isFolder = fs::is_directory(disk, ec);
    e.diskPath = disk;
    e.name = display.empty() ? std::string() : display.back();
    e.pathDisplay = dropbox_paths::join(display);
    e.pathLower = dropbox_paths::lower(e.pathDisplay);
    if (display.empty()) return e;
    Meta& meta = metaFor(e.pathLower, e.isFolder, disk);
    e.id = meta.id;
    if (!e.isFolder) {
        struct stat info {};
        if (::stat(disk.c_str(), &info) == 0) {
            noticeChangeByHand(meta, e.pathLower, disk, info);
            e.size = static_cast<std::uint64_t>(info.st_size);
            if (!meta.hash.empty() && meta.hashed == DiskFileState::of(info)) e.contentHash = meta.hash;
        }
        e.rev = meta.rev;
        e.clientModified = meta.clientModified;
        e.serverModified = meta.serverModified;
    }
    return e;
}

DropboxStore::Meta* DropboxStore::knownMeta(const std::string& pathLower, bool isFolder) {
    const auto it = m_meta.find(pathLower);
    return it != m_meta.end() && it->second.rev.empty() == isFolder ? &it->second : nullptr;
}

DropboxStore::Meta& DropboxStore::metaFor(const std::string& pathLower, bool isFolder, const fs::path& disk) {
    if (Meta* known = knownMeta(pathLower, isFolder)) return *known;
    Meta meta;
    meta.id = newToken("id:");
    if (!isFolder) {
        meta.rev = newToken("");
        // A file laid in by hand was stored when it was written there, never later than now.
        std::error_code ec;
        const auto written = fs::last_write_time(disk, ec);
        const auto now = m_now();
        meta.serverModified = timestamp(ec ? now : std::min(now, std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                                                    std::chrono::file_clock::to_sys(written))));
        meta.clientModified = meta.serverModified;
    }
    touch(pathLower);
    return m_meta[pathLower] = meta;
}

DiskFileState DiskFileState::of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size), nanosecondsOf(info.st_mtim), static_cast<std::uint64_t>(info.st_ino),
            nanosecondsOf(info.st_ctim)};
}

namespace {

// One read of the folder, the kinds its entries tell, and one stat per file relative to the folder: a
// listing of thousands of items never looks up their whole paths.
std::vector<DropboxStore::FolderItem> readFolder(const fs::path& folder) {
    std::vector<DropboxStore::FolderItem> found;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = dir < 0 ? nullptr : ::fdopendir(dir);
    if (!stream) {
        if (dir >= 0) ::close(dir);
        return found;
    }
    while (const dirent* e = ::readdir(stream)) {
        DropboxStore::FolderItem child;
        child.name = e->d_name;
        if (child.name == "." || child.name == "..") continue;
        if (e->d_type == DT_DIR) {
            child.isFolder = true;
        } else if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) {
            if (::fstatat(dir, e->d_name, &child.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(child.info.st_mode) && !S_ISDIR(child.info.st_mode)) continue;
            child.isFolder = S_ISDIR(child.info.st_mode);
        } else {
            continue;  // links and the like are not items of the account
        }
        child.key = dropbox_paths::lower(child.name);
        found.push_back(std::move(child));
    }
    ::closedir(stream);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return std::tie(a.key, a.name) < std::tie(b.key, b.name); });
    return found;
}

// Enough to overlap the stats of a large tree; more only contend for the same cores.
constexpr std::size_t kTreeReadThreads = 4;

}  // namespace

DropboxStore::TreeRead DropboxStore::readTree(const fs::path& folder) {
    TreeRead read;
    // Level by level: the folders of one level are read side by side, and name the next level.
    std::vector<fs::path> level{folder};
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kTreeReadThreads);
    while (!level.empty()) {
        std::vector<std::vector<FolderItem>> found(level.size());
        std::atomic<std::size_t> next{0};
        const auto readSome = [&] {
            for (std::size_t at; (at = next++) < level.size();) found[at] = readFolder(level[at]);
        };
        std::vector<std::jthread> helpers;
        for (std::size_t each = 1; each < std::min(threads, level.size()); ++each) helpers.emplace_back(readSome);
        readSome();
        helpers.clear();
        std::vector<fs::path> deeper;
        for (std::size_t at = 0; at < level.size(); ++at) {
            for (const FolderItem& item : found[at])
                if (item.isFolder) deeper.push_back(level[at] / item.name);
            read.byDiskPath.emplace(level[at].string(), std::move(found[at]));
        }
        level = std::move(deeper);
    }
    return read;
}

std::vector<DropboxEntry> DropboxStore::children(const DropboxEntry& folder, TreeRead* read) {
    std::vector<FolderItem> found;
    const auto readAhead = read ? read->byDiskPath.find(folder.diskPath.string()) : decltype(read->byDiskPath.end()){};
    if (read && readAhead != read->byDiskPath.end()) {
        found = std::move(readAhead->second);
        read->byDiskPath.erase(readAhead);
    } else {
        found = readFolder(folder.diskPath);
    }
    std::vector<DropboxEntry> out;
    out.reserve(found.size());
    for (const FolderItem& child : found) {
        DropboxEntry e;
        e.isFolder = child.isFolder;
        e.name = child.name;
        // A file's path on disk is made only where it is read: a listing of thousands of files whose
        // records and hashes are kept needs none.
        const auto disk = [&folder, &child] { return folder.diskPath / child.name; };
        if (e.isFolder) e.diskPath = disk();
        e.pathDisplay = folder.pathDisplay + "/" + child.name;
        // An ASCII name folds alike on its own and within its path, after a separator nothing
        // composes with: the folder's folded path and the name's key make the whole, folded once.
        e.pathLower = isAscii(child.name) ? folder.pathLower + "/" + child.key : dropbox_paths::lower(e.pathDisplay);
        Meta* known = knownMeta(e.pathLower, e.isFolder);
        Meta& meta = known ? *known : metaFor(e.pathLower, e.isFolder, disk());
        e.id = meta.id;
        if (!e.isFolder) {
            // A file laid in or changed by hand is hashed once, not by every listing that shows it.
            noticeChangeByHand(meta, e.pathLower, disk(), child.info);
            e.rev = meta.rev;
            e.clientModified = meta.clientModified;
            e.serverModified = meta.serverModified;
            e.size = static_cast<std::uint64_t>(child.info.st_size);
            if (meta.hashed == DiskFileState::of(child.info)) e.contentHash = meta.hash;
            // Changed again since its stat: the listing's text hashes the bytes themselves.
            if (e.contentHash.empty()) e.diskPath = disk();
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool DropboxStore::hasFileAncestor(const std::vector<std::string>& components) {
    if (components.empty()) return false;
    // The walk stops at the first ancestor that is missing or a file.
    return !walk(components, components.size() - 1, nullptr).isFolder;
}

std::vector<std::string> DropboxStore::displayFor(const std::vector<std::string>& components) {
    std::vector<std::string> display;
    locate(components, &display);
    for (std::size_t i = display.size(); i < components.size(); ++i) display.push_back(components[i]);
    return display;
}

fs::path DropboxStore::diskFor(const std::vector<std::string>& display) const {
    fs::path disk = m_files;
    for (const auto& c : display) disk /= c;
    return disk;
}

Result<DropboxEntry> DropboxStore::createFolder(const std::vector<std::string>& components) {
    const auto display = displayFor(components);
    std::error_code ec;
    fs::create_directories(diskFor(display), ec);
    if (ec) return ioError("cannot create the folder");
    return entryFor(diskFor(display), display);
}

DropboxStore::Lookup DropboxStore::lookup(const std::vector<std::string>& components) {
    Lookup found;
    const Walk walked = walk(components, components.size(), &found.display);
    if (walked.matched == components.size()) found.entry = entryFor(walked.disk, found.display);
    for (std::size_t i = found.display.size(); i < components.size(); ++i) found.display.push_back(components[i]);
    return found;
}

Result<DropboxEntry> DropboxStore::storeFile(const std::vector<std::string>& components, const fs::path& source,
                                             const std::string& clientModified, const std::string& knownHash) {
    return storeFile(Lookup{std::nullopt, displayFor(components)}, source, clientModified, knownHash);
}

Result<DropboxEntry> DropboxStore::storeFile(const Lookup& where, const fs::path& source, const std::string& clientModified,
                                             const std::string& knownHash) {
    const auto& display = where.display;
    const fs::path target = diskFor(display);
    const std::string toDisplay = dropbox_paths::join(display);
    const std::string key = dropbox_paths::lower(toDisplay);
    // The service takes a new version whole: the log holds its id and revision before the bytes are
    // renamed into place, and a start after a kill between the two does the rename (finishLoggedStep()).
    flush();
    const auto previous = m_meta.find(key);
    const std::optional<Meta> before = previous == m_meta.end() ? std::nullopt : std::optional<Meta>(previous->second);
    Meta meta = before.value_or(Meta{});
    if (meta.id.empty() || meta.rev.empty()) meta.id = newToken("id:");
    meta.rev = newToken("");
    meta.serverModified = timestamp();
    meta.clientModified = clientModified.empty() ? meta.serverModified : clientModified;
    // Hashed once here rather than by every answer that describes the file; a rename keeps the size
    // and time the hash is told apart by.
    keepHash(meta, source, knownHash);
    // Its bytes are the ones the upload sent, in a file of the store's own that no person has open.
    meta.racy = false;
    if (!appendLine({{"counter", m_counter},
                     {"item", key},
                     {"meta", metaJson(meta.id, meta.rev, meta.clientModified, meta.serverModified, meta.hash, meta.hashed)},
                     {"bytes", source.lexically_relative(m_root).string()},
                     {"to", toDisplay}}))
        return ioError("cannot store the file");
    m_meta[key] = meta;
    if (!takeStep({DiskStep::Kind::Store, source, target})) {
        // What was there stays, with the record it had.
        if (before) m_meta[key] = *before;
        else m_meta.erase(key);
        touch(key);
        save();
        return ioError("cannot store the file");
    }
    if (m_log.outgrows(m_meta.size())) writeIndex();
    std::error_code ec;
    fs::create_directories(revisionsFolder(), ec);
    const fs::path kept = revisionsFolder() / meta.rev;
    fs::create_hard_link(target, kept, ec);
    const bool keptVersion = !ec;
    // The rename and the second name changed the file's change time, and nothing else of it: the bytes
    // hashed are the ones in place, and no listing takes them for a change by hand.
    if (struct stat info {}; ::stat(target.c_str(), &info) == 0 && info.st_ino == meta.hashed.inode)
        m_meta[key].hashed = DiskFileState::of(info);
    DropboxEntry stored = entryFor(target, display);
    if (keptVersion) {
        DropboxEntry version = stored;
        version.diskPath = kept;
        m_revisions[stored.rev] = std::move(version);
    }
    return stored;
}

std::optional<DropboxEntry> DropboxStore::findRevision(const std::string& rev) {
    if (auto current = findByRev(rev)) return current;
    const auto kept = m_revisions.find(rev);
    std::error_code ec;
    if (kept == m_revisions.end() || !fs::is_regular_file(kept->second.diskPath, ec)) return std::nullopt;
    return kept->second;
}

fs::path DropboxStore::bytesOf(const DropboxEntry& file) const {
    const auto kept = m_revisions.find(file.rev);
    if (kept == m_revisions.end() || kept->second.diskPath == file.diskPath) return file.diskPath;
    std::error_code ec;
    return fs::equivalent(kept->second.diskPath, file.diskPath, ec) && !ec ? kept->second.diskPath : file.diskPath;
}

Status DropboxStore::remove(const DropboxEntry& entry) {
    // A deletion takes the item and all it holds at once: the log holds it as one line before the disk
    // loses anything, and a start after a kill in between deletes what is left (finishLoggedStep()).
    flush();
    if (!appendLine({{"counter", m_counter}, {"remove", entry.pathDisplay}})) return ioError("cannot delete the item");
    dropBelow(entry.pathLower);
    m_touched.clear();
    m_touchedLinks.clear();
    if (!takeStep({DiskStep::Kind::Remove, entry.diskPath, {}})) return ioError("cannot delete the item");
    if (m_log.outgrows(m_meta.size())) writeIndex();
    return Status::success();
}

Result<DropboxEntry> DropboxStore::move(const DropboxEntry& entry, const std::vector<std::string>& to) {
    const auto display = displayFor(to);
    const fs::path target = diskFor(display);
    // The service moves an item whole with its id at once: the log takes the move before the disk
    // does, and a start after a kill between the two finishes the rename (see finishLoggedStep()).
    flush();
    const std::string toDisplay = dropbox_paths::join(display);
    if (!logMove(entry.pathDisplay, toDisplay)) return ioError("cannot move the item");
    if (!takeStep({DiskStep::Kind::Move, entry.diskPath, target})) {
        // The destination was free, so moving the ids back gives each item the one it had.
        logMove(toDisplay, entry.pathDisplay);
        return ioError("cannot move the item");
    }
    if (m_log.outgrows(m_meta.size())) writeIndex();
    return entryFor(target, display);
}

Result<DropboxEntry> DropboxStore::respell(const DropboxEntry& entry, const std::string& name) {
    auto display = dropbox_paths::split(entry.pathDisplay).value_or(std::vector<std::string>{});
    if (display.empty()) return ioError("cannot rename the root");
    display.back() = name;
    const fs::path target = diskFor(display);
    flush();
    const std::string toDisplay = dropbox_paths::join(display);
    // The key stays the same, so the ids stay with their items; only the disk's name changes.
    if (!logMove(entry.pathDisplay, toDisplay)) return ioError("cannot rename the item");
    if (!takeStep({DiskStep::Kind::Move, entry.diskPath, target})) return ioError("cannot rename the item");
    if (m_log.outgrows(m_meta.size())) writeIndex();
    return entryFor(target, display);
}

bool DropboxStore::logMove(const std::string& fromDisplay, const std::string& toDisplay) {
    // One line stands for every item the move rekeys, so a kill cannot log half of them.
    if (!appendLine({{"counter", m_counter}, {"move", fromDisplay}, {"to", toDisplay}})) return false;
    rekey(dropbox_paths::lower(fromDisplay), dropbox_paths::lower(toDisplay));
    m_touched.clear();
    m_touchedLinks.clear();
    return true;
}

bool DropboxStore::appendLine(const json& change) {
    const Status appended = m_log.append({change.dump(-1, ' ', false, json::error_handler_t::replace)});
    if (!appended) std::fprintf(stderr, "dropbox emulator: %s\n", appended.error().message.c_str());
    return appended.ok();
}

bool DropboxStore::takeStep(const DiskStep& step) {
    std::error_code ec;
    if (step.kind == DiskStep::Kind::Remove) {
        fs::remove_all(step.from, ec);
        return !ec;
    }
    fs::create_directories(step.to.parent_path(), ec);
    fs::rename(step.from, step.to, ec);
    return !ec;
}

void DropboxStore::finishLoggedStep() {
    const auto step = std::exchange(m_lastLoggedStep, std::nullopt);
    if (!step) return;
    // Only a step the disk has not taken yet: what it moves or deletes is still there, and a moved
    // item's destination still free (a stored file replaces the version before it).
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(step->from, ec))) return;
    if (step->kind == DiskStep::Kind::Move && fs::exists(fs::symlink_status(step->to, ec))) return;
    if (!takeStep(*step)) std::fprintf(stderr, "dropbox emulator: cannot finish the change to %s\n", step->from.c_str());
}

Result<DropboxEntry> DropboxStore::copy(const DropboxEntry& entry, const std::vector<std::string>& to) {
    const auto display = displayFor(to);
    const fs::path target = diskFor(display);
    // The copy is made whole under a scratch name and then renamed into place, so that a copy cut
    // off by a kill or an error never shows in the tree in part.
    const fs::path scratch = tempFolder() / ("copy-" + randomId(20));
    std::error_code ec;
    fs::copy(entry.diskPath, scratch, fs::copy_options::recursive, ec);
    if (!ec) fs::create_directories(target.parent_path(), ec);
    if (!ec) fs::rename(scratch, target, ec);
    if (ec) {
        fs::remove_all(scratch, ec);
        return ioError("cannot copy the item");
    }
    dropBelow(dropbox_paths::lower(dropbox_paths::join(display)));
    // Copies are new items: they get their own ids and revisions when first looked at.
    return entryFor(target, display);
}

void DropboxStore::rekey(const std::string& fromLower, const std::string& toLower) {
    std::map<std::string, Meta> moved;
    for (auto it = m_meta.begin(); it != m_meta.end();) {
        const std::string& key = it->first;
        if (key == fromLower || key.starts_with(fromLower + "/")) {
            const std::string movedKey = toLower + key.substr(fromLower.size());
            touch(key);
            touch(movedKey);
            moved[movedKey] = it->second;
            it = m_meta.erase(it);
        } else {
            ++it;
        }
    }
    dropBelow(toLower);
    m_meta.merge(moved);
}

void DropboxStore::dropBelow(const std::string& pathLower) {
    for (auto it = m_meta.begin(); it != m_meta.end();) {
        if (it->first == pathLower || it->first.starts_with(pathLower + "/")) {
            if (m_links.erase(it->second.id) > 0) touchLink(it->second.id);
            touch(it->first);
            it = m_meta.erase(it);
        } else {
            ++it;
        }
    }
}

std::string DropboxStore::contentHash(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string joined;
    // Sized to the file: most files are far smaller than a block, and a fresh 4 MiB buffer for each
    // answer would cost more than the hashing.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    std::vector<char> block(ec ? kHashBlock : static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, kHashBlock)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        EVP_Digest(block.data(), got, digest, &length, EVP_sha256(), nullptr);
        joined.append(reinterpret_cast<const char*>(digest), length);
    }
    EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

std::string DropboxStore::newToken(const std::string& prefix) {
    // One source per thread: setting one up costs more than the bytes drawn from it.
    thread_local std::random_device random;
    std::array<unsigned char, 12> bytes{};
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    char counter[17];
    std::snprintf(counter, sizeof counter, "%016llx", static_cast<unsigned long long>(++m_counter));
    return prefix + counter + hex(bytes.data(), bytes.size());
}

std::string DropboxStore::randomId(std::size_t length) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::random_device random;
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += kAlphabet[random() % 62];
    return out;
}

std::optional<std::string> DropboxStore::sharedLink(const std::string& id) const {
    const auto it = m_links.find(id);
    if (it == m_links.end()) return std::nullopt;
    return it->second;
}

void DropboxStore::setSharedLink(const std::string& id, const std::string& token) {
    m_links[id] = token;
    touchLink(id);
    save();
}

std::string DropboxStore::timestamp() const { return timestamp(m_now()); }

std::string DropboxStore::timestamp(platform::foundation::WallTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

Error DropboxStore::ioError(const std::string& what) const {
    return Error{"DropboxEmulator", 500, what};
}

void DropboxStore::keepHash(Meta& meta, const fs::path& disk, const std::string& knownHash) {
    // Files are stamped from the coarse clock: one changed at or after this reading carries a time no earlier.
    struct timespec started {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
    struct stat info {};
    if (::stat(disk.c_str(), &info) != 0) {
        meta.hash.clear();
        return;
    }
    meta.hash = knownHash.empty() ? contentHash(disk) : knownHash;
    meta.hashed = DiskFileState::of(info);
    meta.racy = meta.hashed.changedNanoseconds >= nanosecondsOf(started);
}

void DropboxStore::noticeChangeByHand(Meta& meta, const std::string& pathLower, const fs::path& disk, const struct stat& info) {
    if (!meta.hash.empty() && !meta.racy && meta.hashed == DiskFileState::of(info)) return;
    const std::string before = meta.hash;
    keepHash(meta, disk, {});
    touch(pathLower);
    if (before.empty() || meta.hash.empty() || meta.hash == before) return;
    // Written over in place, the version kept under the old revision shares the file and holds the new
    // bytes too: it is that version no more. One replaced by a rename keeps the old bytes, as the service does.
    if (const auto kept = m_revisions.find(meta.rev); kept != m_revisions.end()) {
        struct stat keptInfo {};
        if (::stat(kept->second.diskPath.c_str(), &keptInfo) == 0 && keptInfo.st_ino == info.st_ino && keptInfo.st_dev == info.st_dev) {
            std::error_code ec;
            fs::remove(kept->second.diskPath, ec);
            m_revisions.erase(kept);
        }
    }
    meta.rev = newToken("");
    // Stored when it was written there, never later than now, as a file laid in by hand.
    const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    meta.serverModified = timestamp(std::min(m_now(), written));
    meta.clientModified = meta.serverModified;
}

void DropboxStore::load() {
    const auto snapshot = platform::foundation::readWholeFileText(m_root / "state" / "index.json");
    const json doc = snapshot ? platform::foundation::parseJson(snapshot.value()) : json();
    if (doc.is_object()) {
        if (doc.contains("counter") && doc["counter"].is_number_unsigned()) m_counter = doc["counter"].get<std::uint64_t>();
        if (doc.contains("items") && doc["items"].is_object()) {
            for (const auto& [key, value] : doc["items"].items()) {
                if (!value.is_object()) continue;
                Meta meta;
                meta.id = value.value("id", "");
                meta.rev = value.value("rev", "");
                meta.clientModified = value.value("client_modified", "");
                meta.serverModified = value.value("server_modified", "");
                meta.hash = value.value("content_hash", "");
                meta.hashed = hashedStateFrom(value);
                if (!meta.id.empty()) m_meta[key] = meta;
            }
        }
        if (doc.contains("links") && doc["links"].is_object()) {
            for (const auto& [id, url] : doc["links"].items())
                if (url.is_string()) m_links[id] = url.get<std::string>();
        }
    }
    // The changes since the index was written, in order.
    m_log.replay([this](const std::string& line) { replay(line); });
    finishLoggedStep();
    // What the replay changed is what the log already holds.
    m_touched.clear();
    m_touchedLinks.clear();
}

void DropboxStore::replay(const std::string& line) {
    const json change = platform::foundation::parseJson(line);
    if (!change.is_object()) return;
    if (change.contains("counter") && change["counter"].is_number_unsigned())
        m_counter = std::max(m_counter, change["counter"].get<std::uint64_t>());
    m_lastLoggedStep.reset();
    const auto text = [&change](const char* field) {
        const auto value = change.find(field);
        return value != change.end() && value->is_string() ? dropbox_paths::split(value->get<std::string>()) : std::nullopt;
    };
    if (const auto from = text("move"), to = text("to"); from && to) {
        rekey(dropbox_paths::lower(change["move"].get<std::string>()), dropbox_paths::lower(change["to"].get<std::string>()));
        m_lastLoggedStep = DiskStep{DiskStep::Kind::Move, diskFor(*from), diskFor(*to)};
    }
    if (const auto removed = text("remove")) {
        dropBelow(dropbox_paths::lower(change["remove"].get<std::string>()));
        m_lastLoggedStep = DiskStep{DiskStep::Kind::Remove, diskFor(*removed), {}};
    }
    if (const auto to = text("to"); to && change.contains("bytes") && change["bytes"].is_string())
        m_lastLoggedStep = DiskStep{DiskStep::Kind::Store, m_root / change["bytes"].get<std::string>(), diskFor(*to)};
    if (change.contains("item") && change["item"].is_string()) {
        const std::string key = change["item"].get<std::string>();
        const auto value = change.find("meta");
        if (value == change.end() || !value->is_object()) {
            m_meta.erase(key);
            return;
        }
        Meta meta;
        meta.id = value->value("id", "");
        meta.rev = value->value("rev", "");
        meta.clientModified = value->value("client_modified", "");
        meta.serverModified = value->value("server_modified", "");
        meta.hash = value->value("content_hash", "");
        meta.hashed = hashedStateFrom(*value);
        if (!meta.id.empty()) m_meta[key] = meta;
    }
    if (change.contains("link") && change["link"].is_string()) {
        const std::string id = change["link"].get<std::string>();
        if (change.contains("token") && change["token"].is_string()) {
            m_links[id] = change["token"].get<std::string>();
        } else {
            m_links.erase(id);
        }
    }
}

void DropboxStore::flush() {
    if (!m_touched.empty() || !m_touchedLinks.empty()) save();
}

void DropboxStore::save() {
    std::vector<std::string> lines;
    for (const auto& key : m_touched) {
        json change = {{"counter", m_counter}, {"item", key}};
        if (const auto it = m_meta.find(key); it != m_meta.end()) {
            const Meta& meta = it->second;
            change["meta"] = metaJson(meta.id, meta.rev, meta.clientModified, meta.serverModified, meta.hash, meta.hashed);
        }
        lines.push_back(change.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    for (const auto& id : m_touchedLinks) {
        json change = {{"counter", m_counter}, {"link", id}};
        if (const auto it = m_links.find(id); it != m_links.end()) change["token"] = it->second;
        lines.push_back(change.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    m_touched.clear();
    m_touchedLinks.clear();
    if (Status appended = m_log.append(lines); !appended)
        std::fprintf(stderr, "dropbox emulator: %s\n", appended.error().message.c_str());
    else if (m_log.outgrows(m_meta.size()))
        writeIndex();
}

void DropboxStore::writeIndex() {
    m_touched.clear();
    m_touchedLinks.clear();
    json items = json::object();
    for (const auto& [key, meta] : m_meta) {
        items[key] = metaJson(meta.id, meta.rev, meta.clientModified, meta.serverModified, meta.hash, meta.hashed);
    }
    const json doc = {{"counter", m_counter}, {"items", items}, {"links", m_links}};
    const fs::path target = m_root / "state" / "index.json";
    const fs::path temp = m_root / "state" / "index.json.tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(1, ' ', false, json::error_handler_t::replace);
    out.close();
    std::error_code ec;
    if (out) fs::rename(temp, target, ec);
    if (!out || ec) {
        std::fprintf(stderr, "dropbox emulator: cannot write %s\n", target.c_str());
        return;
    }
    // The index now holds what the log held. Every change is in the log before a fold, so a kill
    // before the log goes replays changes that end with each item as the index has it.
    m_log.clear();
}

}  // namespace cloud_emulator
