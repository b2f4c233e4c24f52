#include "state/ScratchFolder.h"

#include <algorithm>

#include <atomic>
#include <fstream>
#include <set>
#include <vector>
#include <system_error>

#include <unistd.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::DeviceItemState;

namespace {

constexpr const char* kTempFilesFolder = "TempFilesFolder";
constexpr const char* kTempFolder = "TempFolder";

std::set<fs::path>& ownedFolders() {
    static std::set<fs::path> owned;
    return owned;
}

std::vector<std::weak_ptr<const void>>& readers() {
    static std::vector<std::weak_ptr<const void>> kept;
    return kept;
}

std::string freshName() {
    static std::atomic<unsigned long> counter{0};
    return "op-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void removeFolder(const fs::path& root) {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) platform::foundation::log("Scratch sweep could not remove " + root.string() + ": " + ec.message());
}

const char* nameOf(ScratchFolder::Kind kind) { return kind == ScratchFolder::Kind::TempFolder ? kTempFolder : kTempFilesFolder; }

fs::path inDocuments(ScratchFolder::Kind kind) { return platform::foundation::AppHome::current().documents() / nameOf(kind); }

// Where the person's own item holds the name in Documents: the program's scratch then lies in its
// Library, which the person never sees.
fs::path inLibrary(ScratchFolder::Kind kind) { return platform::foundation::AppHome::current().library() / nameOf(kind); }

// The record of the folder the program made under the name in Documents: its identity as made, kept in
// the program's Library, so that the folder is known as the program's by what it is, never by its name.
fs::path recordOf(ScratchFolder::Kind kind) {
    return platform::foundation::AppHome::current().library() / "ScratchFolders" / nameOf(kind);
}

void record(ScratchFolder::Kind kind, const DeviceItemState& made) {
    std::error_code ec;
    fs::create_directories(recordOf(kind).parent_path(), ec);
    const std::string text = std::to_string(made.device) + " " + std::to_string(made.inode) + " " +
                             std::to_string(made.bornNanoseconds) + "\n";
    if (auto written = platform::foundation::AtomicFile::write(recordOf(kind), text); !written)
        platform::foundation::log("The scratch folder's record was not written: " + written.error().message);
}

void forget(ScratchFolder::Kind kind) {
    std::error_code ignored;
    fs::remove(recordOf(kind), ignored);
}

// Whether the item under the name in Documents is the folder the program made there.
bool isOwn(ScratchFolder::Kind kind) {
    const auto now = DeviceItemState::of(inDocuments(kind));
    if (!now || now->kind != DeviceItemState::Kind::Folder) return false;
    std::ifstream in(recordOf(kind));
    unsigned long long device = 0, inode = 0;
    long long born = 0;
    if (!(in >> device >> inode >> born)) return false;
    return now->device == static_cast<dev_t>(device) && now->inode == static_cast<ino_t>(inode) && now->bornNanoseconds == born;
}

// The scratch folder of `kind`, made when missing: under its name in Documents, recorded as the
// program's as it is made; in the Library while an item of the person's holds that name.
Result<fs::path> madeRoot(ScratchFolder::Kind kind) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    std::error_code ec;
    fs::create_directories(documents, ec);
    if (fs::create_directory(inDocuments(kind), ec)) {
        if (const auto made = DeviceItemState::of(inDocuments(kind))) record(kind, *made);
        return inDocuments(kind);
    }
    if (isOwn(kind)) return inDocuments(kind);
    fs::create_directories(inLibrary(kind), ec);
    if (ec) return Error{"ScratchFolder", ec.value(), "Cannot create the scratch folder: " + ec.message(), ec.value()};
    return inLibrary(kind);
}

}  // namespace

bool isScratchFolderName(const std::string& name) { return name == kTempFilesFolder || name == kTempFolder; }

bool ScratchFolder::isOwnRoot(const std::string& name) {
    if (name == kTempFilesFolder) return isOwn(Kind::TempFilesFolder);
    if (name == kTempFolder) return isOwn(Kind::TempFolder);
    return false;
}

fs::path ScratchFolder::root(Kind kind) {
    return DeviceItemState::of(inDocuments(kind)) && !isOwn(kind) ? inLibrary(kind) : inDocuments(kind);
}

Result<std::shared_ptr<ScratchFolder>> ScratchFolder::create(Kind kind) {
    auto made = madeRoot(kind);
    if (!made) return made.error();
    const fs::path path = made.value() / freshName();
    std::error_code ec;
    fs::create_directory(path, ec);
    // The person reads why by its errno: the message names the program's own path.
    if (ec) return Error{"ScratchFolder", ec.value(), "Cannot create the scratch folder " + path.string() + ": " + ec.message(), ec.value()};
    ownedFolders().insert(path);
    return std::shared_ptr<ScratchFolder>(new ScratchFolder(path));
}

ScratchFolder::~ScratchFolder() {
    ownedFolders().erase(m_path);
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (ec) platform::foundation::log("Scratch folder " + m_path.string() + " was not removed: " + ec.message());
}

Result<fs::path> ScratchFolder::child(const std::string& name) const {
    auto path = platform::foundation::containedChild(m_path, name);
    if (!path) return path.error();
    return path.value();
}

void ScratchFolder::removeChild(const fs::path& file) const {
    if (file.parent_path() != m_path) return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

std::string ScratchFolder::localCopyName(const std::string& title) {
    std::string name = title;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    return name;
}

void ScratchFolder::keepWhileAlive(std::weak_ptr<const void> reader) { readers().push_back(std::move(reader)); }

bool ScratchFolder::isBusy() {
    std::erase_if(readers(), [](const std::weak_ptr<const void>& reader) { return reader.expired(); });
    return !ownedFolders().empty() || !readers().empty();
}

void ScratchFolder::sweepUnowned() {
    if (isBusy()) return;
    for (const Kind kind : {Kind::TempFilesFolder, Kind::TempFolder}) {
        // Only the folder the program made under the name: an item of the person's named so stays.
        if (isOwn(kind)) {
            removeFolder(inDocuments(kind));
            forget(kind);
        }
        removeFolder(inLibrary(kind));
    }
}

Result<fs::path> ScratchFolder::placeForPreview(const fs::path& file, const std::string& name) {
    auto made = madeRoot(Kind::TempFilesFolder);
    if (!made) return Error{"ScratchFolder", made.error().code, "no temporary folder: " + made.error().message};
    const fs::path folder = made.value();
    std::error_code error;
    auto target = platform::foundation::containedChild(folder, name);
    if (!target) return target.error();
    fs::rename(file, target.value(), error);
    if (error) return Error{"ScratchFolder", error.value(), "the download was not kept: " + error.message()};
    return target;
}
