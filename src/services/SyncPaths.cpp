/*
 * Works on sync paths purely as text, without looking at the disk or at Dropbox. The comparisons
 * go byte by byte, so both sides must be in the same form: either folded by keyOf beforehand, or
 * passed to the variant that folds them itself. The root is an empty string for the tests of what
 * lies below a folder, which is what trimming the trailing slash makes of "/".
 */
#include "services/SyncPaths.h"

#include <cstdint>
#include <cstdio>

#include "platform/foundation/NameFolding.h"
#include "platform/foundation/NameWithin.h"
#include "state/ReplaceJournal.h"

namespace sync_paths {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    return path;
}

std::string keyOf(std::string_view text) { return platform::foundation::foldedName(text); }

std::string whyDropboxRefuses(std::string_view name) {
    if (!platform::foundation::isUnicodeText(name)) return "the name is not valid Unicode text";
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
        return "a name may not end in a blank";
    return {};
}

bool isHiddenName(const std::string& name) { return name.starts_with(".") || ReplaceJournal::isScratchName(name); }

namespace {

constexpr std::string_view kDeletingAside = ".sync deleting ";

// In UTF-8 each byte after a character's first has the form 10xxxxxx.
bool continuesCharacter(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// "é" -> "U+00E9"; each character of UTF-8 text by its code point.
std::string codePointsOf(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: for "é" (C3 A9) it is 0x1F, leaving 3, and
        // (3 << 6) | 0x29 gives 0xE9. The loop's bound on the text size stops a character cut
        // short at the end from being read past.
        std::uint32_t point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t next = 1; next < length && at + next < text.size(); ++next)
            point = (point << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3Fu);
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(point));
        shown += (shown.empty() ? "" : " ") + std::string(hex);
        at += length;
    }
    return shown;
}

}  // namespace

std::string spellingDifference(const std::string& here, const std::string& there) {
    // The common start is counted in bytes, then backs up to a whole character: "é" (C3 A9) and
    // "è" (C3 A8) share C3, yet both are shown complete.
    std::size_t prefix = 0;
    while (prefix < here.size() && prefix < there.size() && here[prefix] == there[prefix]) ++prefix;
    while (prefix > 0 && (continuesCharacter(here[prefix]) || continuesCharacter(there[prefix]))) --prefix;
    std::size_t suffix = 0;
    // Leaving out the prefix keeps the two common parts from overlapping: for "aa" and "aaa" the
    // prefix is 2, so the suffix stays 0 and the difference is "" against "a".
    while (suffix < here.size() - prefix && suffix < there.size() - prefix &&
           here[here.size() - 1 - suffix] == there[there.size() - 1 - suffix])
        ++suffix;
    // The common end starts on a character of its own in both.
    while (suffix > 0 && continuesCharacter(here[here.size() - suffix])) --suffix;
    const std::string_view mine = std::string_view(here).substr(prefix, here.size() - prefix - suffix);
    const std::string_view theirs = std::string_view(there).substr(prefix, there.size() - prefix - suffix);
    return "\"" + std::string(mine) + "\" (" + codePointsOf(mine) + ") here, \"" + std::string(theirs) + "\" (" +
           codePointsOf(theirs) + ") there";
}

std::string deletingAsideName(const std::string& name, const std::string& tag) {
    return platform::foundation::nameWithin(std::string(kDeletingAside) + name, " " + tag);
}

bool isBelow(const std::string& key, const std::string& folder) {
    // The key needs at least one character after the slash, so "/A/" is not below "/A". With an
    // empty folder "/A" counts as below it, but with "/" it does not, since the slash is looked
    // for after the folder's text.
    return key.size() > folder.size() + 1 && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == '/';
}

bool isAtOrBelow(const std::string& key, const std::string& folder) { return key == folder || isBelow(key, folder); }

bool isBelowIgnoringCase(const std::string& key, const std::string& folder) {
    return isBelow(keyOf(key), keyOf(folder));
}

std::filesystem::path localRoot(const std::filesystem::path& documents, const std::string& attachedLocalPath,
                                const std::string& dropboxFolder, bool namedAfterLastComponent) {
    std::filesystem::path parent = documents;
    const auto start = attachedLocalPath.find_first_not_of('/');
    // Leading slashes are dropped because appending an absolute path would replace Documents
    // instead of extending it.
    if (start != std::string::npos) parent /= attachedLocalPath.substr(start);
    const auto folderStart = dropboxFolder.find_first_not_of('/');
    if (folderStart == std::string::npos) return parent.lexically_normal();
    const std::string folder = dropboxFolder.substr(folderStart);
    if (!namedAfterLastComponent) return (parent / folder).lexically_normal();
    // "/Work/Notes" gives "Notes" here and "Work/Notes" above; a trailing slash would leave an
    // empty last component.
    return (parent / folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1)).lexically_normal();
}

std::string parentOf(const std::string& key) {
    const auto slash = key.rfind('/');
    // A key without a slash also gets "/".
    if (slash == std::string::npos || slash == 0) return "/";
    return key.substr(0, slash);
}

}  // namespace sync_paths
