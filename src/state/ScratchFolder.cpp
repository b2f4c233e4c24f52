#include "state/ScratchFolder.h"

#include <algorithm>

#include <atomic>
#include <set>
#include <vector>
#include <system_error>

#include <unistd.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;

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

}  // namespace

bool isScratchFolderName(const std::string& name) { return name == kTempFilesFolder || name == kTempFolder; }

fs::path ScratchFolder::root(Kind kind) {
    return platform::foundation::AppHome::current().documents() / (kind == Kind::TempFolder ? kTempFolder : kTempFilesFolder);
}

Result<std::shared_ptr<ScratchFolder>> ScratchFolder::create(Kind kind) {
    const fs::path path = root(kind) / freshName();
    std::error_code ec;
    fs::create_directories(path, ec);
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
    removeFolder(root(Kind::TempFilesFolder));
    removeFolder(root(Kind::TempFolder));
}

Result<fs::path> ScratchFolder::placeForPreview(const fs::path& file, const std::string& name) {
    const fs::path folder = root(Kind::TempFilesFolder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error{"ScratchFolder", error.value(), "no temporary folder: " + error.message()};
    auto target = platform::foundation::containedChild(folder, name);
    if (!target) return target.error();
    fs::rename(file, target.value(), error);
    if (error) return Error{"ScratchFolder", error.value(), "the download was not kept: " + error.message()};
    return target;
}
