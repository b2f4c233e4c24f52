/*
 * Builds each sentence from its arguments alone and keeps nothing between calls. The two texts
 * about an old item that was kept stop at the word "kept" and let keptWhere finish them, full stop
 * included, so nothing may be added after its result. The refusal for a named item puts the name
 * before the unnamed refusal, so both share one wording.
 */
#include "actions/ReplaceTexts.h"

#include <string_view>

#include "actions/FolderAddress.h"
#include "actions/MovedSourceTexts.h"
#include "platform/foundation/PathSafety.h"

std::string replaceRefusedText(bool isFolder, Storage storage) {
    return "This " + std::string(isFolder ? "folder" : "file") + " was changed on " + std::string(storageTitle(storage)) +
           " after the folder was listed, so it was not replaced.";
}

std::string namedReplaceRefusedText(const std::string& name, bool isFolder, Storage storage) {
    return "\"" + platform::foundation::displayableName(name) + "\": " + replaceRefusedText(isFolder, storage);
}

namespace {

// The end of a sentence telling where the old item was kept, after "kept".
std::string keptWhere(const KeptOld& kept, const char* beside) {
    // A name in keptAs wins over unnamedBecause. With " beside it" and "B (old)" the sentence
    // ends: beside it as "B (old)". With both fields empty it ends right after `beside`.
    if (!kept.keptAs.empty()) return std::string(beside) + " as \"" + kept.keptAs + "\".";
    if (kept.unnamedBecause.empty()) return std::string(beside) + ".";
    // A service's own message may end its sentence; the reason sits inside one.
    std::string_view why = kept.unnamedBecause;
    // Only one stop is dropped, so "Disk full." reads "(Disk full)". The view points into `kept`,
    // which must stay alive until the string is built.
    if (why.ends_with('.')) why.remove_suffix(1);
    return std::string(beside) + ", but could not be given a name of its own (" + std::string(why) +
           "); Velt Files names it when it next starts.";
}

}  // namespace

std::string oldKeptAsideText(const std::string& name, const KeptOld& kept, Storage storage) {
    return "\"" + name + "\" on " + placeName(storage) + " was changed or taken by another item meanwhile, so the old one was kept" +
           keptWhere(kept, " beside it");
}

std::string oldKeptNewerText(const std::string& name, const KeptOld& kept, Storage storage) {
    // The device removes what the listing showed of the old folder and keeps only what came after it.
    if (storage == Storage::Device)
        return "\"" + name + "\" on " + placeName(storage) +
               " was replaced; of the old one, only what was saved in it after it was listed was kept" + keptWhere(kept, "");
    // `beside` is empty here, so the ending must bring its own leading space or punctuation, as
    // each ending in keptWhere does.
    return "\"" + name + "\" on " + placeName(storage) +
           " was replaced, but the old one held what was saved in it after it was listed, so it was kept" + keptWhere(kept, "");
}

std::string oldPutBackText(const std::string& name) { return "The old \"" + name + "\" was put back as it was."; }

std::string newKeptText(const std::string& name, bool isFolder, const std::string& left) {
    // A file is kept or replaced as a whole, so `left` is used for folders only.
    if (!isFolder) return "\"" + name + "\" was saved over from elsewhere meanwhile, so it stays as it is.";
    return "\"" + name + "\" holds what was saved in it from elsewhere meanwhile, which stays there (" + left + ").";
}

std::string cutOffKeptText(const std::string& name, bool also, const std::string& files) {
    return "\"" + name + "\" " + (also ? "also holds" : "holds") +
           " what could not be told apart from what was being copied when the copy was stopped, which stays there (" + files + ").";
}

std::string alreadyReplacedText(const std::string& name) {
    return "\"" + name + "\" had already replaced the old one when the transfer was cancelled.";
}

std::string cancelledMoveKeptSourceText(const std::string& name, Storage from) {
    return "Its source \"" + name + "\" was kept on " + sourcePlaceName(from) + ".";
}
