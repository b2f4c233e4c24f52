#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/EmulatorTypes.h"

namespace cloud_emulator {

// The three upload forms of POST /upload/drive/v3/files (files.create) and of
// PATCH /upload/drive/v3/files/{fileId} (files.update of the content): uploadType=media (bytes only),
// multipart (multipart/related: metadata JSON, then the bytes) and resumable (a session URL, then PUTs
// of chunks with Content-Range, answered 308 with the Range received until the last one). A session
// lives a week from its start; after that its URL answers 404 and what it received is gone.
class DriveUploads {
public:
    using Query = std::map<std::string, std::string>;
    // Stores the received bytes: as a new file made from `metadata` when `fileId` is empty, else as the
    // new content of that file, which `metadata` and the upload's query (addParents, removeParents)
    // change as files.update does. Answers for the file (with the query's `fields`), or the refusal.
    using Store = std::function<EmulatorResponse(const std::string& fileId, const nlohmann::json& metadata,
                                                 const std::filesystem::path& content, const std::string& mediaType,
                                                 const Query& query)>;

    DriveUploads(DriveStore& store, Store storeUpload);
    ~DriveUploads();

    // POST /upload/drive/v3/files (empty `fileId`) or PATCH /upload/drive/v3/files/{fileId}
    EmulatorResponse start(const EmulatorRequest& request, const std::string& fileId);
    // PUT <session URL>: the session URL is the credential, so no access token is demanded.
    EmulatorResponse resume(const EmulatorRequest& request);

private:
    // A resumable upload still receiving its chunks.
    struct Session;

    EmulatorResponse media(const EmulatorRequest& request, const std::string& fileId);
    EmulatorResponse multipart(const EmulatorRequest& request, const std::string& fileId);
    EmulatorResponse openSession(const EmulatorRequest& request, const std::string& fileId);
    EmulatorResponse finish(const std::string& uploadId);
    // Forgets the sessions a week old, with the bytes they had received.
    void dropExpiredSessions();

    DriveStore& m_store;
    Store m_storeUpload;
    std::map<std::string, Session> m_sessions;
    // The answer of each session that made its file, by upload id.
    std::map<std::string, EmulatorResponse> m_finished;
};

}  // namespace cloud_emulator
