#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "StorageWorld.h"
#include "actions/FailureCause.h"
#include "actions/StorageRequests.h"
#include "support/FailingDeviceCalls.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

using platform::foundation::DeviceCall;
using platform::foundation::Error;

// The requests a screen makes of a storage, each failing as it may there.
enum class Request { List, CreateFolder, Delete, Rename, Download, Upload };

std::string requestName(Request request) {
    switch (request) {
        case Request::List: return "list";
        case Request::CreateFolder: return "create a folder";
        case Request::Delete: return "delete";
        case Request::Rename: return "rename";
        case Request::Download: return "download";
        case Request::Upload: return "upload";
    }
    return {};
}

// The words the screens put a failure's cause after: "<subject> could not be <notDone>: <cause>."
std::string notDoneOf(Request request) {
    switch (request) {
        case Request::List: return "read";
        case Request::CreateFolder: return "made";
        case Request::Delete: return "deleted";
        case Request::Rename: return "renamed";
        case Request::Download: return "copied";
        case Request::Upload: return "copied";
    }
    return {};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The clauses of a text (between line breaks, colons and full stops ending a sentence), as a person
// reads them: case and quotes aside.
std::vector<std::string> clausesOf(const std::string& text) {
    std::vector<std::string> clauses;
    std::string clause;
    const auto keep = [&] {
        while (!clause.empty() && clause.back() == ' ') clause.pop_back();
        if (!clause.empty()) clauses.push_back(std::exchange(clause, {}));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool stop = c == '.' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n');
        if (c == '\n' || c == ':' || stop) {
            keep();
        } else if (c != '"' && !(c == ' ' && clause.empty())) {
            clause += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    keep();
    return clauses;
}

// The names in quotes of a text.
std::vector<std::string> quotedIn(const std::string& text) {
    std::vector<std::string> names;
    for (auto open = text.find('"'); open != std::string::npos;) {
        const auto close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('"', close + 1);
    }
    return names;
}

// What a person must never read twice or at all in a failure's text: the same clause, the item named
// twice or with its name's case changed, one thing said not done twice ("could not be read: ... could not be read"), a path in place of
// a name, a scratch name, this device's paths.
void expectReadable(const std::string& text, const std::string& name, const std::string& home) {
    SCOPED_TRACE(text);
    const auto clauses = clausesOf(text);
    for (const auto& clause : clauses)
        EXPECT_EQ(std::count(clauses.begin(), clauses.end(), clause), 1) << "a clause told twice: " << clause;
    EXPECT_LE(occurrences(text, name), 1u) << "the item named twice";
    EXPECT_EQ(occurrences(lowered(text), lowered(name)), occurrences(text, name)) << "the item's name changed";
    for (const char* notDone : {"could not be ", "can't be "}) {
        for (auto at = text.find(notDone); at != std::string::npos; at = text.find(notDone, at + 1)) {
            const auto end = text.find_first_of(" :.", at + std::string(notDone).size());
            const std::string said = text.substr(at, end - at);
            EXPECT_EQ(occurrences(text, said), 1u) << "said twice: " << said;
        }
    }
    for (const auto& quoted : quotedIn(text)) EXPECT_EQ(quoted.find('/'), std::string::npos) << "a path: " << quoted;
    for (const char* scratch : {".arriving-", ".replacing-", ".sync deleting ", ".velt-zip-", "TempFilesFolder", "TempFolder"})
        EXPECT_EQ(text.find(scratch), std::string::npos) << "a scratch name";
    EXPECT_EQ(text.find(home), std::string::npos) << "the home's path";
    EXPECT_EQ(text.find("/Documents"), std::string::npos) << "a path of this device";
}

class FailureTextsTableTest : public StorageWorld {};

// Every request to every storage that fails is told by the screens' sentence ("The folder "Gone" could
// not be read: ...", or a refusal's own sentence) and by their words with the cause on a line after
// them: each once, in the person's terms. Device faults come through the seam that fails a call with its errno, or from what
// another device did after the listing; a cloud's from its service answering 500 to every request.
TEST_F(FailureTextsTableTest, EachFailureIsToldOnceWithoutPathsOrScratchNames) {
    linkAll();
    const std::string home = env.home().root().string();
    const Storage storages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};
    const Request requests[] = {Request::List, Request::CreateFolder, Request::Delete, Request::Rename, Request::Download,
                                Request::Upload};
    int index = 0;
    for (const Storage storage : storages) {
        for (const Request request : requests) {
            const std::string tag = std::to_string(++index);
            SCOPED_TRACE(std::string(storageTitle(storage)) + ": " + requestName(request));
            auto asked = StorageRequests::create();
            const FolderAddress root = rootOf(storage);
            useNames("item" + tag + ".txt", "Inbox");
            const FileAddress file = placeSource(storage, "the item's bytes");
            const std::string folderName = "Gone" + tag;
            std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
            asked->createFolder(root, folderName, [&](auto result) { made = result; });
            env.runUntilIdle();
            ASSERT_TRUE(made && made->ok());
            const FolderAddress folder = StorageRequests::placeOf(listedNow(root, folderName));
            const ListedItem listedFile = listedNow(root, file.name);
            const auto upload = env.home().root() / ("upload" + tag);
            std::ofstream(upload) << "bytes to send";

            std::optional<FailingDeviceCalls> device;
            if (storage == Storage::Device) {
                switch (request) {
                    case Request::List: std::filesystem::remove_all(documents() / folderName); break;
                    case Request::CreateFolder: device.emplace(DeviceCall::MakeFolder, ENOSPC); break;
                    case Request::Delete:
                    case Request::Rename: OtherDevice(env).make(listedFile, Change::Edited); break;
                    case Request::Download: device.emplace(DeviceCall::ReadFile, EACCES, file.name); break;
                    case Request::Upload: device.emplace(DeviceCall::WriteFile, ENOSPC); break;
                }
            } else {
                emulator->faults().failNext("/", 200, 500);
            }

            std::optional<Error> failed;
            const auto status = [&](platform::foundation::Status done) {
                if (!done.ok()) failed = done.error();
            };
            const auto result = [&](const auto& done) {
                if (!done.ok()) failed = done.error();
            };
            std::string subject = "The folder \"" + folderName + "\"";
            std::string name = folderName;
            switch (request) {
                case Request::List: asked->list(folder, result); break;
                case Request::CreateFolder:
                    subject = "The folder \"New" + tag + "\"";
                    name = "New" + tag;
                    asked->createFolder(folder, name, result);
                    break;
                case Request::Delete:
                    subject = "\"" + file.name + "\"";
                    name = file.name;
                    asked->remove(listedFile, status);
                    break;
                case Request::Rename:
                    subject = "\"" + file.name + "\"";
                    name = file.name;
                    asked->rename(listedFile, "renamed" + tag + ".txt", result);
                    break;
                case Request::Download:
                    subject = "\"" + file.name + "\"";
                    name = file.name;
                    asked->fetch(file, env.home().root() / ("fetched" + tag), nullptr, status);
                    break;
                case Request::Upload:
                    subject = "\"sent" + tag + ".txt\"";
                    name = "sent" + tag + ".txt";
                    asked->store(upload, folder, name, nullptr, result);
                    break;
            }
            env.runUntilIdle();
            env.advanceBy(600);
            env.runUntilIdle();
            device.reset();
            emulator->faults().clear();
            ASSERT_TRUE(failed) << "the request did not fail";
            // A refusal for a change since the listing is a sentence of its own, shown as it is.
            const bool refused = StorageRequests::isChangedSinceListed(*failed) || StorageRequests::isGone(*failed);
            expectReadable(refused ? failed->message : stepFailedText(subject, notDoneOf(request), *failed), name, home);
            expectReadable(withCause("Operation failed", *failed), name, home);
            EXPECT_FALSE(failureCause(*failed).empty() && causeClause(*failed).empty()) << "no cause told";
        }
    }
}

}  // namespace
}  // namespace velt::testing
