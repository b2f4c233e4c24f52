/*
 * Builds the one-line notice for a download stored under another name, passing the asked name, its
 * folder's name and the stored name through displayableName first.
 */
#include "services/DownloadKeptBeside.h"

#include "platform/foundation/PathSafety.h"

std::string downloadKeptBesideLine(const std::filesystem::path& asked, const std::filesystem::path& storedAt) {
    using platform::foundation::displayableName;
    return "\"" + displayableName(asked.filename().string()) + "\" came into \"" +
           displayableName(asked.parent_path().filename().string()) + "\" while it downloaded, so the download was kept beside it as \"" +
           displayableName(storedAt.filename().string()) + "\".";
}
