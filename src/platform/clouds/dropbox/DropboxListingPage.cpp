/*
 * Reads one page of a folder listing in a single pass over its text. The lexer calls PageReader
 * with one event per token, and the stack of open brackets together with the last key read tells
 * which member an event belongs to. Values go straight into the page or into the entry added last.
 * Elements of a wrong kind do not stop the reading: they are kept as entries that are not records,
 * for later checks to name. Whether the text was a listing at all is judged at the end, by
 * ListingPage::read.
 */
#include "platform/clouds/dropbox/DropboxListingPage.h"

#include <array>
#include <cstdint>

#include "platform/foundation/JsonEvents.h"

namespace platform::clouds::dropbox::wire {

namespace {

// The members of an entry that its row is made of.
enum class Member { Tag, Name, PathDisplay, PathLower, Id, Rev, ContentHash, ServerModified, Size, Other };

// A name outside the table becomes Member::Other, whose value take() drops, so members Dropbox
// adds later are read past without harm.
Member memberNamed(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Member>, 9> kNames{{{".tag", Member::Tag},
                                                                                {"name", Member::Name},
                                                                                {"path_display", Member::PathDisplay},
                                                                                {"path_lower", Member::PathLower},
                                                                                {"id", Member::Id},
                                                                                {"rev", Member::Rev},
                                                                                {"content_hash", Member::ContentHash},
                                                                                {"server_modified", Member::ServerModified},
                                                                                {"size", Member::Size}}};
    for (const auto& [text, member] : kNames)
        if (text == name) return member;
    return Member::Other;
}

// A member's value as far as a row cares: a string's text, a size's number, or another kind.
struct Value {
    // The default kind is Other, so value({}) stands for null, a nested value or a number of no
    // use here. The text is a view; value() and take() copy it into the page's own strings.
    enum class Kind { String, Unsigned, Other } kind = Kind::Other;
    std::string_view text;
    std::uint64_t number = 0;
};

// Fills a page from the lexer's events. The stack holds the open objects ('o') and arrays ('a'),
// outermost first: the page's own members at depth 1, the entries at depth 2 of the "entries" array,
// an entry's members at depth 3.
class PageReader : public platform::foundation::JsonEvents {
public:
    // Set by the first bracket opened; a text that is a bare number or string opens none and
    // leaves it false.
    bool rootWasObject() const { return m_rootWasObject; }
    bool entriesWereArray() const { return m_entries == Entries::Array; }
    // Callable only on an expiring reader, because it moves the entries out rather than copying
    // them.
    ListingPage&& page() && { return std::move(m_page); }

    bool null() override { return value({}); }
    bool boolean(bool flag) override {
        // Only the page's own has_more takes the flag. It must not go on to value(), which carries
        // no flag and would set hasMore to false.
        if (m_stack.size() == 1 && m_pageMember == "has_more") {
            m_page.hasMore = flag;
            return true;
        }
        return value({});
    }
    // A negative or fractional number keeps no value, so "size": -1 ends up as a size no file has.
    bool negativeNumber(std::int64_t) override { return value({}); }
    bool unsignedNumber(std::uint64_t number) override { return value({Value::Kind::Unsigned, {}, number}); }
    bool otherNumber(double) override { return value({}); }
    bool string(std::string_view text) override { return value({Value::Kind::String, text, 0}); }

    bool startObject() override { return open('o'); }
    bool startArray() override { return open('a'); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }
    // Keys at other depths are ignored, so a "name" inside a nested object cannot change which
    // member of the entry is being read.
    bool key(std::string_view name) override {
        if (m_stack.size() == 1) m_pageMember = name;
        else if (inEntry()) m_member = memberNamed(name);
        return true;
    }

private:
    enum class Entries { Absent, Array, Other };

    // Inside the "entries" array, at the depth of its elements or below.
    bool inEntries() const { return m_stack.size() >= 2 && m_entries == Entries::Array && m_pageMember == "entries"; }
    // At depth 3 the stack is the page, the "entries" array and the element itself; the last must
    // be an object, as an element that is an array has no members.
    bool inEntry() const { return inEntries() && m_stack.size() == 3 && m_stack[2] == 'o'; }

    // Acts on the stack as it was before this bracket, which is why the push comes last: the depth
    // tells where the new object or array sits.
    bool open(char kind) {
        if (m_stack.empty()) {
            m_rootWasObject = kind == 'o';
        } else if (m_stack.size() == 1) {
            if (m_pageMember == "entries") {
                // A member given twice counts as its last.
                m_entries = kind == 'a' ? Entries::Array : Entries::Other;
                // Rows read from an earlier "entries" are dropped, so they do not mix with those
                // of the last one.
                m_page.entries.clear();
            }
        } else if (m_stack.size() == 2 && inEntries()) {
            // An element that is an array still gets a row, with isRecord false. Resetting
            // m_member keeps the last key of the previous entry from applying to this one.
            m_page.entries.emplace_back().isRecord = kind == 'o';
            m_member = Member::Other;
        } else if (inEntry()) {
            // A nested object or array counts as a value of another kind: it empties a text member
            // and makes a "size" invalid. What it holds lies deeper than depth 3 and is ignored.
            take({});
        }
        m_stack.push_back(kind);
        return true;
    }

    // Relies on the lexer closing only what it opened, since popping an empty stack is undefined.
    bool close() {
        m_stack.pop_back();
        return true;
    }

    // Takes the scalars, placed by depth as in open(). A scalar that is the whole text meets an
    // empty stack and is ignored.
    bool value(const Value& given) {
        if (m_stack.size() == 1) {
            if (m_pageMember == "cursor") m_page.cursor = given.kind == Value::Kind::String ? given.text : std::string_view();
            else if (m_pageMember == "has_more") m_page.hasMore = false;
            else if (m_pageMember == "entries") {
                // A scalar "entries", such as null, undoes an array given before it, and read()
                // then returns nothing.
                m_entries = Entries::Other;
                m_page.entries.clear();
            }
        } else if (m_stack.size() == 2 && inEntries()) {
            m_page.entries.emplace_back();  // not a record
        } else if (inEntry()) {
            take(given);
        }
        return true;
    }

    // The value of the entry's member being read.
    void take(const Value& given) {
        RecordFields& entry = m_page.entries.back();
        const bool isText = given.kind == Value::Kind::String;
        // A value that is not a string clears the member instead of leaving it, so {"id": "a",
        // "id": null} ends with an empty id.
        const auto assign = [&](std::string& member) {
            if (isText) member = given.text;
            else member.clear();
        };
        switch (m_member) {
            case Member::Tag: assign(entry.tag); break;
            case Member::Name:
                assign(entry.name);
                // Tells a name given as "" from one that is missing or not a string.
                entry.nameGiven = isText;
                break;
            case Member::PathDisplay: assign(entry.pathDisplay); break;
            case Member::PathLower: assign(entry.pathLower); break;
            case Member::Id: assign(entry.id); break;
            case Member::Rev:
                assign(entry.rev);
                // Set whatever the kind of the value: metadataFrom goes by the presence of a rev
                // when an entry has no tag.
                entry.revGiven = true;
                break;
            case Member::ContentHash: assign(entry.contentHash); break;
            case Member::ServerModified: assign(entry.serverModified); break;
            case Member::Size: {
                // The bytes are kept signed, so 9223372036854775807 is the largest size taken; one
                // more is marked NoFilesSize with 0 bytes.
                const bool valid = given.kind == Value::Kind::Unsigned && given.number <= static_cast<std::uint64_t>(INT64_MAX);
                entry.size = valid ? RecordFields::Size::Valid : RecordFields::Size::NoFilesSize;
                entry.bytes = valid ? static_cast<std::int64_t>(given.number) : 0;
                break;
            }
            case Member::Other: break;
        }
    }

    ListingPage m_page;
    std::vector<char> m_stack;
    bool m_rootWasObject = false;
    std::string m_pageMember;  // the page's member being read
    // Absent and Other both make read() return nothing; only Array lets the page through.
    Entries m_entries = Entries::Absent;
    Member m_member = Member::Other;
};

}  // namespace

// An empty "entries" array is still a page, so a folder without items is told apart from an answer
// that is no listing.
std::optional<ListingPage> ListingPage::read(std::string_view body) {
    auto reader = platform::foundation::readJsonInto<PageReader>(body);
    if (!reader || !reader->rootWasObject() || !reader->entriesWereArray()) return std::nullopt;
    return std::move(*reader).page();
}

}  // namespace platform::clouds::dropbox::wire
