/*
 * Words the notice about items kept beside an archive, with singular or plural chosen by their
 * count and the sentence by whether the archive was made.
 */
#include "services/ZipKeptText.h"

#include "platform/foundation/PathSafety.h"

namespace {

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string quotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + "\"" +
                platform::foundation::displayableName(names[i]) + "\"";
    return text;
}

}  // namespace

std::string keptBesideText(const std::vector<std::string>& keptAs, bool archiveMade) {
    // An empty list would count as plural and give a sentence without names, so callers check that
    // something was kept before asking for the text.
    const bool one = keptAs.size() == 1;
    if (!archiveMade)
        return std::string(one ? "The item that had its name is" : "The items that had its name are") + " kept as " +
               quotedNames(keptAs) + ".";
    return std::string(one ? "The item that had its name was not the file the folder's listing showed, so it was"
                           : "The items that had its name were not the file the folder's listing showed, so they were") +
           " kept beside it as " + quotedNames(keptAs) + ".";
}
