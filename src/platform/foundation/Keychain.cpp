#include "platform/foundation/Keychain.h"

#include <sys/stat.h>

#include <atomic>
#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PosixError.h"

namespace platform::foundation {

namespace {

std::shared_ptr<Keychain>& sharedInstance() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* keychain = new std::shared_ptr<Keychain>();
    return *keychain;
}

// Item names are free text ("VeltFiles: Google Drive"); as hexadecimal they can never hold a separator
// or a dot-dot, so no name reaches outside the folder.
std::string hex(const std::string& name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size() * 2);
    for (unsigned char c : name) {
        text.push_back(kDigits[c >> 4]);
        text.push_back(kDigits[c & 0x0F]);
    }
    return text;
}

std::atomic<std::uint64_t>& changes() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace

std::uint64_t Keychain::changeCount() { return changes().load(); }

Keychain::Keychain(std::filesystem::path folder) : m_folder(std::move(folder)) {}

Keychain& Keychain::shared() {
    auto& keychain = sharedInstance();
    if (!keychain) keychain = std::make_shared<Keychain>(AppHome::current().keychain());
    return *keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    sharedInstance() = std::move(keychain);
    ++changes();
}

std::filesystem::path Keychain::fileFor(const std::string& name) const {
    return m_folder / ("item-" + hex(name));
}

Status Keychain::setItem(const std::string& name, const std::string& data) {
    if (name.empty()) return Error{"Keychain", 1, "A keychain item needs a name"};
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec) return posixError(ec.value(), "Cannot create the keychain folder");
    if (::chmod(m_folder.c_str(), 0700) != 0) return posixError(errno, "Cannot protect the keychain folder");
    // The message names the item, never its contents. Counted once the file is written (or not): a
    // read made meanwhile is read again.
    const Status status = AtomicFile::write(fileFor(name), data, 0600);
    ++changes();
    if (!status) {
        return Error{"Keychain", status.error().code, "Cannot store keychain item \"" + name + "\""};
    }
    return Status::success();
}

std::optional<std::string> Keychain::item(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    Result<std::string> contents = AtomicFile::read(fileFor(name));
    if (!contents) return std::nullopt;
    return std::move(contents.value());
}

Status Keychain::removeItem(const std::string& name) {
    if (name.empty()) return Status::success();
    std::error_code ec;
    std::filesystem::remove(fileFor(name), ec);
    ++changes();
    if (ec) return posixError(ec.value(), "Cannot remove keychain item \"" + name + "\"");
    return Status::success();
}

}  // namespace platform::foundation
