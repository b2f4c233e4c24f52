#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchAccounts.h"

namespace velt::bench {

// Graph takes at most this much in one simple upload; more must go through an upload session.
inline constexpr std::uint64_t kGraphSimpleUploadLimit = 250ull * 1000 * 1000;
// Upload session parts: a multiple of 320 KiB below Graph's 60 MiB cap.
inline constexpr std::uint64_t kGraphPartSize = 160ull * 320 * 1024;

// What every curl command of one service needs: where the emulator is and the header file holding
// the bearer token.
struct CurlContext {
    std::string baseUrl;
    std::filesystem::path authorizationHeader;
    std::string graphRootId;
};

struct FilePart {
    std::filesystem::path file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The curl tool fetching the item `remote` (Dropbox path, Graph or Drive id) into `destination`.
std::vector<std::string> curlDownload(Service service, const CurlContext& context, const std::string& remote,
                                      const std::filesystem::path& destination);
// The curl tool storing `source` as `name` in one request (Graph: only up to kGraphSimpleUploadLimit);
// the service's answer goes to `answer`.
std::vector<std::string> curlUpload(Service service, const CurlContext& context, const std::filesystem::path& source,
                                    const std::string& name, const std::filesystem::path& answer);
// Opens a Graph upload session for `name`; its record (with "uploadUrl") goes to `answer`.
std::vector<std::string> curlGraphSession(const CurlContext& context, const std::string& name,
                                          const std::filesystem::path& answer);
// One curl run sending every part to the session, in order; the last answer goes to `answer`.
std::vector<std::string> curlGraphParts(const std::string& uploadUrl, const std::vector<FilePart>& parts,
                                        std::uint64_t total, const std::filesystem::path& answer);

}  // namespace velt::bench
