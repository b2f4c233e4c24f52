#pragma once

#include <string>

// A file the program wrote into a folder of its own making, as it wrote it: its path below that folder
// and its content (the service's content hash). Only a file that still matches it is the program's to
// remove; anything else saved there came from someone else.
struct WrittenFile {
    std::string path;
    std::string contentHash;
};
