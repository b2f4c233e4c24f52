#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "cloud-emulator/CloudEmulator.h"
#include "platform/net/HttpTransport.h"

namespace cloud_emulator {

// Hands requests to an emulator in the same process and answers through posts on the main run loop,
// so that a test under the virtual clock sees every step in a fixed order and no socket is opened.
//
// Only URLs that start with `baseUrl` are served; any other URL fails as an unreachable host would.
// A request body (string or a range of `bodyFile`) is read whole into the emulator request, and upload
// progress is reported in chunks before the emulator sees it. A 2xx answer for a request with a
// `responseFile` is written chunk by chunk, one post per chunk with its download progress, into a
// temporary file beside the target, and renamed onto the target only once complete and of the
// announced length; a cut body, a dropped connection or a cancel removes the temporary file and
// leaves the target as it was. Redirects are followed when the request asks for it, without the
// Authorization header. Fault delays and holds are delayed posts on the run loop's clock.
class InProcessTransport : public platform::net::HttpTransport {
public:
    explicit InProcessTransport(std::shared_ptr<CloudEmulator> emulator,
                                std::string baseUrl = "http://emulator.invalid");

    std::shared_ptr<platform::net::HttpCall> send(platform::net::HttpRequest request,
                                                  platform::net::HttpCallbacks callbacks) override;

    const std::string& baseUrl() const { return m_baseUrl; }
    // Bytes per progress step for bodies in both directions (64 KiB unless set).
    void setChunkSize(std::size_t bytes) { m_chunkSize = bytes; }

private:
    std::shared_ptr<CloudEmulator> m_emulator;
    std::string m_baseUrl;
    std::size_t m_chunkSize = 64 * 1024;
};

}  // namespace cloud_emulator
