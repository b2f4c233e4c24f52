#include "services/SyncStatusDocument.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/foundation/JsonEvents.h"

// Named, not anonymous: the files of this folder are also compiled as one.
namespace sync_status_reading {

using platform::foundation::WallTime;

WallTime timeOf(std::int64_t nanoseconds) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// A member's value as the document gave it; numbers convert to either width as the library converts them.
struct Field {
    enum class Kind { None, Number, String } kind = Kind::None;
    bool whole = false;  // written as an integer
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::string text;

    template <typename Whole>
    static Field number(Whole value) {
        Field field;
        field.kind = Kind::Number;
        field.whole = true;
        field.integer = static_cast<std::int64_t>(value);
        field.unsignedInteger = static_cast<std::uint64_t>(value);
        return field;
    }
    // Cut to a whole number; one beyond a width (only a damaged or hand-edited status holds such) reads
    // as 0 in that width, where the cast would be undefined.
    static Field number(double value) {
        Field field;
        field.kind = Kind::Number;
        const bool fitsSigned = value >= -0x1p63 && value < 0x1p63;
        const bool fitsUnsigned = value > -1 && value < 0x1p64;
        field.integer = fitsSigned ? static_cast<std::int64_t>(value) : 0;
        field.unsignedInteger = fitsUnsigned ? static_cast<std::uint64_t>(value) : 0;
        return field;
    }
    std::int64_t asInteger() const { return kind == Kind::Number ? integer : 0; }
    std::uint64_t asUnsigned() const { return kind == Kind::Number ? unsignedInteger : 0; }
    std::string asText() const { return kind == Kind::String ? text : std::string(); }
};

// The members an entry may have, files' and pairs' together.
constexpr std::array<std::string_view, 11> kMembers{"date", "size", "modified", "changed", "rev", "contentHash",
                                                    "dropboxId", "device", "inode", "born", "name"};

// Fills a document from the lexer's events. Depth 1 is the document's own members, depth 2 the
// entries of a section, depth 3 the members of one entry; anything inside an array is skipped.
class Reader : public platform::foundation::JsonEvents {
public:
    bool rootWasObject() const { return m_rootWasObject; }
    SyncStatusDocument&& document() && { return std::move(m_document); }

    bool null() override { return value(Field{}); }
    bool boolean(bool) override { return value(Field{}); }
    bool negativeNumber(std::int64_t number) override { return value(Field::number(number)); }
    bool unsignedNumber(std::uint64_t number) override { return value(Field::number(number)); }
    bool otherNumber(double number) override { return value(Field::number(number)); }
    bool string(std::string_view text) override {
        Field field;
        field.kind = Field::Kind::String;
        // Copied: the lexer reuses its buffer for the next token.
        field.text = text;
        return value(std::move(field));
    }

    bool startObject() override {
        if (m_stack.empty()) m_rootWasObject = true;
        m_stack.push_back('o');
        if (inPlainObjects() && m_stack.size() == 3) m_fields.fill(Field{});
        return true;
    }
    bool key(std::string_view name) override {
        if (!inPlainObjects()) return true;
        if (m_stack.size() == 1) m_section = name;
        else if (m_stack.size() == 2) m_entry = name;
        else if (m_stack.size() == 3) m_member = std::find(kMembers.begin(), kMembers.end(), name) - kMembers.begin();
        return true;
    }
    bool endObject() override {
        if (inPlainObjects() && m_stack.size() == 3) endEntry();
        m_stack.pop_back();
        return true;
    }
    bool startArray() override {
        m_stack.push_back('a');
        return true;
    }
    bool endArray() override {
        m_stack.pop_back();
        return true;
    }

private:
    bool inPlainObjects() const { return std::find(m_stack.begin(), m_stack.end(), 'a') == m_stack.end(); }

    bool value(Field field) {
        if (m_stack.empty() || !inPlainObjects()) return true;
        if (m_stack.size() == 1) {
            if (m_section == "format") m_document.format = static_cast<int>(field.asInteger());
            else if (m_section == "generation") m_document.generation = field.asInteger();
        } else if (m_stack.size() == 2) {
            if (m_section == "folders" && field.whole)
                m_document.folders.insert_or_assign(m_document.folders.end(), m_entry, timeOf(field.asInteger()));
            else if (m_section == "deviceIds" && field.whole)
                m_document.devices.try_emplace(m_entry, DeviceIdentity{field.asUnsigned()});
        } else if (m_stack.size() == 3 && m_member < m_fields.size()) {
            m_fields[m_member] = std::move(field);
        }
        return true;
    }

    Field& field(std::string_view name) {
        return m_fields[static_cast<std::size_t>(std::find(kMembers.begin(), kMembers.end(), name) - kMembers.begin())];
    }

    void endEntry() {
        if (m_section == "files") {
            SyncRecord record{timeOf(field("date").asInteger())};
            // Entries of earlier versions have no revision: a date is all they know.
            if (field("rev").kind == Field::Kind::String) {
                record.exact = true;
                record.device.size = field("size").asUnsigned();
                record.device.modified = timeOf(field("modified").asInteger());
                // Absent from entries of versions that kept none: unset, it differs from any file's, and the
                // next run compares the file's bytes with the recorded ones.
                record.device.changed = timeOf(field("changed").asInteger());
                record.rev = std::move(field("rev").text);
                if (field("contentHash").kind == Field::Kind::String) record.contentHash = std::move(field("contentHash").text);
            }
            m_document.files.insert_or_assign(m_document.files.end(), m_entry, std::move(record));
        } else if (m_section == "devices") {
            std::optional<std::string> name;
            if (field("name").kind == Field::Kind::String) name = std::move(field("name").text);
            m_document.devices.insert_or_assign(m_entry, DeviceIdentity{field("inode").asUnsigned(), field("born").asInteger(),
                                                                        std::move(name)});
        } else if (m_section == "pairs") {
            m_document.pairs.insert_or_assign(m_entry, SyncPairIdentity{field("dropboxId").asText(), field("device").asUnsigned(),
                                                                        field("inode").asUnsigned(), field("born").asInteger()});
        }
    }

    SyncStatusDocument m_document;
    std::vector<char> m_stack;  // 'o' for an object, 'a' for an array, outermost first
    bool m_rootWasObject = false;
    std::string m_section, m_entry;
    std::size_t m_member = kMembers.size();  // the entry's member being read, by its place in kMembers
    std::array<Field, kMembers.size()> m_fields;  // of the entry being read
};

}  // namespace sync_status_reading

std::optional<SyncStatusDocument> SyncStatusDocument::read(std::string_view text) {
    auto reader = platform::foundation::readJsonInto<sync_status_reading::Reader>(text);
    if (!reader || !reader->rootWasObject()) return std::nullopt;
    return std::move(*reader).document();
}
