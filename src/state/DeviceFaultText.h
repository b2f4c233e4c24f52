#pragma once

#include <string>

#include "platform/foundation/Error.h"

// A failure's cause in the words a person reads, by its kind: a fault of this device's files by its
// errno ("The device is full."), never by its message, which names the program's paths; a client's
// by the service's reason, as far as it is safe to show (clientErrorText).

// A clause as a sentence: its first letter in capitals, a full stop at its end unless it has one.
std::string asSentence(std::string clause);
// The cause as a sentence; empty when nothing can be said.
std::string errorCause(const platform::foundation::Error& error);
// The screen's own `words` with that cause on a line of its own after them.
std::string withErrorCause(const std::string& words, const platform::foundation::Error& error);
// A fault of this device's files by its errno, as a clause: "the device is full".
std::string deviceFaultClause(int systemCode);
// The same as a sentence: "The device is full."
std::string deviceFaultSentence(int systemCode);
// A device item that could not be read: ""a.txt" can't be read: permission was refused."
std::string unreadableText(const std::string& name, int systemCode);
// A device folder that could not be written into: "The folder "Inbox" can't be written: the device is full."
std::string folderNotWrittenText(const std::string& folder, int systemCode);
// A device folder as a message names it: "The folder "Inbox"", or the storage's top folder.
std::string deviceFolderSubject(const std::string& folder);
