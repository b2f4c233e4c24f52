/*
 * Runs a table of typed names through checkTypedName and compares each outcome with the refusal
 * expected for it. A row is either accepted or refused with a code and a message, and the flag for
 * the top of the documents can turn the same name from one to the other.
 */
#include "services/TypedNames.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

using Why = TypedNameRefusal;

// Rows that break two rules pin which one is named: 300 spaces are BlanksOnly and not TooLong, and
// a lone line break is ControlCharacter and not BlanksOnly.
TEST(TypedNamesTest, EachRefusalNamesItsOwnReason) {
    const struct {
        // A std::string and not a C string, so that the row built with length 8 keeps its NUL and
        // the four bytes after it.
        std::string name;
        bool atDocumentsRoot;
        std::optional<Why> refusal;
        const char* saysWhy;
    } cases[] = {
        {"Holiday 2026", true, std::nullopt, ""},
        {"Zürich été.jpg", false, std::nullopt, ""},
        {".profile", false, std::nullopt, ""},
        {" leading and trailing ", false, std::nullopt, ""},
        {std::string(255, 'a'), false, std::nullopt, ""},
        {"TempFolder", false, std::nullopt, ""},  // only the top of the device storage is swept
        {"tempfolder", true, std::nullopt, ""},   // the sweep compares exactly
        {"", false, Why::Empty, "enter a name"},
        {"  ", false, Why::BlanksOnly, "blanks only"},
        {"\xC2\xA0 \xE3\x80\x80", false, Why::BlanksOnly, "blanks only"},
        {"two\nlines", false, Why::ControlCharacter, "line break"},
        {"\n", false, Why::ControlCharacter, "line break"},
        {"tab\there", false, Why::ControlCharacter, "control character"},
        {std::string("nul\0byte", 8), false, Why::ControlCharacter, "control character"},
        {"a/b", false, Why::PathSeparator, "\"/\""},
        {"a\\b", false, Why::PathSeparator, "\"\\\""},
        {".", false, Why::FolderReference, "stand for folders"},
        {"..", false, Why::FolderReference, "stand for folders"},
        {std::string(300, 'x'), false, Why::TooLong, "takes 300 bytes"},
        {std::string(300, ' '), false, Why::BlanksOnly, "blanks only"},
        {"cut \xE2\x82", false, Why::NotText, "UTF-8"},
        {"TempFolder", true, Why::KeptByTheProgram, "keeps for itself"},
        {"TempFilesFolder", true, Why::KeptByTheProgram, "keeps for itself"},
        {".DS_Store", false, Why::KeptByTheProgram, "keeps for itself"},
        {"textfileForUploadingOnDropBoxTep.txt", false, Why::KeptByTheProgram, "keeps for itself"},
    };
    for (const auto& c : cases) {
        // Cut to 40 bytes so that the 300-byte rows stay readable in a failure.
        SCOPED_TRACE("\"" + c.name.substr(0, 40) + "\"" + (c.atDocumentsRoot ? " at the top" : " below"));
        const auto checked = checkTypedName(c.name, c.atDocumentsRoot);
        // Ends the test on a mismatch, because the lines below read an error and a refusal that
        // must both be there.
        ASSERT_EQ(checked.ok(), !c.refusal.has_value());
        if (checked.ok()) continue;
        EXPECT_EQ(checked.error().code, static_cast<int>(*c.refusal));
        EXPECT_NE(checked.error().message.find(c.saysWhy), std::string::npos) << checked.error().message;
        // The separators' message is the one reason that speaks of "/".
        if (c.refusal != Why::PathSeparator) {
            EXPECT_EQ(checked.error().message.find('/'), std::string::npos);
        }
    }
}

}  // namespace
