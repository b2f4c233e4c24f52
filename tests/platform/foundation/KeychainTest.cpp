/*
 * Stores, reads and removes secrets through the shared keychain, then looks at the folder on disk
 * for permissions, file count and place. The fixture gives each test a new TestEnvironment, and
 * m_folder names the keychain folder in that environment's home. Keychain::shared() and a second
 * Keychain opened on m_folder must therefore meet the same files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Keychain.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
namespace fs = std::filesystem;

class KeychainTest : public ::testing::Test {
protected:
    // The mask keeps the permission bits and drops the file type: st_mode 0100600 gives 0600. A
    // failed stat is recorded without ending the test, and the zeroed struct then yields 0.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 0777;
    }

    // Must stay above m_folder, whose initializer calls home() on it; members are built in the
    // order of declaration.
    velt::testing::TestEnvironment m_env;
    fs::path m_folder = m_env.home().keychain();
};

TEST_F(KeychainTest, StoresItemsOwnerOnlyAndReadsThemBack) {
    const std::string record = R"({"access_token":"ya29.abc","refresh_token":"1//xyz"})";
    ASSERT_TRUE(Keychain::shared().setItem("VeltFiles: Google Drive", record).ok());

    // A second object over the same folder has to find the record on disk, not in memory held by
    // the shared one.
    EXPECT_EQ(Keychain(m_folder).item("VeltFiles: Google Drive"), record);
    Result<std::vector<std::string>> files = FileManager::contentsOfDirectory(m_folder);
    ASSERT_EQ(files.value().size(), 1u);
    EXPECT_EQ(modeOf(m_folder / files.value().front()), 0600u);
    EXPECT_EQ(modeOf(m_folder), 0700u);
}

TEST_F(KeychainTest, MissingRemovedOrUnreadableItemsAnswerNone) {
    Keychain& keychain = Keychain::shared();
    EXPECT_FALSE(keychain.item("VeltFiles: Google Drive").has_value());

    ASSERT_TRUE(keychain.setItem("VeltFiles: Google Drive", "token").ok());
    ASSERT_TRUE(keychain.removeItem("VeltFiles: Google Drive").ok());
    EXPECT_FALSE(keychain.item("VeltFiles: Google Drive").has_value());

    ASSERT_TRUE(keychain.setItem("other", "token").ok());
    const fs::path stored = m_folder / FileManager::contentsOfDirectory(m_folder).value().front();
    ASSERT_TRUE(fs::remove(stored));
    // A folder in the file's place exists but cannot be read as a file, even by root, whom
    // permission bits would not stop.
    ASSERT_TRUE(FileManager::createDirectory(stored, false).ok());
    EXPECT_FALSE(keychain.item("other").has_value());
}

TEST_F(KeychainTest, HostileItemNamesStayInsideTheFolder) {
    Keychain& keychain = Keychain::shared();
    for (const char* name : {"../../escape", "/etc/passwd", "a/b", ".."}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(keychain.setItem(name, name).ok());
        EXPECT_EQ(keychain.item(name), name);
    }
    // Four names must give four entries, so no two of them share a file.
    EXPECT_EQ(FileManager::contentsOfDirectory(m_folder).value().size(), 4u);
    EXPECT_EQ(FileManager::contentsOfDirectory(m_env.home().library()).value(),
              (std::vector<std::string>{"Keychain", "Preferences"}));
}

}  // namespace
