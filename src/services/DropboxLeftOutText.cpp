/*
 * Builds the text about entries a copy could not bring: a line for each entry, then one message
 * that puts such lines under a fixed heading.
 */
#include "services/DropboxLeftOutText.h"

namespace dropbox_left_out {

std::string line(const platform::clouds::dropbox::DBMetadata::LeftOutEntry& entry, const std::string& listedFolder) {
    const std::string place = entry.path.empty() ? "an entry in \"" + listedFolder + "\"" : "\"" + entry.path + "\"";
    return place + ": on Dropbox, listed as " + entry.why;
}

std::string notCopiedMessage(const std::vector<std::string>& lines) {
    std::string message = "These items were not copied because they cannot be copied here:";
    // The break comes before each line, so an empty list gives the heading alone.
    for (const auto& each : lines) message += "\n" + each;
    return message;
}

}  // namespace dropbox_left_out
