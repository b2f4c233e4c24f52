#include "cloud-emulator/DropboxStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "cloud-emulator/DropboxPaths.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using nlohmann::json;

namespace {

constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

bool isPlainItem(const fs::directory_entry& e) {
    std::error_code ec;
    const auto st = e.symlink_status(ec);
    return !ec && (fs::is_regular_file(st) || fs::is_directory(st));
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

}  // namespace

DropboxStore::DropboxStore(fs::path root, std::function<platform::foundation::WallTime()> now)
    : m_root(std::move(root)), m_files(m_root / "files"), m_now(std::move(now)) {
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

std::optional<fs::path> DropboxStore::locate(const std::vector<std::string>& components,
                                             std::vector<std::string>* display) {
    fs::path current = m_files;
    for (const auto& component : components) {
        const std::string key = dropbox_paths::lower(component);
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(current, ec))) return std::nullopt;
        std::optional<fs::path> match;
        for (const auto& e : fs::directory_iterator(current, ec)) {
            if (!isPlainItem(e)) continue;
            const std::string name = e.path().filename().string();
            if (dropbox_paths::lower(name) == key) {
                match = e.path();
                if (display) display->push_back(name);
                break;
            }
        }
        if (!match) return std::nullopt;
        current = *match;
    }
    return current;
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
    const Meta& meta = metaFor(e.pathLower, e.isFolder);
    e.id = meta.id;
    if (!e.isFolder) {
        e.rev = meta.rev;
        e.size = fs::file_size(disk, ec);
        e.clientModified = meta.clientModified;
        e.serverModified = meta.serverModified;
    }
    return e;
}

DropboxStore::Meta& DropboxStore::metaFor(const std::string& pathLower, bool isFolder) {
    auto it = m_meta.find(pathLower);
    if (it != m_meta.end() && it->second.rev.empty() == isFolder) return it->second;
    Meta meta;
    meta.id = newToken("id:");
    if (!isFolder) {
        meta.rev = newToken("");
        meta.serverModified = timestamp();
        meta.clientModified = meta.serverModified;
    }
    m_dirty = true;
    return m_meta[pathLower] = meta;
}

std::vector<DropboxEntry> DropboxStore::children(const DropboxEntry& folder) {
    std::vector<std::pair<std::string, std::string>> names;  // lowered, as on disk
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder.diskPath, ec)) {
        if (!isPlainItem(e)) continue;
        const std::string name = e.path().filename().string();
        names.emplace_back(dropbox_paths::lower(name), name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> base;
    if (const auto parts = dropbox_paths::split(folder.pathDisplay)) base = *parts;
    std::vector<DropboxEntry> out;
    for (const auto& [key, name] : names) {
        auto display = base;
        display.push_back(name);
        out.push_back(entryFor(folder.diskPath / name, display));
    }
    return out;
}

bool DropboxStore::hasFileAncestor(const std::vector<std::string>& components) {
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const auto found = locate({components.begin(), components.begin() + i + 1}, nullptr);
        if (!found) return false;
        std::error_code ec;
        if (!fs::is_directory(*found, ec)) return true;
    }
    return false;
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

Result<DropboxEntry> DropboxStore::storeFile(const std::vector<std::string>& components, const fs::path& source,
                                             const std::string& clientModified) {
    const auto display = displayFor(components);
    const fs::path target = diskFor(display);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::rename(source, target, ec);
    if (ec) return ioError("cannot store the file");
    const std::string key = dropbox_paths::lower(dropbox_paths::join(display));
    Meta& meta = m_meta[key];
    if (meta.id.empty() || meta.rev.empty()) meta.id = newToken("id:");
    meta.rev = newToken("");
    meta.serverModified = timestamp();
    meta.clientModified = clientModified.empty() ? meta.serverModified : clientModified;
    save();
    return entryFor(target, display);
}

Status DropboxStore::remove(const DropboxEntry& entry) {
    std::error_code ec;
    fs::remove_all(entry.diskPath, ec);
    if (ec) return ioError("cannot delete the item");
    dropBelow(entry.pathLower);
    save();
    return Status::success();
}

Result<DropboxEntry> DropboxStore::move(const DropboxEntry& entry, const std::vector<std::string>& to) {
    const auto display = displayFor(to);
    const fs::path target = diskFor(display);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::rename(entry.diskPath, target, ec);
    if (ec) return ioError("cannot move the item");
    rekey(entry.pathLower, dropbox_paths::lower(dropbox_paths::join(display)));
    save();
    return entryFor(target, display);
}

Result<DropboxEntry> DropboxStore::copy(const DropboxEntry& entry, const std::vector<std::string>& to) {
    const auto display = displayFor(to);
    const fs::path target = diskFor(display);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    dropBelow(dropbox_paths::lower(dropbox_paths::join(display)));
    fs::copy(entry.diskPath, target, fs::copy_options::recursive, ec);
    if (ec) return ioError("cannot copy the item");
    // Copies are new items: they get their own ids and revisions when first looked at.
    return entryFor(target, display);
}

void DropboxStore::rekey(const std::string& fromLower, const std::string& toLower) {
    std::map<std::string, Meta> moved;
    for (auto it = m_meta.begin(); it != m_meta.end();) {
        const std::string& key = it->first;
        if (key == fromLower || key.starts_with(fromLower + "/")) {
            moved[toLower + key.substr(fromLower.size())] = it->second;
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
            m_links.erase(it->second.id);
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
    std::random_device random;
    std::array<unsigned char, 12> bytes{};
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    char counter[17];
    std::snprintf(counter, sizeof counter, "%016llx", static_cast<unsigned long long>(++m_counter));
    return prefix + counter + hex(bytes.data(), bytes.size());
}

std::string DropboxStore::randomId(std::size_t length) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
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
    save();
}

std::string DropboxStore::timestamp() const {
    const std::time_t t = std::chrono::system_clock::to_time_t(m_now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

Error DropboxStore::ioError(const std::string& what) const {
    return Error{"DropboxEmulator", 500, what};
}

void DropboxStore::load() {
    std::ifstream in(m_root / "state" / "index.json");
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) return;
    if (doc.contains("counter") && doc["counter"].is_number_unsigned()) m_counter = doc["counter"].get<std::uint64_t>();
    if (doc.contains("items") && doc["items"].is_object()) {
        for (const auto& [key, value] : doc["items"].items()) {
            if (!value.is_object()) continue;
            Meta meta;
            meta.id = value.value("id", "");
            meta.rev = value.value("rev", "");
            meta.clientModified = value.value("client_modified", "");
            meta.serverModified = value.value("server_modified", "");
            if (!meta.id.empty()) m_meta[key] = meta;
        }
    }
    if (doc.contains("links") && doc["links"].is_object()) {
        for (const auto& [id, url] : doc["links"].items())
            if (url.is_string()) m_links[id] = url.get<std::string>();
    }
}

void DropboxStore::flush() {
    if (m_dirty) save();
}

void DropboxStore::save() {
    m_dirty = false;
    json items = json::object();
    for (const auto& [key, meta] : m_meta) {
        items[key] = {{"id", meta.id}, {"rev", meta.rev}, {"client_modified", meta.clientModified},
                      {"server_modified", meta.serverModified}};
    }
    const json doc = {{"counter", m_counter}, {"items", items}, {"links", m_links}};
    const fs::path target = m_root / "state" / "index.json";
    const fs::path temp = m_root / "state" / "index.json.tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(1, ' ', false, json::error_handler_t::replace);
    out.close();
    std::error_code ec;
    if (out) fs::rename(temp, target, ec);
    if (!out || ec) std::fprintf(stderr, "dropbox emulator: cannot write %s\n", target.c_str());
}

}  // namespace cloud_emulator
