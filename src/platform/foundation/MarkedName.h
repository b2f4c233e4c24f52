#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// `name` with `mark` put where the person reads it as part of the name: before a file's extension
// ("report (2).pdf"), at the end of a folder's name or of a name without one ("B (old)"). Never longer
// than a name may be: a long name gives up the end of its own part, never the mark or the extension.
std::string markedName(std::string_view name, std::string_view mark, bool isFolder);

}  // namespace platform::foundation
