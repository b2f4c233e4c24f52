#pragma once

#include <string>
#include <vector>

// What the person reads of files that grew while they were zipped, by their names as the person sees
// them ("Logs/app.log" below a zipped folder): '"app.log" grew while it was zipped: the archive holds
// it as it was when the zip began.' A few are named, the rest counted.
std::string grewWhileZippedText(std::vector<std::string> names);
