#include "actions/FailureCause.h"

#include <cctype>

#include "actions/StorageRequests.h"
#include "state/ClientErrorText.h"

// The program's own sentences start small after the colon; a service's words stay as they came.
std::string causeClause(const platform::foundation::Error& error) {
    const bool own = StorageRequests::isOwnWords(error);
    if (!own && error.systemCode != 0) return deviceFaultClause(error.systemCode);
    std::string cause = failureCause(error);
    if (!cause.empty() && cause.back() == '.') cause.pop_back();
    // "The device is full", "A file or folder ...": not a name or a word in capitals.
    const bool startsASentence = cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) &&
                                 (std::islower(static_cast<unsigned char>(cause[1])) || cause[1] == ' ');
    if ((own || StorageRequests::isNameTaken(error)) && startsASentence)
        cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    return cause;
}

std::string failureCause(const platform::foundation::Error& error) {
    if (StorageRequests::isNameTaken(error)) return "A file or folder of that name is already there.";
    // The requests' own words name items as the person sees them; any other is told by its kind.
    if (!StorageRequests::isOwnWords(error)) return errorCause(error);
    const std::string device = error.systemCode != 0 ? deviceFaultSentence(error.systemCode) : std::string();
    // Written as sentences already; one may begin with an item's name, which keeps its case.
    std::string words = clientErrorText(error, device);
    if (!words.empty() && words.back() != '.' && words.back() != '?' && words.back() != '!') words += '.';
    return words;
}

std::string withCause(const std::string& words, const std::optional<platform::foundation::Error>& error) {
    if (!error) return words;
    const std::string cause = failureCause(*error);
    if (cause.empty() || words.find(cause) != std::string::npos) return words;
    // Words that tell the cause already, after a colon.
    if (const std::string clause = causeClause(*error); !clause.empty() && words.find(clause) != std::string::npos)
        return words;
    return words + "\n" + cause;
}

std::string stepFailedText(std::string_view subject, std::string_view notDone, const platform::foundation::Error& error) {
    const std::string cause = causeClause(error);
    // A cause that tells of the same item already ("\"a.txt\" can't be read: ...") says it alone.
    const bool sameSubject = !subject.empty() && cause.size() > subject.size() &&
                             std::tolower(static_cast<unsigned char>(cause[0])) == std::tolower(static_cast<unsigned char>(subject[0])) &&
                             std::string_view(cause).substr(1, subject.size() - 1) == subject.substr(1) &&
                             cause[subject.size()] == ' ';
    if (sameSubject) return asSentence(cause);
    return std::string(subject) + " could not be " + std::string(notDone) + (cause.empty() ? "." : ": " + cause + ".");
}
