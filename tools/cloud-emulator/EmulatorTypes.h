#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/net/HttpTransport.h"

namespace cloud_emulator {

using platform::net::Headers;

// A request as one service of the emulator sees it: the path has lost the service's prefix.
struct EmulatorRequest {
    std::string method;
    std::string path;                              // e.g. "/2/files/list_folder"
    // Where this service is reached from the caller's side, with its prefix and without a trailing
    // "/", e.g. "http://127.0.0.1:8080/graph": absolute URLs in answers (Location, next-page links,
    // upload-session URLs) are built on it.
    std::string baseUrl;
    std::map<std::string, std::string> query;      // decoded
    Headers headers;
    std::string body;
    // When set, the body is in this file instead of `body` (large uploads over a socket). The file
    // belongs to the caller and is removed after the answer: a service copies from it, never moves it.
    std::filesystem::path bodyFile;
};

struct EmulatorResponse {
    int status = 200;
    Headers headers;
    std::string body;
    // When set, the body is this file's bytes (large downloads are streamed, never held whole).
    std::filesystem::path bodyFile;
    std::uint64_t bodyFileOffset = 0;
    std::int64_t bodyFileLength = -1;
    // Set by a service when the request destroyed an item (deleted it, stored over it) without the
    // version condition the service offers for it (Dropbox's parent_rev or update mode, Graph's
    // If-Match): what it destroyed. The emulator records it, and a test fails on any.
    std::string unconditioned;

    static EmulatorResponse json(int status, std::string body) {
        EmulatorResponse r;
        r.status = status;
        r.headers["Content-Type"] = "application/json";
        r.body = std::move(body);
        return r;
    }
};

// One emulated service (Dropbox, Graph, Drive), mounted under a path prefix of the emulator.
class EmulatorService {
public:
    virtual ~EmulatorService() = default;
    virtual EmulatorResponse handle(const EmulatorRequest& request) = 0;
    // True when handle() may be called from several threads at once (the service keeps its own
    // state safe); the emulator then lets requests in parallel reach it, as many clients reach a
    // real service. Otherwise the emulator calls it one request at a time.
    virtual bool servesConcurrently() const { return false; }
};

}  // namespace cloud_emulator
