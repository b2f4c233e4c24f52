/*
 * Records what is written for a tag as JSON lines in one file per tag, and turns those lines back
 * into a WrittenRecord. The device steps know only a path, so recordingLog() finds the tag by
 * comparing it with the tops that begin() put in a shared, mutex-guarded map; the cloud steps name
 * their tag themselves. Three kinds of line exist: device lines with a state or "making", "cloud"
 * lines with an answer, and "sending" lines for requests not yet answered. recorded() rebuilds
 * from the first two, while cutOff() reports the sends left without an answer.
 */
#include "state/WrittenLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PosixError.h"
#include "platform/foundation/UniqueFd.h"
#include "state/DeviceStateJson.h"
#include "state/FileAddressJson.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::DeviceItemState;
using platform::foundation::Status;

namespace {

fs::path logOf(const std::string& tag) {
    return platform::foundation::AppHome::current().replaceJournal() / (tag + ".written");
}

std::mutex& openMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each log being written: its tag and the top it records below.
std::map<std::string, fs::path>& openLogs() {
    // Held in memory only: after a restart no log is open until begin() is called, though the
    // files of earlier runs can still be read by tag. Callers hold openMutex() while they use the
    // map.
    static std::map<std::string, fs::path> logs;
    return logs;
}

// The log recording `at`, and `at` below its top ("" for the top itself); none when no log records it.
std::optional<std::pair<std::string, std::string>> recordingLog(const fs::path& at) {
    std::lock_guard lock(openMutex());
    const fs::path item = at.lexically_normal();
    for (const auto& [tag, top] : openLogs()) {
        const fs::path relative = item.lexically_relative(top);
        // For the top "/D/A", "/D/A/sub/b.txt" gives "sub/b.txt" and is recorded, while "/D/c.txt"
        // gives "../c.txt" and is passed over. Comparing the whole first component keeps an item
        // named "..x" from being taken for one outside.
        if (relative.empty() || *relative.begin() == "..") continue;
        return std::make_pair(tag, relative == "." ? std::string() : relative.generic_string());
    }
    return std::nullopt;
}

Status append(const std::string& tag, const json& line) {
    const fs::path file = logOf(tag);
    // A failure to make the folder is not checked here, because the open below then fails and
    // reports it.
    std::error_code made;
    fs::create_directories(file.parent_path(), made);
    platform::foundation::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return platform::foundation::posixError(errno, "The replace's record could not be written");
    const std::string text = line.dump() + "\n";
    // One write of a whole line: a stop keeps it whole or not at all.
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return platform::foundation::posixError(errno == 0 ? EIO : errno, "The replace's record could not be written");
    return Status::success();
}

}  // namespace

void WrittenLog::begin(const std::string& tag, const fs::path& top) {
    std::lock_guard lock(openMutex());
    // A second begin() for the same tag moves its top but leaves the lines already in its file.
    openLogs()[tag] = top.lexically_normal();
}

void WrittenLog::forget(const std::string& tag) {
    {
        // The tag leaves the map before its file goes, so that a later willPlace() or
        // willMakeFolder() finds no log and does not create the file anew. The lock covers the map
        // only.
        std::lock_guard lock(openMutex());
        openLogs().erase(tag);
    }
    std::error_code ignored;
    fs::remove(logOf(tag), ignored);
}

Status WrittenLog::willPlace(const fs::path& at, const DeviceItemState& state) {
    const auto log = recordingLog(at);
    // Outside every recorded top there is nothing to record, and success lets the write go ahead.
    if (!log) return Status::success();
    return append(log->first, {{"path", log->second}, {"state", device_state_json::toJson(state)}});
}

Status WrittenLog::willMakeFolder(const fs::path& at) {
    const auto log = recordingLog(at);
    if (!log) return Status::success();
    // This line carries no state, so until madeFolder() adds one, recorded() takes the path for a
    // folder still being made.
    return append(log->first, {{"path", log->second}, {"making", true}});
}

void WrittenLog::madeFolder(const fs::path& at) {
    const auto log = recordingLog(at);
    const auto state = DeviceItemState::of(at);
    // Unrecorded, it is still known as a folder being made: it goes only while empty.
    if (log && state) (void)append(log->first, {{"path", log->second}, {"state", device_state_json::toJson(*state)}});
}

Status WrittenLog::wroteInCloud(const std::string& tag, const std::string& path, bool isFolder, const std::string& id,
                                const std::string& version) {
    // Appended by tag alone, without a look at the open logs, so this needs no begin() in the same
    // run.
    return append(tag, {{"path", path}, {"cloud", {{"folder", isFolder}, {"id", id}, {"version", version}}}});
}

Status WrittenLog::willSendInCloud(const std::string& tag, const std::string& path, const std::optional<FileAddress>& from) {
    json line = {{"path", path}, {"sending", true}};
    if (from) line["from"] = file_address_json::toJson(*from);
    return append(tag, line);
}

std::map<std::string, std::optional<FileAddress>> WrittenLog::cutOff(const std::string& tag) {
    std::map<std::string, std::optional<FileAddress>> sending;
    std::ifstream file(logOf(tag));
    for (std::string text; std::getline(file, text);) {
        const json line = json::parse(text, nullptr, false);
        // Parsing without exceptions gives a discarded value for a broken line, which is no object
        // and so is skipped. A missing file yields no lines and an empty result.
        if (!line.is_object() || !line.contains("path") || !line["path"].is_string()) continue;
        const std::string path = line["path"].get<std::string>();
        // Any later line for the path that is not a send settles it. With "a" sent, "b" sent and
        // then "a" answered, only "b" is left; sending "a" again would put it back.
        if (!line.value("sending", false)) {
            sending.erase(path);
            continue;
        }
        sending[path] = file_address_json::fromJson(line.value("from", json()));
    }
    return sending;
}

WrittenRecord WrittenLog::recorded(const std::string& tag, const FileAddress& top) {
    // Each path in the order first recorded, with every state recorded for it.
    std::vector<std::pair<std::string, std::vector<DeviceItemState>>> written;
    WrittenRecord::Writing writing(top);
    std::ifstream file(logOf(tag));
    for (std::string text; std::getline(file, text);) {
        const json line = json::parse(text, nullptr, false);
        // A line a power cut left torn is the last one, and its item never came.
        if (!line.is_object() || !line.contains("path") || !line["path"].is_string()) continue;
        // A file on its way is no entry: only its answer tells what it made.
        if (line.value("sending", false)) continue;
        const std::string path = line["path"].get<std::string>();
        if (const auto cloud = line.find("cloud"); cloud != line.end() && cloud->is_object()) {
            writing.wroteInCloud(path, cloud->value("folder", false), cloud->value("id", std::string()),
                                 cloud->value("version", std::string()));
            continue;
        }
        // A linear search instead of a map keeps the order of first recording, which puts a folder
        // before what it holds.
        auto entry = std::find_if(written.begin(), written.end(), [&](const auto& item) { return item.first == path; });
        if (entry == written.end()) entry = written.insert(written.end(), {path, {}});
        if (const auto state = device_state_json::fromJson(line.value("state", json())))
            entry->second.push_back(*state);
    }
    for (const auto& [path, states] : written) {
        // A path that has only its "making" line has no state and may go only while empty. One
        // with several states gets an entry for each, so the item is known in whichever of them it
        // is found.
        if (states.empty()) writing.wasMakingFolder(path);
        for (const auto& state : states) writing.recordedOnDevice(path, state);
    }
    return writing.record();
}

std::optional<WrittenRecord> WrittenLog::recordedItem(const std::string& tag, const FileAddress& top, const std::string& id) {
    WrittenRecord all = recorded(tag, top);
    std::optional<WrittenRecord::Entry> latest;
    // The last match wins, since later lines hold newer versions. An empty identifier matches
    // nothing, so an answer without one cannot be picked by mistake.
    for (const auto& entry : all.entries())
        if (entry.path.empty() && !id.empty() && entry.id == id) latest = entry;
    if (!latest) return std::nullopt;
    // A folder with what was written below it; a file alone, in its latest version.
    if (latest->isFolder) return all;
    // Built afresh to hold a single entry: if the same file was recorded first with version "1"
    // and then with "2", only "2" remains.
    WrittenRecord::Writing writing(top);
    writing.wroteInCloud("", false, latest->id, latest->version);
    return writing.record();
}
