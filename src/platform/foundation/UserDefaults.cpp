/*
 * Keeps the settings in a dictionary in memory, loaded once by the constructor, and writes the
 * whole property list again after a change. The typed getters go through objectForKey(), which
 * copies the value out under the mutex; the setters hold that mutex until save() has finished, so
 * writes reach the file one at a time. The dirty flag stays set when a save fails, which lets a
 * later change or synchronize() try again.
 */
#include "platform/foundation/UserDefaults.h"

#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace platform::foundation {

namespace {
std::shared_ptr<UserDefaults>& standardInstance() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* defaults = new std::shared_ptr<UserDefaults>();
    return *defaults;
}
}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
    load();
}

UserDefaults& UserDefaults::standardUserDefaults() {
    auto& defaults = standardInstance();
    // Created on first use unless setStandard() put one in place; after setStandard() with null,
    // the next call here creates a new one. The reference returned does not keep the object alive.
    if (!defaults) defaults = std::make_shared<UserDefaults>(AppHome::current().preferences() / kFileName);
    return *defaults;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    standardInstance() = std::move(defaults);
}

void UserDefaults::load() {
    std::error_code ec;
    // With no file yet, the defaults start empty and nothing is logged.
    if (!std::filesystem::exists(m_file, ec)) return;

    std::string problem;
    if (Result<std::string> contents = AtomicFile::read(m_file); !contents) {
        problem = contents.error().message;
    } else if (Result<Value> root = PropertyList::decode(contents.value()); !root) {
        problem = root.error().message;
    } else if (root.value().kind() != Value::Kind::Dictionary) {
        problem = "the top level is not a dictionary";
    } else {
        m_values = root.value().asDictionary();
        return;
    }

    // Keeping the bad file lets someone look at it later; starting empty keeps the program usable.
    std::filesystem::path aside = m_file;
    aside +=
        ".corrupt-" + DateFormatter("yyyyMMddHHmmss", TimeZone::utc()).stringFromDate(DateFormatter::now());
    // The rename sets or clears ec, so the log line below reports this step alone.
    std::filesystem::rename(m_file, aside, ec);
    log("User defaults at " + m_file.string() + " are unreadable (" + problem + "); " +
        (ec ? "could not move them aside: " + ec.message() : "moved aside to " + aside.filename().string()) +
        "; starting with empty defaults");
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(key);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    // A missing key is read as an empty Value, so the conversion decides the answer; the other
    // getters that use value_or() do the same.
    return objectForKey(key).value_or(Value()).asBool();
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asInteger();
}

double UserDefaults::floatForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asReal();
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asString();
}

std::optional<WallTime> UserDefaults::dateForKey(const std::string& key) const {
    std::optional<Value> value = objectForKey(key);
    // Unlike those getters, this one answers nullopt both for a missing key and for a value that
    // holds no date.
    if (!value || !value->asDate()) return std::nullopt;
    return *value->asDate();
}

Value::Data UserDefaults::dataForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asData();
}

Value::Array UserDefaults::arrayForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asArray();
}

Value::Dictionary UserDefaults::dictionaryForKey(const std::string& key) const {
    return objectForKey(key).value_or(Value()).asDictionary();
}

Status UserDefaults::setObject(Value value, const std::string& key) {
    // Storing nothing under a key is how the platform removed it.
    if (value.isNone()) return removeObjectForKey(key);
    // Locked only after the branch above: removeObjectForKey() takes the same mutex, which is not
    // recursive.
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
    // The new value stays in memory even when the save below fails.
    m_dirty = true;
    return save();
}

Status UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // Removing an absent key changes nothing, so no write is made.
    if (m_values.erase(key) == 0) return Status::success();
    m_dirty = true;
    return save();
}

Status UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    return m_dirty ? save() : Status::success();
}

// The caller must hold m_mutex, as this reads m_values and clears m_dirty without locking.
Status UserDefaults::save() {
    Result<std::string> document = PropertyList::encode(Value(m_values));
    Status status = document ? AtomicFile::write(m_file, document.value(), 0600) : Status(document.error());
    if (!status.ok()) {
        logError("Cannot save user defaults to " + m_file.string() + ": " + status.error().message);
        return status;
    }
    m_dirty = false;
    return status;
}

}  // namespace platform::foundation
