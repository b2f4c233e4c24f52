#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// The form by which Dropbox matches names: full Unicode case folding and NFC composition, so that
// "Ärger.txt" and "ärger.txt", or "café" composed and decomposed, are one name. A text that is not
// valid UTF-8 keeps its bytes, with only its ASCII capitals lowered.
std::string foldedName(std::string_view text);

// Whether the text is valid UTF-8, the only form names are stored in on Dropbox.
bool isUnicodeText(std::string_view text);

}  // namespace platform::foundation
