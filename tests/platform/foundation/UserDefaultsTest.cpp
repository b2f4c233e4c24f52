/*
 * Checks a key-value store that keeps its values in one file of the preferences folder. Tests
 * write through one UserDefaults object, built on the path or taken from standardUserDefaults(),
 * and many then build a second one on the same path, so that what they compare has passed through
 * the file. Others cover conversion between kinds of value, a file that cannot be parsed and a
 * path that cannot be written. The fixture supplies the home folder that the path lies in.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
using namespace std::chrono_literals;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Tests that write through standardUserDefaults() and read back through this path pass only if
    // the shared object saves to this very file.
    std::filesystem::path file() { return m_env.home().preferences() / UserDefaults::kFileName; }

    // GoogleTest builds a new fixture for each test, so every test has its own environment object,
    // which must outlive the stores working in its folders.
    velt::testing::TestEnvironment m_env;
};

TEST_F(UserDefaultsTest, EveryKindSurvivesARestartIncludingNestedCollections) {
    // The extra 250 ms show that fractions of a second are kept: a format of whole seconds would
    // bring the time back 250 ms early and fail the comparison after the reload.
    const WallTime modified = WallTime(1714558830s) + 250ms;
    // Mixes kinds that are easily confused when saved: a negative integer beside a fraction, and
    // bytes holding 0 and 255, which would be damaged if they were handled as text.
    const Value::Dictionary nested = {
        {"files", Value::Array{Value("a.txt"), Value(std::int64_t{-7}), Value(2.5)}},
        {"when", Value(modified)},
        {"inner", Value::Dictionary{{"flag", Value(true)}, {"bytes", Value::Data{0, 1, 255}}}},
    };
    {
        // The inner scope destroys the writer before the path is opened again, so nothing below is
        // read from the object that was written to.
        UserDefaults defaults(file());
        ASSERT_TRUE(defaults.setBool(true, "Login").ok());
        // Larger than 32 bits can hold (about 4.29 billion), so any narrowing on the way to the
        // file or back would change it.
        ASSERT_TRUE(defaults.setInteger(4'000'000'000'000, "baddgeCount").ok());
        ASSERT_TRUE(defaults.setFloat(0.125, "ratio").ok());
        // Letters outside ASCII test the encoding, while &, < and > are markup in XML and must
        // come back as plain characters.
        ASSERT_TRUE(defaults.setString("Docs/ünïcode & <xml>", "folderNameField").ok());
        ASSERT_TRUE(defaults.setObject(Value(modified), "stamp").ok());
        ASSERT_TRUE(defaults.setObject(Value::Data{0, 'x', 0xff}, "blob").ok());
        ASSERT_TRUE(defaults.setObject(nested, "DropboxSyncFiles").ok());
        ASSERT_TRUE(
            defaults.setObject(Value::Array{Value(nested), Value("tail")}, "ArrayOfUploadFiles").ok());
    }

    UserDefaults reloaded(file());
    EXPECT_TRUE(reloaded.boolForKey("Login"));
    EXPECT_EQ(reloaded.integerForKey("baddgeCount"), 4'000'000'000'000);
    EXPECT_DOUBLE_EQ(reloaded.floatForKey("ratio"), 0.125);
    EXPECT_EQ(reloaded.stringForKey("folderNameField"), "Docs/ünïcode & <xml>");
    EXPECT_EQ(reloaded.dateForKey("stamp"), modified);
    EXPECT_EQ(reloaded.dataForKey("blob"), (Value::Data{0, 'x', 0xff}));
    EXPECT_EQ(reloaded.dictionaryForKey("DropboxSyncFiles"), nested);
    EXPECT_EQ(reloaded.arrayForKey("ArrayOfUploadFiles"), (Value::Array{Value(nested), Value("tail")}));
}

TEST_F(UserDefaultsTest, AbsentKeysReadAsEmptyAndRemovalIsPersisted) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults.setString("/Photos", "dropboxSyncPath").ok());
    // The key is set first, so its absence after the reload proves that the removal reached the
    // file.
    ASSERT_TRUE(defaults.removeObjectForKey("dropboxSyncPath").ok());
    ASSERT_TRUE(defaults.synchronize().ok());

    UserDefaults reloaded(file());
    EXPECT_FALSE(reloaded.objectForKey("dropboxSyncPath").has_value());
    // None of these keys was ever set. The scalar readers answer false, 0 or empty text, so only
    // objectForKey() can tell an absent key from a stored false or 0.
    EXPECT_FALSE(reloaded.boolForKey("AlertAppear"));
    EXPECT_EQ(reloaded.integerForKey("baddgeCount"), 0);
    EXPECT_EQ(reloaded.floatForKey("ratio"), 0.0);
    EXPECT_EQ(reloaded.stringForKey("dropboxSyncPath"), "");
    EXPECT_FALSE(reloaded.dateForKey("stamp").has_value());
    EXPECT_TRUE(reloaded.arrayForKey("list").empty());
    EXPECT_TRUE(reloaded.dictionaryForKey("Dictionary").empty());
}

TEST_F(UserDefaultsTest, StoringAnEmptyValueRemovesTheKey) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults.setBool(true, "NewOperation").ok());
    // Value() holds nothing. Storing it reports success and drops the key instead of keeping an
    // empty entry.
    ASSERT_TRUE(defaults.setObject(Value(), "NewOperation").ok());
    // Reads the file straight after the set with no synchronize() between them, so the set must
    // have saved by itself.
    EXPECT_FALSE(UserDefaults(file()).objectForKey("NewOperation").has_value());
}

TEST_F(UserDefaultsTest, DictionaryKeysAndValuesComeOutInMatchingSortedOrder) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Handed over as zeta, alpha, mid and expected back as alpha, mid, zeta: the order follows the
    // keys, not the insertion.
    ASSERT_TRUE(defaults
                    .setObject(Value::Dictionary{{"/Documents/zeta", Value("/zeta")},
                                                 {"/Documents/alpha", Value("/alpha")},
                                                 {"/Documents/mid", Value("/mid")}},
                               "DropBoxPath")
                    .ok());

    Value::Dictionary stored = UserDefaults(file()).dictionaryForKey("DropBoxPath");
    EXPECT_EQ(allKeys(stored),
              (std::vector<std::string>{"/Documents/alpha", "/Documents/mid", "/Documents/zeta"}));
    // The value at an index belongs to the key at the same index in allKeys(), so callers can walk
    // both lists together.
    EXPECT_EQ(allValues(stored), (Value::Array{Value("/alpha"), Value("/mid"), Value("/zeta")}));
}

TEST_F(UserDefaultsTest, ScalarReadersCoerceBetweenKinds) {
    struct Case {
        Value stored;
        bool asBool;
        std::int64_t asInteger;
        double asFloat;
        std::string asString;
    };
    // The text "2.75" and the number 2.5 both give the integer 2: fractions are cut off, not
    // rounded. "YES" is true although it reads as 0, and an array gives each reader's empty
    // answer.
    const Case cases[] = {
        {Value("YES"), true, 0, 0.0, "YES"},
        {Value("42"), true, 42, 42.0, "42"},
        {Value("2.75"), true, 2, 2.75, "2.75"},
        {Value("no"), false, 0, 0.0, "no"},
        {Value(std::int64_t{5}), true, 5, 5.0, "5"},
        {Value(2.5), true, 2, 2.5, "2.5"},
        {Value(true), true, 1, 1.0, "1"},
        {Value(Value::Array{Value(1)}), false, 0, 0.0, ""},
    };
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        // Every row reuses one key, so each set must also replace a value of another kind.
        ASSERT_TRUE(defaults.setObject(c.stored, "key").ok());
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.floatForKey("key"), c.asFloat);
        EXPECT_EQ(defaults.stringForKey("key"), c.asString);
    }
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideLoggedAndReplacedByEmptyDefaults) {
    // Breaks off inside the tag after the Login key: the key can be read but its value cannot, and
    // no half-read entry may survive.
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>Login</key><tru";
    ASSERT_TRUE(AtomicFile::write(file(), garbage).ok());

    // The capture has to exist before the store is built, because loading, and with it the
    // logging, happens in the constructor.
    LogCapture capture;
    UserDefaults defaults(file());

    EXPECT_FALSE(defaults.objectForKey("Login").has_value());
    EXPECT_TRUE(capture.contains("unreadable"));
    // The suffix is a fixed time, so this name matches only while the clock the store reads stands
    // at that moment.
    EXPECT_TRUE(capture.contains("VeltFiles.plist.corrupt-20260101000000"));
    Result<std::string> aside = AtomicFile::read(file().string() + ".corrupt-20260101000000");
    ASSERT_TRUE(aside.ok());
    EXPECT_EQ(aside.value(), garbage);

    // The same object stays usable after the move and writes a new file at the original path.
    ASSERT_TRUE(defaults.setBool(true, "Login").ok());
    EXPECT_TRUE(UserDefaults(file()).boolForKey("Login"));
}

TEST_F(UserDefaultsTest, AFileThatIsNotADictionaryCountsAsCorrupt) {
    ASSERT_TRUE(
        AtomicFile::write(file(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>")
            .ok());
    LogCapture capture;
    UserDefaults defaults(file());
    EXPECT_TRUE(capture.contains("not a dictionary"));
    // Here the XML is well formed and only its top-level kind is wrong. Loading moves it away
    // without writing an empty replacement, so the path stays free until something is saved.
    EXPECT_FALSE(FileManager::fileExists(file()));
}

TEST_F(UserDefaultsTest, AWriteThatCannotBeSavedIsReportedAndLogged) {
    // An ordinary file stands where the parent folder would have to be, so saving fails even for a
    // user whom permissions would not stop.
    const std::filesystem::path blocked = m_env.root() / "not-a-folder";
    ASSERT_TRUE(AtomicFile::write(blocked, "file").ok());

    LogCapture capture;
    UserDefaults defaults(blocked / UserDefaults::kFileName);
    Status status = defaults.setBool(true, "Login");

    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(capture.contains("Cannot save user defaults"));
    // The failed save is not forgotten once it has been reported: asking again to write still
    // gives an error.
    EXPECT_FALSE(defaults.synchronize().ok());
}

}  // namespace
