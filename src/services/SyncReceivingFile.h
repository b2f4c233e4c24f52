#pragma once

#include <filesystem>

// Where the sync's download lands before it is placed: a file of the program's own in its temporary
// folder under Library, which no listing shows and nothing else writes, named for this process and a
// count. Dropping one removes it from there (AppHome::removeTemporary): it is never among the person's items.
namespace sync_receiving {

std::filesystem::path newPath();
void drop(const std::filesystem::path& receiving);

}  // namespace sync_receiving
