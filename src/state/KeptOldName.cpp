/*
 * Chooses the mark by number, and markedName fits it into the name.
 */
#include "state/KeptOldName.h"

#include "platform/foundation/MarkedName.h"

std::string keptOldName(const std::string& name, bool isFolder, int number) {
    const std::string mark = number <= 1 ? " (old)" : " (old " + std::to_string(number) + ")";
    return platform::foundation::markedName(name, mark, isFolder);
}
