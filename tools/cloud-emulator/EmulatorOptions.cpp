/*
 * Turns the emulator's command line into an options value and carries the service-related part of
 * it over to the running services. Parsing touches no service: it walks the arguments once, left
 * to right, and gives back either the filled options or an error for the first argument it cannot
 * take. Applying comes second and needs both service objects to exist already, since it calls
 * straight into them. The port, latency, root folder and help request are only recorded here, for
 * the caller to act on.
 */
#include "cloud-emulator/EmulatorOptions.h"

#include <cstdlib>
#include <optional>

#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/GraphService.h"

namespace cloud_emulator {

using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

Error wrongOption(const std::string& option, const std::string& why) {
    return Error{"EmulatorOptions", 2, option + ": " + why};
}

// `text` as a whole number from `lowest` to `highest`, or none.
std::optional<int> numberIn(const std::string& text, long lowest, long highest) {
    // strtol leaves `end` at the first character it did not read, so "80x" stops at the x and is
    // refused. Empty text leaves `end` on the terminator, just as a full read does, and so needs
    // its own test. A number too large for long comes back as the nearest limit of long, which the
    // range test refuses as long as the bounds lie inside it.
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < lowest || value > highest) return std::nullopt;
    // The cast loses nothing while callers pass bounds that fit an int.
    return static_cast<int>(value);
}

}  // namespace

std::string emulatorUsage() {
    // Nothing ties this text to the parser: an option, range or default changed there has to be
    // changed here by hand.
    return "usage: velt-cloud-emulator [OPTION]...\n"
           "  --port N    port on 127.0.0.1 (0, the default: any free port)\n"
           "  --root DIR  folder holding one subfolder per service (default: ./cloud-emulator-data)\n"
           "  --dropbox-redirect APPKEY=URI  registers URI as a return address of the Dropbox app\n"
           "              APPKEY, as its App Console does; that app's sign-ins then return only to\n"
           "              the addresses registered for it (without any: to any loopback address)\n"
           "  --onedrive-shared-folder NAME  another person's OneDrive shares a folder NAME with the\n"
           "              signed-in person; it shows in the root and is reached through its own drive\n"
           "  --onedrive-copy-done 303|202  the status of a finished copy's monitor: 303 to the item\n"
           "              (the default) or 202 with the item's id\n"
           "  --onedrive-forget-finished-uploads  a finished upload session's URL answers 404, as the\n"
           "              service may, instead of the stored item\n"
           "  --latency-ms N  every answer leaves N milliseconds after its request arrived, as over\n"
           "              a far network; requests in flight wait side by side (default: 0)\n"
           "  --help      prints this\n"
           "\n"
           "Faults: POST /_control/faults with the header X-Velt-Control-Token (printed at start) and a\n"
           "JSON body {\"action\": A, \"path\": P, \"count\": N, ...}: the next N requests (default 1) whose\n"
           "path contains P (with the query, names in order; empty: every request) meet action A:\n"
           "  fail     answer \"status\": S instead, with \"retryAfter\" (seconds or an HTTP date) and \"body\"\n"
           "  delay    answer \"seconds\": D late        hold     take the request up \"seconds\": D late\n"
           "  cut      send only \"keepBytes\": K bytes  drop     close without an answer\n"
           "  replace  serve it, answer \"status\": S and \"body\" instead\n"
           "  corrupt  flip the byte at \"atByte\": B    trickle  send \"bytesPerSecond\": R\n"
           "  release  let held or delayed answers matching P go now    clear  drop every rule\n";
}

// An option given twice keeps its last value, except --dropbox-redirect, whose pairs add up.
Result<EmulatorOptions> parseEmulatorOptions(const std::vector<std::string>& arguments) {
    EmulatorOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Bound before `i` moves on to the value, so an error names the option and not its value.
        const std::string& option = arguments[i];
        // Says only that another argument follows, not that it looks like a value: "--root --port"
        // takes "--port" as the folder.
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--help") {
            // Parsing goes on after this, so a wrong argument later in the line still ends in an
            // error.
            options.helpWanted = true;
        } else if (option == "--onedrive-forget-finished-uploads") {
            options.oneDriveForgetsFinishedUploads = true;
        } else if (!hasValue) {
            // Options without a value are matched above, so the last argument ends up here whether
            // it is unknown or, like a final "--port", lacks its value.
            return wrongOption(option, option.starts_with("--") ? "unknown, or its value is missing" : "not an option");
        } else if (option == "--port") {
            const auto value = numberIn(arguments[++i], 0, 65535);
            if (!value) return wrongOption(option, "a port runs from 0 to 65535");
            options.port = *value;
        } else if (option == "--latency-ms") {
            const auto value = numberIn(arguments[++i], 0, 60000);
            if (!value) return wrongOption(option, "a latency runs from 0 to 60000 milliseconds");
            options.latencyMs = *value;
        } else if (option == "--root") {
            options.root = arguments[++i];
        } else if (option == "--dropbox-redirect") {
            const std::string& value = arguments[++i];
            const auto equals = value.find('=');
            // The first '=' splits the pair, so the URI may hold more of them: "key=a=b" gives
            // "key" and "a=b". Either side being empty is refused.
            if (equals == 0 || equals == std::string::npos || equals + 1 == value.size())
                return wrongOption(option, "the value is APPKEY=URI");
            options.dropboxRedirects.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--onedrive-shared-folder") {
            options.oneDriveSharedFolder = arguments[++i];
            if (options.oneDriveSharedFolder->empty()) return wrongOption(option, "the folder needs a name");
        } else if (option == "--onedrive-copy-done") {
            const std::string& value = arguments[++i];
            if (value != "303" && value != "202") return wrongOption(option, "the status is 303 or 202");
            options.oneDriveCopyDoneStatus = std::atoi(value.c_str());
        } else {
            return wrongOption(option, "unknown");
        }
    }
    return options;
}

Status applyEmulatorOptions(const EmulatorOptions& options, const StandardServices& services) {
    for (const auto& [appKey, redirectUri] : options.dropboxRedirects)
        services.dropbox->registerRedirectUri(appKey, redirectUri);
    services.graph->setCopyDoneStatus(options.oneDriveCopyDoneStatus);
    services.graph->setForgetsFinishedUploadSessions(options.oneDriveForgetsFinishedUploads);
    // The drive is kept across runs: a folder shared on an earlier start is not shared again.
    if (options.oneDriveSharedFolder &&
        !services.graph->childId(services.graph->rootId(), *options.oneDriveSharedFolder)) {
        // A failure here leaves the settings made above in place.
        if (auto shared = services.graph->shareFolderFromAnotherDrive(*options.oneDriveSharedFolder); !shared)
            return shared.error();
    }
    return Status::success();
}

}  // namespace cloud_emulator
