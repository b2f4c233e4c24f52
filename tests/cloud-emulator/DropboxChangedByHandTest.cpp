/*
 * Edits a stored file on the disk behind a Dropbox emulator's back and checks what the emulator
 * then answers. One file is uploaded through the request handler, then a table of ways to save is
 * applied to it in turn, so each case starts from the bytes and revision the case before left.
 * Around each save the test reads revision and hash through list_folder and get_metadata, and
 * compares the hash with one worked out straight from the file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/DropboxStore.h"
#include "platform/foundation/WholeFile.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DropboxChangedByHandTest : public ::testing::Test {
protected:
    // The constructor's body runs once the members are built, so the service can already issue the
    // token that call and upload send.
    DropboxChangedByHandTest() { m_token = m_dropbox.issueTokens().first; }

    json call(const std::string& route, const json& args) {
        cloud_emulator::EmulatorRequest request;
        request.method = "POST";
        request.path = "/api/2/files/" + route;
        request.headers["Authorization"] = "Bearer " + m_token;
        request.headers["Content-Type"] = "application/json";
        request.body = args.dump();
        const auto answer = m_dropbox.handle(request);
        EXPECT_EQ(answer.status, 200) << route << ": " << answer.body;
        // With exceptions off, a body that is not JSON becomes a discarded value instead of
        // throwing here.
        return json::parse(answer.body, nullptr, false);
    }
    void upload(const std::string& path, const std::string& bytes) {
        cloud_emulator::EmulatorRequest request;
        request.method = "POST";
        request.path = "/content/2/files/upload";
        request.headers["Authorization"] = "Bearer " + m_token;
        request.headers["Dropbox-API-Arg"] = json{{"path", path}, {"mode", "add"}}.dump();
        request.headers["Content-Type"] = "application/octet-stream";
        request.body = bytes;
        ASSERT_EQ(m_dropbox.handle(request).status, 200);
    }
    // The file's revision and content hash as list_folder, then get_metadata, answer them.
    std::pair<std::string, std::string> listed() {
        const json listing = call("list_folder", {{"path", "/f"}});
        EXPECT_EQ(listing["entries"].size(), 1u) << listing.dump();
        return {listing["entries"][0].value("rev", ""), listing["entries"][0].value("content_hash", "")};
    }
    std::pair<std::string, std::string> described() {
        const json metadata = call("get_metadata", {{"path", "/f/a.txt"}});
        return {metadata.value("rev", ""), metadata.value("content_hash", "")};
    }
    // The account's tree lies under "files" in the service's folder, which lets a case write to
    // the file without a request.
    fs::path stored() const { return m_env.root() / "dropbox" / "files" / "f" / "a.txt"; }

    velt::testing::TestEnvironment m_env;
    // Must stay below m_env, whose root it is built from; being destroyed in reverse order, the
    // service also goes before its environment.
    cloud_emulator::DropboxService m_dropbox{m_env.root() / "dropbox"};
    std::string m_token;
};

void putTimesBack(const fs::path& file, const struct stat& before) {
    // utimensat takes the access time first, then the modification time. The inode's change time
    // cannot be put back this way: this very call moves it on.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Another device's edit reaches the service as a new version: a file saved over in the store, however
// it is saved, shows in list_folder and get_metadata with a new revision and the hash of its new bytes;
// the same bytes written again are no new version.
TEST_F(DropboxChangedByHandTest, AFileChangedInTheStoreGetsANewRevisionAndHash) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> save;
        bool newVersion;
    };
    const std::vector<Case> cases = {
        {"written over in place", [](const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << " and more"; }, true},
        {"saved by a rename over it, its size and date as before",
         [](const fs::path& file) {
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             const fs::path saved = file.parent_path() / ".a.txt.saving";
             // The unnamed stream closes at the end of this statement, so its bytes are out before
             // the times are set; a later flush would move the modification time again. The first
             // case left 13 + 9 = 22 bytes, so 22 letters are written.
             std::ofstream(saved, std::ios::binary) << std::string(static_cast<std::size_t>(before.st_size), 'r');
             putTimesBack(saved, before);
             fs::rename(saved, file);
         },
         true},
        {"written in place, its size and date put back",
         [](const fs::path& file) {
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             // A letter other than the rename case's keeps the length at 22 bytes but changes the
             // hash.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(static_cast<std::size_t>(before.st_size), 'p');
             putTimesBack(file, before);
         },
         true},
        {"the same bytes written again",
         [](const fs::path& file) {
             // Read first, because opening the file with trunc on the next line empties it.
             const std::string bytes = platform::foundation::readWholeFileText(file).value();
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
         },
         false},
    };
    upload("/f/a.txt", "first content");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [rev, hash] = listed();
        ASSERT_FALSE(rev.empty());
        ASSERT_EQ(described(), std::make_pair(rev, hash));
        c.save(stored());
        // Hashed from the disk before the service is asked, so the expected value owes nothing to
        // its answers.
        const std::string nowHash = cloud_emulator::DropboxStore::contentHash(stored());
        const auto [newRev, newHash] = listed();
        EXPECT_EQ(newRev != rev, c.newVersion) << "listed";
        EXPECT_EQ(newHash, nowHash) << "listed";
        EXPECT_EQ(described(), std::make_pair(newRev, nowHash)) << "described as listed";
    }
}

}  // namespace
