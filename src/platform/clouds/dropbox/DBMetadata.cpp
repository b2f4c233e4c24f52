/*
 * Derives display text from an entry's path and byte count.
 */
#include "platform/clouds/dropbox/DBMetadata.h"

#include <cstdio>

namespace platform::clouds::dropbox {

std::string DBMetadata::filename() const {
    const auto slash = m_path.find_last_of('/');
    // A path without a slash is its own name; one ending in a slash gives an empty name.
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

std::string DBMetadata::humanReadableSize() const {
    static const char* kUnits[] = {"KB", "MB", "GB"};
    if (m_totalBytes < 1024) return std::to_string(m_totalBytes) + " bytes";
    double value = static_cast<double>(m_totalBytes) / 1024.0;
    int unit = 0;
    // GB is the last unit, so 2048 GB reads "2048.0 GB".
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace platform::clouds::dropbox
