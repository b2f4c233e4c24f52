#pragma once

#include <string>

// The content type a file is declared with when it goes to a cloud or into a mail, taken from its
// extension (any letter case); "application/octet-stream" for anything not known.
std::string mimeTypeForFileName(const std::string& fileName);
