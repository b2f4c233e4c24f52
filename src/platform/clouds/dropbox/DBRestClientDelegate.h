#pragma once

#include <string>

#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::dropbox {

class DBRestClient;

// The answers of a DBRestClient, each on the main run loop; an owner overrides those it waits for.
class DBRestClientDelegate {
public:
    virtual ~DBRestClientDelegate() = default;

    // `metadata.path()` is the path text the listing was asked for.
    virtual void restClientLoadedMetadata(DBRestClient&, const DBMetadata& /*metadata*/) {}
    virtual void restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    virtual void restClientLoadProgressForFile(DBRestClient&, double /*progress*/, const std::string& /*destPath*/) {}
    // `storedAt` is the destination asked for, or, where a file came under that name while the file
    // loaded, the free name beside it the file was kept under (which the caller names).
    virtual void restClientLoadedFile(DBRestClient&, const std::string& /*storedAt*/) {}
    virtual void restClientLoadFileFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    virtual void restClientUploadProgressForFileFrom(DBRestClient&, double /*progress*/, const std::string& /*destPath*/,
                                                     const std::string& /*srcPath*/) {}
    // `destPath` is the destination asked for; `metadata` says where the file was stored.
    virtual void restClientUploadedFileFromMetadata(DBRestClient&, const std::string& /*destPath*/,
                                                    const std::string& /*srcPath*/, const DBMetadata& /*metadata*/) {}
    virtual void restClientUploadFileFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    virtual void restClientCreatedFolder(DBRestClient&, const DBMetadata& /*folder*/) {}
    virtual void restClientCreateFolderFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    // `path` is the text the delete was asked with.
    virtual void restClientDeletedPath(DBRestClient&, const std::string& /*path*/) {}
    virtual void restClientDeletePathFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    virtual void restClientMovedPathTo(DBRestClient&, const std::string& /*fromPath*/, const DBMetadata& /*result*/) {}
    virtual void restClientMovePathFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    virtual void restClientCopiedPathTo(DBRestClient&, const std::string& /*fromPath*/, const DBMetadata& /*result*/) {}
    virtual void restClientCopyPathFailedWithError(DBRestClient&, const DBError& /*error*/) {}

    // A request of the delegate's pauses before trying again, long enough for the person to be shown
    // (see net::HttpCallbacks::waiting); told again with no length as it goes on.
    virtual void restClientWaiting(DBRestClient&, const net::RetryWait& /*wait*/) {}

    virtual void restClientLoadedSharableLinkForFile(DBRestClient&, const std::string& /*link*/,
                                                      const std::string& /*path*/) {}
    virtual void restClientLoadSharableLinkFailedWithError(DBRestClient&, const DBError& /*error*/) {}
};

}  // namespace platform::clouds::dropbox
