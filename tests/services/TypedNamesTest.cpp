#include "services/TypedNames.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedNamesTest, RefusesWhatWouldLeaveTheFolderOrVanishFromTheList) {
    const struct {
        std::string name;
        bool atDocumentsRoot;
        bool accepted;
    } cases[] = {
        {"Holiday 2026", true, true},
        {"Zürich été.jpg", false, true},
        {".profile", false, true},
        {"TempFolder", false, true},       // only the top of the device storage is swept
        {"tempfolder", true, true},        // the sweep compares exactly
        {"TempFolder", true, false},
        {"TempFilesFolder", true, false},
        {".DS_Store", false, false},
        {"textfileForUploadingOnDropBoxTep.txt", false, false},
        {"", false, false},
        {"..", false, false},
        {"a/b", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.atDocumentsRoot ? " at the top" : " below"));
        const auto checked = checkTypedName(c.name, c.atDocumentsRoot);
        EXPECT_EQ(checked.ok(), c.accepted);
        if (!checked.ok()) {
            EXPECT_FALSE(checked.error().message.empty());
        }
    }
}

}  // namespace
