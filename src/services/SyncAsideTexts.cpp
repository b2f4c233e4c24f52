/*
 * Builds the sentences told about folders a stopped sync left aside; each function only joins the
 * strings it is given, so paths and causes appear as passed.
 */
#include "services/SyncAsideTexts.h"

std::string putBackUnderAnotherNameText(const std::map<std::string, std::string>& putBack) {
    // An empty map still yields this heading with nothing below it, so a caller has to check
    // first.
    std::string text = "These folders were put back under another name because their names were taken on Dropbox "
                       "while a stopped sync had them aside:";
    for (const auto& [original, now] : putBack) text += "\n\"" + original + "\" is now \"" + now + "\"";
    return text;
}

std::string asideNotSettledText(const std::string& folder, const std::string& why) {
    // One full stop goes: "Dropbox is unlinked." becomes "(Dropbox is unlinked)", while an empty
    // cause leaves out the brackets.
    std::string cause = why;
    // The cause sits inside the sentence.
    if (cause.ends_with('.')) cause.pop_back();
    return "A stopped sync was deleting the folder \"" + folder +
           "\" on Dropbox and it can't be put right now" + (cause.empty() ? "" : " (" + cause + ")") +
           ". It will be tried again at the next start.";
}

std::string asideLeftAsItIsText(const std::string& folder) {
    return "A stopped sync was deleting the folder \"" + folder +
           "\" on Dropbox, and which item it set aside can't be told from one of yours, so nothing was changed "
           "there. Check the hidden items beside it on Dropbox.";
}
