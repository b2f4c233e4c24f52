/*
 * Keeps one process-wide map from key to interface text behind a mutex and answers lookups from
 * it. A file is read, decoded and filtered without the lock, then put in place whole through
 * setTable, so a lookup meets either the old table or the new one, and a failed load leaves the
 * old one standing.
 */
#include "platform/foundation/LocalizedStrings.h"

#include <mutex>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"

namespace platform::foundation {

namespace {

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::string>& table() {
    static std::map<std::string, std::string> entries;
    return entries;
}

}  // namespace

std::string LocalizedStrings::lookup(const std::string& key) {
    std::lock_guard lock(tableMutex());
    auto found = table().find(key);
    // Handed back as a copy, since a reference into the table would dangle once setTable replaces
    // it.
    return found == table().end() ? key : found->second;
}

void LocalizedStrings::setTable(std::map<std::string, std::string> entries) {
    std::lock_guard lock(tableMutex());
    table() = std::move(entries);
}

Status LocalizedStrings::loadTable(const std::filesystem::path& file) {
    Result<std::string> contents = AtomicFile::read(file);
    if (!contents) return contents.error();
    Result<Value> root = PropertyList::decode(contents.value());
    if (!root) return root.error();
    if (root.value().kind() != Value::Kind::Dictionary) {
        return Error{"LocalizedStrings", 1, "The strings file " + file.string() + " is not a dictionary"};
    }
    std::map<std::string, std::string> entries;
    for (const auto& [key, text] : root.value().asDictionary()) {
        // An entry that is not a string is dropped, so looking it up gives back its key.
        if (text.kind() == Value::Kind::String) entries.emplace(key, text.asString());
    }
    setTable(std::move(entries));
    return Status::success();
}

}  // namespace platform::foundation
