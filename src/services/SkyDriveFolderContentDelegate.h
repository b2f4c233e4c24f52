#pragma once

#include "state/ItemRecord.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"

class SkyDriveFolderContent;

// What a screen hears from a SkyDrive folder listing: exactly one of the two answers per request.
class SkyDriveFolderContentDelegate {
public:
    virtual ~SkyDriveFolderContentDelegate() = default;
    // Also sent, with no rows, for an empty folder.
    virtual void folderContentLoaded(const ItemRecordList& records) = 0;
    virtual void folderContentLoadingFailedSender(const platform::foundation::Error& error,
                                                  SkyDriveFolderContent& sender) = 0;
    // The listing pauses before asking again, long enough to show; told with no length as it goes on.
    virtual void folderContentWaiting(const platform::net::RetryWait& /*wait*/) {}
};
