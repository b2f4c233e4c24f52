/*
 * Builds the settings in layers, a later one replacing an earlier one: the struct's defaults, the
 * file's base URL, the file's own keys, then the environment. load() returns a finished value or
 * an Error and installs nothing; setCurrent() installs, and current() refers to what is installed.
 * Because pointAt() rewrites all ten addresses at once, its place in that order decides which
 * addresses win.
 */
#include "platform/net/CloudSettings.h"

#include <cstdlib>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/WholeFile.h"

namespace platform::net {

namespace {

std::shared_ptr<CloudSettings>& currentSettings() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* settings = new std::shared_ptr<CloudSettings>(std::make_shared<CloudSettings>());
    return *settings;
}

// Leaves the target as it was when the key is absent or its value is not a string, so the earlier
// layer's value stays.
void readString(const nlohmann::json& object, const char* key, std::string& into) {
    if (object.is_object() && object.contains(key) && object[key].is_string()) into = object[key].get<std::string>();
}

// Takes a long long so that the range is checked before the value is narrowed to int: 4295014911
// would otherwise turn into 47615 where int has 32 bits.
bool isPort(long long value) { return value >= 1 && value <= 65535; }

// Removes every trailing slash, since the paths appended later begin with one: "x//" becomes "x".
std::string withoutTrailingSlash(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

foundation::Result<CloudSettings> CloudSettings::load(const std::filesystem::path& file, Environment environment) {
    if (!environment) {
        environment = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            // An empty process variable counts as unset and cannot blank out a key from the file.
            // An Environment passed in by the caller is not filtered like this: an empty string
            // from it replaces the value.
            if (value == nullptr || *value == '\0') return std::nullopt;
            return std::string(value);
        };
    }
    CloudSettings settings;
    // When reading gives no text, the whole file layer is skipped and the environment is applied
    // to the defaults.
    if (const auto text = foundation::readWholeFileText(file); text) {
        const auto json = foundation::parseJson(text.value());
        if (!json.is_object()) {
            return foundation::Error{"CloudSettings", 1, "The cloud settings file " + file.string() + " is not a JSON object."};
        }
        std::string baseUrl;
        readString(json, "baseUrl", baseUrl);
        // Applied before the sections are read, so that an address given there still wins: a base
        // URL together with an "apiBase" under "dropbox" moves everything to the base except
        // Dropbox's API calls.
        if (!baseUrl.empty()) settings.pointAt(baseUrl);
        if (json.contains("pagePort")) {
            const auto& port = json["pagePort"];
            // Stricter than the string keys, whose wrong types are ignored: a port written as
            // "8080" in quotes or as 8080.0 ends the load with an Error.
            if (!port.is_number_integer() || !isPort(port.get<long long>()))
                return foundation::Error{"CloudSettings", 1, "\"pagePort\" in " + file.string() + " must be a port (1-65535)."};
            settings.pagePort = port.get<int>();
        }
        // A section that is missing or is not an object reads as an empty one, so the reads below
        // change nothing for it.
        const auto section = [&json](const char* name) {
            return json.contains(name) && json[name].is_object() ? json[name] : nlohmann::json::object();
        };
        const auto dropbox = section("dropbox");
        readString(dropbox, "appKey", settings.dropboxAppKey);
        readString(dropbox, "apiBase", settings.dropboxApiBase);
        readString(dropbox, "contentBase", settings.dropboxContentBase);
        readString(dropbox, "authorizeUrl", settings.dropboxAuthorizeUrl);
        readString(dropbox, "tokenUrl", settings.dropboxTokenUrl);
        const auto live = section("live");
        readString(live, "clientId", settings.liveClientId);
        readString(live, "apiBase", settings.graphApiBase);
        readString(live, "authorizeUrl", settings.liveAuthorizeUrl);
        readString(live, "tokenUrl", settings.liveTokenUrl);
        const auto gdrive = section("gdrive");
        readString(gdrive, "clientId", settings.googleClientId);
        readString(gdrive, "clientSecret", settings.googleClientSecret);
        readString(gdrive, "apiBase", settings.driveApiBase);
        readString(gdrive, "authorizeUrl", settings.googleAuthorizeUrl);
        readString(gdrive, "tokenUrl", settings.googleTokenUrl);
    }
    const auto override = [&environment](const char* name, std::string& into) {
        if (auto value = environment(name)) into = *value;
    };
    override("VELT_DROPBOX_APP_KEY", settings.dropboxAppKey);
    override("VELT_LIVE_CLIENT_ID", settings.liveClientId);
    override("VELT_GOOGLE_CLIENT_ID", settings.googleClientId);
    override("VELT_GOOGLE_CLIENT_SECRET", settings.googleClientSecret);
    // Comes after the file's sections, so unlike the file's base URL it also replaces addresses
    // given there. Keys and secrets are left alone.
    if (auto base = environment("VELT_CLOUD_BASE_URL")) settings.pointAt(*base);
    if (auto port = environment("VELT_PAGE_PORT")) {
        char* end = nullptr;
        const long long value = std::strtoll(port->c_str(), &end, 10);
        // strtoll stops at the first character it cannot use, so "80x" leaves end at the x and is
        // refused. Text without digits gives 0 and a number too large gives the largest long long;
        // isPort() turns down both.
        if (*end != '\0' || !isPort(value))
            return foundation::Error{"CloudSettings", 1, "VELT_PAGE_PORT must be a port (1-65535)."};
        settings.pagePort = static_cast<int>(value);
    }
    return settings;
}

foundation::Result<CloudSettings> CloudSettings::loadDefault() {
    return load(foundation::AppHome::current().preferences() / "clouds.json");
}

// The reference does not keep the settings alive, so take it afresh after setCurrent() rather than
// holding on to it.
CloudSettings& CloudSettings::current() { return *currentSettings(); }

// Clearing the settings (tests do between cases) falls back to the empty defaults, never to nothing.
void CloudSettings::setCurrent(std::shared_ptr<CloudSettings> settings) {
    currentSettings() = settings ? std::move(settings) : std::make_shared<CloudSettings>();
}

// Overwrites the addresses whatever they held before and leaves the keys and the page port alone.
// With "B/" as the base, driveApiBase becomes "B/gdrive".
void CloudSettings::pointAt(const std::string& baseUrl) {
    const std::string base = withoutTrailingSlash(baseUrl);
    dropboxApiBase = base + "/dropbox/api";
    dropboxContentBase = base + "/dropbox/content";
    dropboxAuthorizeUrl = base + "/dropbox/www/oauth2/authorize";
    dropboxTokenUrl = base + "/dropbox/api/oauth2/token";
    graphApiBase = base + "/graph/v1.0";
    liveAuthorizeUrl = base + "/graph/login/consumers/oauth2/v2.0/authorize";
    liveTokenUrl = base + "/graph/login/consumers/oauth2/v2.0/token";
    driveApiBase = base + "/gdrive";
    googleAuthorizeUrl = base + "/gdrive/o/oauth2/v2/auth";
    googleTokenUrl = base + "/gdrive/oauth2/token";
}

std::optional<std::string> CloudSettings::missingSettingMessage(CloudService service) const {
    const auto missing = [](const char* what, const char* variable, const char* section, const char* key) {
        return std::string("Linking needs the ") + what + ": set " + variable + " or \"" + key + "\" under \"" +
               section + "\" in Library/Preferences/clouds.json of the application home.";
    };
    switch (service) {
        case CloudService::Dropbox:
            if (dropboxAppKey.empty()) return missing("Dropbox app key", "VELT_DROPBOX_APP_KEY", "dropbox", "appKey");
            return std::nullopt;
        case CloudService::Live:
            if (liveClientId.empty()) return missing("OneDrive client id", "VELT_LIVE_CLIENT_ID", "live", "clientId");
            return std::nullopt;
        case CloudService::GoogleDrive:
            // Google Drive needs both values, and the id is checked first: with both missing the
            // message names the id, and the secret is reported only once the id is set.
            if (googleClientId.empty()) {
                return missing("Google Drive client id", "VELT_GOOGLE_CLIENT_ID", "gdrive", "clientId");
            }
            if (googleClientSecret.empty()) {
                return missing("Google Drive client secret", "VELT_GOOGLE_CLIENT_SECRET", "gdrive", "clientSecret");
            }
            return std::nullopt;
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return std::nullopt;
}

}  // namespace platform::net
