#include "actions/ReplaceTexts.h"

#include "actions/FolderAddress.h"
#include "actions/MovedSourceTexts.h"

std::string replaceRefusedText(bool isFolder, Storage storage) {
    return "This " + std::string(isFolder ? "folder" : "file") + " was changed on " + std::string(storageTitle(storage)) +
           " after the folder was listed, so it was not replaced.";
}

std::string oldKeptAsideText(const std::string& name, Storage storage) {
    return "\"" + name + "\" on " + placeName(storage) +
           " was changed or taken by another item meanwhile, so the old one was kept beside it under another name.";
}

std::string oldKeptNewerText(const std::string& name, const std::string& keptAs, Storage storage) {
    return "\"" + name + "\" on " + placeName(storage) +
           " was replaced, but the old one held what was saved in it after it was listed, so it was kept as \"" + keptAs + "\".";
}

std::string oldPutBackText(const std::string& name) { return "The old \"" + name + "\" was put back as it was."; }

std::string alreadyReplacedText(const std::string& name) {
    return "\"" + name + "\" had already replaced the old one when the transfer was cancelled.";
}

std::string cancelledMoveKeptSourceText(const std::string& name, Storage from) {
    return "Its source \"" + name + "\" was kept on " + sourcePlaceName(from) + ".";
}
