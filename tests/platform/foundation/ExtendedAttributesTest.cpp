/*
 * Writes, reads back, compares and replaces an extended attribute on a real file, and checks the
 * errors given for a file that does not exist. The first write also tells whether the file system
 * keeps such attributes at all; where it does not, the error must say so and the rest of that test
 * is skipped.
 */
#include <gtest/gtest.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;

TEST(ExtendedAttributesTest, SetsAndReadsBackAnAttributeOrReportsThatTheFileSystemCannot) {
    velt::testing::TestEnvironment env;
    const auto file = env.home().documents() / "a.txt";
    ASSERT_TRUE(AtomicFile::write(file, "x").ok());

    Status status = ExtendedAttributes::set(file, "SubFolderFile", std::string(1, '\1'));
    if (!status.ok()) {
        EXPECT_TRUE(ExtendedAttributes::isUnsupported(status.error())) << status.error().message;
        GTEST_SKIP() << "extended attributes unsupported here: " << status.error().message;
    }
    Result<std::string> value = ExtendedAttributes::get(file, "SubFolderFile");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), std::string(1, '\1'));

    // The comparison is of the whole value: below, "replace" is the first seven of the eight bytes
    // stored and "replaced!" is one byte too many, and neither matches. An absent attribute or
    // file is a plain false, not an error.
    EXPECT_TRUE(ExtendedAttributes::carries(file, "SubFolderFile", std::string(1, '\1')));

    ASSERT_TRUE(ExtendedAttributes::set(file, "SubFolderFile", "replaced").ok());
    EXPECT_EQ(ExtendedAttributes::get(file, "SubFolderFile").value(), "replaced");
    EXPECT_FALSE(ExtendedAttributes::carries(file, "SubFolderFile", "replace")) << "a longer value starting alike";
    EXPECT_FALSE(ExtendedAttributes::carries(file, "SubFolderFile", "replaced!"));
    EXPECT_FALSE(ExtendedAttributes::carries(file, "Other", "replaced"));
    EXPECT_FALSE(ExtendedAttributes::carries(env.home().documents() / "missing", "SubFolderFile", "replaced"));
}

TEST(ExtendedAttributesTest, FailuresComeBackAsErrors) {
    velt::testing::TestEnvironment env;
    const auto missing = env.home().documents() / "missing";
    // This needs no skip, since the path already fails to resolve whether or not attributes are
    // supported.
    EXPECT_EQ(ExtendedAttributes::set(missing, "SubFolderFile", "1").error().code, ENOENT);
    EXPECT_EQ(ExtendedAttributes::get(missing, "SubFolderFile").error().code, ENOENT);
}

}  // namespace
