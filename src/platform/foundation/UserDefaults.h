#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform::foundation {

// Small settings that outlive the process, kept as one property-list file. Every change is written
// through to disk at once, so nothing is lost when the process is killed; synchronize() is kept for
// the callers that ask for it and reports whether the file is current.
class UserDefaults {
public:
    static constexpr const char* kFileName = "VeltFiles.plist";

    // Loads `file`; a file that cannot be read or parsed is renamed aside (".corrupt-<time>") and
    // logged, and the defaults start empty.
    explicit UserDefaults(std::filesystem::path file);

    // Kept in the preferences folder of the current application home.
    static UserDefaults& standardUserDefaults();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    std::optional<Value> objectForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double floatForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    std::optional<WallTime> dateForKey(const std::string& key) const;
    Value::Data dataForKey(const std::string& key) const;
    Value::Array arrayForKey(const std::string& key) const;
    Value::Dictionary dictionaryForKey(const std::string& key) const;

    // Each write is saved before it returns; a failure to save is logged and returned.
    Status setObject(Value value, const std::string& key);
    Status setBool(bool value, const std::string& key) { return setObject(value, key); }
    Status setInteger(std::int64_t value, const std::string& key) { return setObject(value, key); }
    Status setFloat(double value, const std::string& key) { return setObject(value, key); }
    Status setString(std::string value, const std::string& key) { return setObject(std::move(value), key); }
    Status removeObjectForKey(const std::string& key);

    Status synchronize();

    const std::filesystem::path& file() const { return m_file; }

private:
    void load();
    Status save();

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    Value::Dictionary m_values;
    bool m_dirty = false;
};

}  // namespace platform::foundation
