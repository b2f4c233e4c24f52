#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CurlCommands.h"

namespace velt::bench {

// The requests of one copy as a curl config file, every request after the first behind "next", so
// that one curl process makes them in order over the one connection it keeps alive.
class CurlScript {
public:
    explicit CurlScript(CurlContext context) : m_context(std::move(context)) {}

    // A Dropbox call of the "api" host with JSON arguments; the answer goes to `answer`.
    void rpc(const std::string& route, const std::string& arguments, const std::filesystem::path& answer);
    // A Dropbox upload of `source` to the path `remote`, renamed on a clash as our client asks.
    void upload(const std::filesystem::path& source, const std::string& remote, const std::filesystem::path& answer);
    void download(const std::string& remote, const std::filesystem::path& destination);

    bool write(const std::filesystem::path& file) const;
    std::size_t requests() const { return m_requests.size(); }

private:
    void add(std::vector<std::string> lines);

    CurlContext m_context;
    std::vector<std::vector<std::string>> m_requests;
};

}  // namespace velt::bench
