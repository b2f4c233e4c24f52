/*
 * Turns the items, paths and notes of an unzip into the sentences the person reads. The texts
 * about items and paths pass through one shared helper that shortens long lists, and each adds its
 * own wording around the result; notes are joined in full.
 */
#include "transfer/UnzipTexts.h"

namespace {

// Names told before the rest are only counted.
constexpr std::size_t kNamesTold = 3;

template <typename Item, typename Tell>
std::string listed(const std::vector<Item>& items, const std::string& between, Tell tell) {
    std::string told;
    // Five quoted paths a to e with a comma between them give "a", "b", "c" and 2 more; exactly
    // three are named with no count after them.
    for (std::size_t i = 0; i < items.size() && i < kNamesTold; ++i) told += (i == 0 ? "" : between) + tell(items[i]);
    if (items.size() > kNamesTold) told += " and " + std::to_string(items.size() - kNamesTold) + " more";
    return told;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string keptAs(const UnzipKeptFile& file) { return quoted(file.path) + " as " + quoted(file.keptAs); }

}  // namespace

std::string itemsInTheWayText(const std::vector<UnzipItemInTheWay>& items) {
    const auto kind = [](UnzipItemInTheWay::Kind kind) {
        switch (kind) {
            case UnzipItemInTheWay::Kind::Folder: return "a folder";
            case UnzipItemInTheWay::Kind::Link: return "a link";
            // A file leaves the switch for the return below it. Having no default case lets a
            // compiler warn when a new kind is added without its words.
            case UnzipItemInTheWay::Kind::File: break;
        }
        return "a file";
    };
    const std::string told = listed(items, "; ", [&](const UnzipItemInTheWay& item) {
        return quoted(item.path) + " is " + kind(item.kind) + " here, and the archive has " +
               (item.archiveHasFolder ? "a folder" : "a file") + " of that name";
    });
    return told + ". Nothing of the archive was put in place. Rename or move " + (items.size() == 1 ? "it" : "them") +
           ", then unzip again.";
}

std::string keptBesideText(const std::vector<UnzipKeptFile>& kept) {
    if (kept.size() == 1)
        return quoted(kept[0].path) + " was saved or changed since the folder was listed, so it was kept beside the new one as " +
               quoted(kept[0].keptAs) + ".";
    return "These files were saved or changed since the folder was listed, so each was kept beside its new one: " +
           listed(kept, ", ", keptAs) + ".";
}

std::string keptWhileTakenBackText(const std::vector<UnzipKeptFile>& kept) {
    // The list is walked twice, first for the names taken and then for the old and new names in
    // pairs; both walks stop at the same limit, so they tell of the same files.
    return "Another item took the name of " + listed(kept, ", ", [](const UnzipKeptFile& file) { return quoted(file.path); }) +
           " meanwhile, so the old one was kept beside it: " + listed(kept, ", ", keptAs) + ".";
}

std::string leftStandingText(const std::vector<std::string>& paths) {
    return "What was saved or changed there since was left as it is: " + listed(paths, ", ", quoted) + ".";
}

std::string notSettledText(const std::vector<std::string>& notes) {
    std::string why;
    // The separator goes in only once there is text before it, so notes x and y read "x; y".
    for (const auto& note : notes) why += (why.empty() ? "" : "; ") + note;
    return "what was unzipped can't be put right now (" + why + "). It will be tried again at the next start.";
}
