/*
 * Holds the hand-written JSON text for listed and deleted entries to what nlohmann's dump gives
 * for the same data. Each awkward name is tried as a file, as a folder and as a deleted item, and
 * the texts are compared byte for byte.
 */
#include "cloud-emulator/DropboxReplies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cloud_emulator::DropboxEntry;
namespace replies = cloud_emulator::dropbox_replies;
using nlohmann::json;

DropboxEntry entryNamed(const std::string& name, bool isFolder) {
    DropboxEntry entry;
    entry.isFolder = isFolder;
    entry.name = name;
    entry.pathDisplay = "/Some Folder/" + name;
    entry.pathLower = "/some folder/" + name;
    entry.id = "id:0000000000000007abc";
    if (!isFolder) {
        entry.rev = "0000000000000008def";
        // Above 4294967295, so a size cut to 32 bits would show in the text.
        entry.size = 1234567890123;
        entry.contentHash = std::string(64, 'a');
        entry.clientModified = "2026-12-15T09:00:00Z";
        entry.serverModified = "2026-12-15T09:00:02Z";
    }
    return entry;
}

// A listing writes its entries straight out; each must be the very text the general writer gives,
// whatever the name holds.
TEST(DropboxRepliesTest, AListedEntryIsWrittenAsTheGeneralWriterWritesIt) {
    // Covers quotes and backslashes, control characters, multi-byte UTF-8, bytes that are not
    // UTF-8, and long names with and without characters to escape.
    const std::vector<std::string> names = {"plain.txt",        "a \"quoted\" \\ name.txt", "Ünïcode ✓.txt",
                                            "tab\there\n.txt", "del\x7f.txt",               "not utf-8 \xff\xfe.bin",
                                            std::string(300, 'n') + ".txt", std::string(100, '"') + "\\ long ✓"};
    for (const std::string& name : names) {
        for (const bool isFolder : {false, true}) {
            SCOPED_TRACE(name + (isFolder ? " (folder)" : " (file)"));
            const DropboxEntry entry = entryNamed(name, isFolder);
            // The replace handler writes U+FFFD for invalid UTF-8, where the default one would
            // throw on the \xff\xfe name.
            const std::string expected = replies::metadata(entry, true).dump(-1, ' ', false, json::error_handler_t::replace);
            EXPECT_EQ(replies::metadataText(entry), expected);
        }
        // This json type sorts its keys, so path_display comes before path_lower in the expected
        // text, whatever the order here.
        const json deleted = {{".tag", "deleted"}, {"name", name}, {"path_lower", "/x/" + name}, {"path_display", "/X/" + name}};
        EXPECT_EQ(replies::deletedText(name, "/x/" + name, "/X/" + name),
                  deleted.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

}  // namespace
