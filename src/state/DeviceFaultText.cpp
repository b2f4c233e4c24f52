/*
 * Words failures for a person: system codes become short clauses, and the other functions build
 * sentences around them. deviceFaultClause gives a clause without capital or full stop, fit to
 * follow a colon, and asSentence dresses it up when it stands alone. Errors without a system code
 * take their words from clientErrorText instead.
 */
#include "state/DeviceFaultText.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include "platform/foundation/PathSafety.h"
#include "state/ClientErrorText.h"

std::string asSentence(std::string clause) {
    // Empty stays empty, which withErrorCause relies on to add nothing; it also protects the
    // access to the first character.
    if (clause.empty()) return clause;
    clause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(clause[0])));
    if (clause.back() != '.' && clause.back() != '?' && clause.back() != '!') clause += '.';
    return clause;
}

std::string errorCause(const platform::foundation::Error& error) {
    // A system code wins over the error's own message, which is then not shown.
    if (error.systemCode != 0) return deviceFaultSentence(error.systemCode);
    return asSentence(clientErrorText(error, ""));
}

std::string withErrorCause(const std::string& words, const platform::foundation::Error& error) {
    const std::string cause = errorCause(error);
    // A cause already contained in the words is not repeated.
    return cause.empty() || words.find(cause) != std::string::npos ? words : words + "\n" + cause;
}

std::string deviceFaultClause(int systemCode) {
    switch (systemCode) {
        case ENOSPC: return "the device is full";
        case EDQUOT: return "the space this device allows for these files is used up";
        case EROFS: return "the device's storage can only be read, not written";
        case EACCES:
        case EPERM: return "permission was refused";
        case ENAMETOOLONG: return "the name is too long for the device";
        case EIO: return "the device could not read or write it";
        case EXDEV: return "the item would have to move to another disk of the device";
        case EMFILE:
        case ENFILE: return "too many files are open";
        case ENOENT: return "it is no longer there";
        case EISDIR: return "a folder of that name is in the way";
        default: break;
    }
    // Codes not listed use the system's text, its first letter lowered to read on after "can't be
    // read: ".
    std::string text = std::generic_category().message(systemCode);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string deviceFaultSentence(int systemCode) { return asSentence(deviceFaultClause(systemCode)); }

std::string unreadableText(const std::string& name, int systemCode) {
    return "\"" + platform::foundation::displayableName(name) + "\" can't be read: " + deviceFaultClause(systemCode) + ".";
}

std::string folderNotWrittenText(const std::string& folder, int systemCode) {
    return deviceFolderSubject(folder) + " can't be written: " + deviceFaultClause(systemCode) + ".";
}

std::string deviceFolderSubject(const std::string& folder) {
    // Looks for the last slash before any trailing ones: "a/b//" gives "b//", trimmed to "b"
    // below. An empty text or one of slashes alone ends up empty and names the top folder.
    const auto slash = folder.find_last_of('/', folder.find_last_not_of('/'));
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    while (!last.empty() && last.back() == '/') last.pop_back();
    if (last.empty()) return "The device's top folder";
    return "The folder \"" + platform::foundation::displayableName(last) + "\"";
}
