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
    return asSentence(clientErrorText(error, device));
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
    return std::string(subject) + " could not be " + std::string(notDone) + (cause.empty() ? "." : ": " + cause + ".");
}
