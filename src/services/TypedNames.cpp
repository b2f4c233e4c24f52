#include "services/TypedNames.h"

#include <array>
#include <string>

#include "state/ScratchFolder.h"
#include "platform/foundation/PathSafety.h"

namespace {

// The blanks a keyboard types: the space, the no-break space, the ideographic space and the spaces of
// fixed widths (U+2000 to U+200A), in UTF-8.
std::size_t blankAt(std::string_view text, std::size_t i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(' ')) return 1;
    if (rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xE3\x80\x80")) return 3;
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) <= 0x8A) return 3;
    return 0;
}

bool isBlanksOnly(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = blankAt(name, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool hasControlCharacter(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

platform::foundation::Error refused(TypedNameRefusal why, std::string message) {
    return platform::foundation::Error{"TypedName", static_cast<int>(why), std::move(message)};
}

}  // namespace

platform::foundation::Status checkTypedName(std::string_view name, bool atDocumentsRoot) {
    using Why = TypedNameRefusal;
    // Each reason in the words of what the person typed, checked before the general rule below, whose
    // message would name the whole (maybe very long) name.
    if (name.empty()) return refused(Why::Empty, "Please enter a name.");
    if (hasControlCharacter(name))
        return refused(Why::ControlCharacter, "A name cannot contain a line break, a tab or another control character.");
    if (name.find_first_of("/\\") != std::string_view::npos)
        return refused(Why::PathSeparator, "A name cannot contain \"/\" or \"\\\".");
    if (name == "." || name == "..")
        return refused(Why::FolderReference, "\".\" and \"..\" cannot be used as names: they stand for folders.");
    if (isBlanksOnly(name)) return refused(Why::BlanksOnly, "A name cannot be made of blanks only.");
    if (name.size() > platform::foundation::kMaxNameBytes) {
        return refused(Why::TooLong, "The name is too long: it takes " + std::to_string(name.size()) +
                                         " bytes, and a name may take at most " +
                                         std::to_string(platform::foundation::kMaxNameBytes) + ".");
    }
    if (auto safe = platform::foundation::safePathComponent(name); !safe.ok()) {
        return refused(Why::NotText, safe.error().message);
    }
    // The same exact comparisons the lists use to hide these items, so that nothing made here vanishes.
    const std::string typed(name);
    const bool hidden = typed == ".DS_Store" || typed == kPlaceholderFileName;
    if (hidden || (atDocumentsRoot && isScratchFolderName(typed))) {
        return refused(Why::KeptByTheProgram,
                       "\"" + typed + "\" is a name Velt Files keeps for itself. Please choose another name.");
    }
    return {};
}
