#include <cstdlib>

#include <gtest/gtest.h>

#include "HandMadeArchive.h"
#include "ZipTestFolder.h"
#include "platform/zip/LittleEndian.h"
#include "platform/zip/Zip64Mending.h"
#include "platform/zip/ZipArchiveReader.h"

namespace platform::zip {
namespace {

using velt::testing::HandMadeArchive;
using Entry = HandMadeArchive::Entry;

class Zip64MendingTest : public velt::testing::ZipTestFolder {};

// An archive as the archive library leaves one whose entry needed zip64 sizes: every "version made by"
// without the Unix host (readers then ignore a script's 0700), and the entry's local zip64 sizes left
// at zero (readers that check the local header refuse the entry). Mended, the peers read both entries
// whole and with their modes.
TEST_F(Zip64MendingTest, TheUnixHostAndTheLocalZip64SizesAreWrittenBack)
{
    Entry script{"run.sh", "#!/bin/sh\necho ran\n", 8, true};
    script.host = 0;
    script.unixMode = 0100700;
    Entry plain{"plain.txt", std::string(5000, 'p')};
    plain.host = 0;
    std::string bytes = HandMadeArchive::build({script, plain});
    const std::size_t sizesAt = 30 + script.name.size() + 4;
    ASSERT_EQ(load16(reinterpret_cast<const unsigned char*>(&bytes[sizesAt - 4])), 0x0001) << "the local zip64 field";
    const std::string truth = bytes.substr(sizesAt, 16);
    bytes.replace(sizesAt, 16, std::string(16, '\0'));
    const auto archive = root() / "wide.zip";
    writeFile(archive, bytes);
    ASSERT_NE(std::system(("unzip -tqq " + quoted(archive) + " >/dev/null 2>&1").c_str()), 0) << "the fault is shown";

    ASSERT_TRUE(mendZip64Records(archive));

    const std::string mended = readFile(archive);
    EXPECT_EQ(mended.substr(sizesAt, 16), truth);
    EXPECT_EQ(mended.substr(18, 8), std::string(8, '\xff'));
    for (std::size_t at = mended.find("PK\x01\x02"); at != std::string::npos; at = mended.find("PK\x01\x02", at + 4)) {
        EXPECT_EQ(static_cast<unsigned char>(mended[at + 5]), 3) << "made on Unix, at " << at;
    }
    EXPECT_EQ(std::system(("unzip -tqq " + quoted(archive) + " >/dev/null").c_str()), 0) << "Info-ZIP finds a fault";
    EXPECT_EQ(std::system(("7z t " + quoted(archive) + " >/dev/null").c_str()), 0) << "7-Zip finds a fault";
    const auto byInfoZip = root() / "info-zip";
    ASSERT_EQ(std::system(("unzip -qq " + quoted(archive) + " -d " + quoted(byInfoZip) + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::filesystem::status(byInfoZip / "run.sh").permissions(), std::filesystem::perms::owner_all);
    ZipArchiveReader reader;
    ASSERT_TRUE(reader.open(archive).ok());
    ASSERT_TRUE(reader.extractTo(root() / "ours").ok());
    EXPECT_EQ(readFile(root() / "ours" / "run.sh"), script.content);
    EXPECT_EQ(std::filesystem::status(root() / "ours" / "run.sh").permissions(), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace platform::zip
