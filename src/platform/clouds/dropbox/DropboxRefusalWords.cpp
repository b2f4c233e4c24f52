/*
 * Turns the chain of tags in a Dropbox refusal into one sentence for a person. refusalWords takes
 * the caller's tags, or failing those the ones tagsOfSummary can split out of the summary, and
 * searches them from the innermost outwards in kWords. When none is known it quotes the chain, and
 * without a chain it falls back to a general sentence, so the result is never empty.
 */
#include "platform/clouds/dropbox/DropboxRefusalWords.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::clouds::dropbox::wire {

namespace {

// Tags are matched whole. The count must equal the number of rows: a larger one would fill the
// array up with empty pairs, a smaller one does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kWords{{
    {"not_found", "Dropbox no longer holds it there"},
    {"not_file", "Dropbox holds a folder there, not a file"},
    {"not_folder", "Dropbox holds a file there, not a folder"},
    {"malformed_path", "Dropbox cannot take that name or path"},
    {"restricted_content", "Dropbox has restricted this file, so it cannot be used this way"},
    {"conflict", "Dropbox already holds an item of that name there"},
    {"insufficient_space", "Dropbox has no space left in this account"},
    {"insufficient_quota", "Dropbox has no space left in this account"},
    {"disallowed_name", "Dropbox does not allow that name"},
    {"no_write_permission", "Dropbox does not let this account change that folder"},
    {"no_permission", "Dropbox does not let this account do that"},
    {"team_folder", "Dropbox does not allow that on a team folder"},
    {"too_many_write_operations", "Dropbox is busy with other changes to this account; try again shortly"},
    {"too_many_requests", "Dropbox is busy with other changes to this account; try again shortly"},
    {"too_many_files", "Dropbox cannot do that to a folder holding so many files at once"},
    {"cant_move_folder_into_itself", "Dropbox cannot move a folder into itself"},
    {"cant_copy_shared_folder", "Dropbox cannot copy a shared folder"},
    {"cant_nest_shared_folder", "Dropbox cannot put a shared folder inside another shared folder"},
    {"duplicated_or_nested_paths", "Dropbox cannot do that to a folder and an item inside it at once"},
    {"payload_too_large", "Dropbox refused it as too large for one request"},
    {"content_hash_mismatch", "Dropbox did not receive what was sent"},
    {"incorrect_offset", "Dropbox did not receive what was sent"},
    {"expired_access_token", "Dropbox no longer accepts this sign-in; sign in to Dropbox again"},
    {"invalid_access_token", "Dropbox no longer accepts this sign-in; sign in to Dropbox again"},
    {"missing_scope", "Dropbox does not let this sign-in do that; sign in to Dropbox again"},
    {"user_suspended", "Dropbox has suspended this account"},
    {"internal_error", "Dropbox had a problem of its own; try again later"},
}};

// Lower-case ASCII letters, digits and underscores only, so prose with blanks or capitals is not
// mistaken for a chain.
bool isTagCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// "to/no_write_permission/.." -> {"to", "no_write_permission"}; nothing unless the whole text is such a chain.
std::vector<std::string> tagsOfSummary(std::string_view summary) {
    // Without this the closing "/.." would be split off as a tag of its own, and its dots would
    // void the whole chain.
    while (!summary.empty() && (summary.back() == '.' || summary.back() == '/' || summary.back() == ' '))
        summary.remove_suffix(1);
    std::vector<std::string> tags;
    // The bound is inclusive so that an empty summary still runs once, finds an empty tag and
    // returns nothing. For "to/no_permission" the starts are 0 and 3, and then 17, past the length
    // of 16.
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find('/', start), summary.size());
        const std::string_view tag = summary.substr(start, end - start);
        // One bad piece discards the tags already found: "path//conflict" gives nothing.
        if (tag.empty() || !std::all_of(tag.begin(), tag.end(), isTagCharacter)) return {};
        tags.emplace_back(tag);
        start = end + 1;
    }
    return tags;
}

}  // namespace

// For {"path", "conflict", "file"} the last tag is not in the table, so "conflict" decides. A
// caller's tags win over the summary even when none of them is known.
std::string refusalWords(std::vector<std::string> tags, std::string_view summary) {
    if (tags.empty()) tags = tagsOfSummary(summary);
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        for (const auto& [known, words] : kWords)
            if (*tag == known) return std::string(words);
    }
    // Reached when the caller gave no tags and the summary was not a chain either.
    if (tags.empty()) return "Dropbox refused it";
    std::string chain;
    for (const std::string& tag : tags) chain += (chain.empty() ? "" : "/") + tag;
    return "Dropbox refused it (its reason: \"" + chain + "\")";
}

}  // namespace platform::clouds::dropbox::wire
