/*
 * Keeps records as files named by tag plus a suffix: writing makes the folder when needed,
 * forgetting removes one file, and reading walks the folder and hands each record to the caller,
 * who judges whether it makes sense.
 */
#include "state/JournalFolder.h"

#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;
using platform::foundation::AtomicFile;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr const char* kRecordSuffix = ".json";

}  // namespace

namespace journal_folder {

Status write(const fs::path& folder, const std::string& tag, const nlohmann::json& data, const std::string& domain,
             const std::string& failed) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{domain, ec.value(), failed + ": " + ec.message()};
    // Mode 0600 lets only the owning user read or write the record.
    return AtomicFile::write(folder / (tag + kRecordSuffix), data.dump(), 0600);
}

void forget(const fs::path& folder, const std::string& tag) {
    std::error_code ignored;
    // A record already gone is no error, so forgetting twice is harmless.
    fs::remove(folder / (tag + kRecordSuffix), ignored);
}

void read(const fs::path& folder, const std::function<bool(const std::string& tag, const nlohmann::json& data)>& take) {
    std::error_code ec;
    // A folder that does not exist yet sets ec, and the loop ends with no records.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.ends_with(kRecordSuffix)) continue;
        const auto text = AtomicFile::read(it->path());
        const std::string tag = file.substr(0, file.size() - std::string_view(kRecordSuffix).size());
        // When the text can't be read, `take` is not called at all.
        if (!text.ok() || !take(tag, platform::foundation::parseJson(text.value())))
            platform::foundation::log("Record " + it->path().string() + " is unreadable; it is left as it is");
    }
}

}  // namespace journal_folder
