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

// The three upload forms of POST /upload/drive/v3/files: uploadType=media (bytes only), multipart
// (multipart/related: metadata JSON, then the bytes) and resumable (a session URL, then PUTs of
// chunks with Content-Range, answered 308 with the Range received until the last one).
class DriveUploads {
public:
    // Makes the file from its metadata and the received bytes, and answers for it (or the refusal).
    using Create = std::function<EmulatorResponse(const nlohmann::json& metadata,
                                                  const std::filesystem::path& content,
                                                  const std::string& mediaType, const std::string& fields)>;

    DriveUploads(DriveStore& store, Create create);
    ~DriveUploads();

    // POST /upload/drive/v3/files
    EmulatorResponse start(const EmulatorRequest& request);
    // PUT <session URL>: the session URL is the credential, so no access token is demanded.
    EmulatorResponse resume(const EmulatorRequest& request);

private:
    // A resumable upload still receiving its chunks.
    struct Session;

    EmulatorResponse media(const EmulatorRequest& request);
    EmulatorResponse multipart(const EmulatorRequest& request);
    EmulatorResponse openSession(const EmulatorRequest& request);
    EmulatorResponse finish(const std::string& uploadId);

    DriveStore& m_store;
    Create m_create;
    std::map<std::string, Session> m_sessions;
    // The answer of each session that made its file, by upload id.
    std::map<std::string, EmulatorResponse> m_finished;
};

}  // namespace cloud_emulator
