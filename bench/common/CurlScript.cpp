/*
 * Turns Dropbox calls into the text of a curl config file. The rpc, upload and download calls each
 * put together their own options and hand them to add, which puts the shared ones in front and
 * queues the request. Nothing reaches the disk until write puts out the queue in the order of the
 * calls.
 */
#include "CurlScript.h"

#include <fstream>

#include "platform/foundation/Json.h"

namespace velt::bench {

namespace {

// A config file's value in double quotes, with its backslashes and quotes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // JSON arguments depend on this: {"path":"/a"} is written as "{\"path\":\"/a\"}", which curl
    // reads back as it was.
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string option(const std::string& name, const std::string& value) { return name + " = " + quoted(value); }

}  // namespace

void CurlScript::add(std::vector<std::string> lines) {
    // Repeated for every request, because curl's "next" drops the headers set before it. The bare
    // "Expect:" keeps curl from pausing for a 100-continue answer before a large body.
    lines.insert(lines.begin(), {"silent", "show-error", "fail", option("header", "@" + m_context.authorizationHeader.string()),
                                 option("header", "Expect:")});
    m_requests.push_back(std::move(lines));
}

void CurlScript::rpc(const std::string& route, const std::string& arguments, const std::filesystem::path& answer) {
    add({option("header", "Content-Type: application/json"), option("data-binary", arguments),
         option("output", answer.string()), option("url", m_context.baseUrl + "/dropbox/api/2/" + route)});
}

void CurlScript::upload(const std::filesystem::path& source, const std::string& remote, const std::filesystem::path& answer) {
    const nlohmann::json arguments{{"path", remote}, {"mode", "add"}, {"autorename", true}, {"mute", false}};
    // upload-file alone would make curl send a PUT, hence the explicit POST.
    add({option("header", "Content-Type: application/octet-stream"), option("header", "Dropbox-API-Arg: " + arguments.dump()),
         option("request", "POST"), option("upload-file", source.string()), option("output", answer.string()),
         option("url", m_context.baseUrl + "/dropbox/content/2/files/upload")});
}

void CurlScript::download(const std::string& remote, const std::filesystem::path& destination) {
    // data-binary makes curl add a form content type; the bare header takes it out again.
    add({option("header", "Content-Type:"), option("header", "Dropbox-API-Arg: " + nlohmann::json{{"path", remote}}.dump()),
         option("request", "POST"), option("data-binary", ""), option("output", destination.string()),
         option("url", m_context.baseUrl + "/dropbox/content/2/files/download")});
}

bool CurlScript::write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::trunc);
    for (std::size_t i = 0; i < m_requests.size(); ++i) {
        if (i > 0) out << "next\n";
        for (const auto& line : m_requests[i]) out << line << "\n";
    }
    out.close();
    // Tested after close, so that a failed last flush counts too.
    return static_cast<bool>(out);
}

}  // namespace velt::bench
