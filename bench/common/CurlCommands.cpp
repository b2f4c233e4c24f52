/*
 * Builds argument lists for curl; nothing is run here. Downloads and plain uploads add a service's
 * address and headers to a shared beginning, whose output file receives the content in the first
 * case and the service's reply in the second. A Graph upload in parts takes two steps:
 * curlGraphSession, then curlGraphParts with the upload address from that reply.
 */
#include "CurlCommands.h"

#include "platform/foundation/Json.h"

namespace velt::bench {

namespace {

std::vector<std::string> base(const CurlContext& context, const std::filesystem::path& output) {
    // The @ makes curl read the header from the file, so the token is not among the arguments.
    // With --fail an HTTP error becomes a non-zero exit code, which callers test.
    std::string headerFile = "@";
    headerFile += context.authorizationHeader.string();
    return {"curl", "-sS", "--fail", "-H", headerFile, "-o", output.string()};
}

// curl waits for "100 Continue" before large bodies by default; our transport does not, so neither
// does the baseline.
void addUploadBody(std::vector<std::string>& command, const std::filesystem::path& source) {
    // A header name with nothing after its colon removes that header. -T sends with PUT, which the
    // Graph upload keeps and the other two services change to POST.
    command.insert(command.end(), {"-H", "Expect:", "-H", "Content-Type: application/octet-stream", "-T",
                                   source.string()});
}

}  // namespace

std::vector<std::string> curlDownload(Service service, const CurlContext& context, const std::string& remote,
                                      const std::filesystem::path& destination) {
    auto command = base(context, destination);
    switch (service) {
    case Service::Dropbox:
        // curl adds a form content type to --data-binary; the bare Content-Type: takes it away.
        command.insert(command.end(), {"-X", "POST", "--data-binary", "", "-H", "Content-Type:", "-H", "Dropbox-API-Arg: " + nlohmann::json{{"path", remote}}.dump(),
                                       context.baseUrl + "/dropbox/content/2/files/download"});
        break;
    case Service::Live:
        // The content address answers with a redirect to the bytes, as the real service does.
        command.insert(command.end(), {"-L", context.baseUrl + "/graph/v1.0/me/drive/items/" + remote + "/content"});
        break;
    case Service::Drive:
        // Without alt=media Drive answers the file's metadata and not its bytes.
        command.push_back(context.baseUrl + "/gdrive/drive/v3/files/" + remote + "?alt=media");
        break;
    }
    return command;
}

std::vector<std::string> curlUpload(Service service, const CurlContext& context, const std::filesystem::path& source,
                                    const std::string& name, const std::filesystem::path& answer) {
    auto command = base(context, answer);
    addUploadBody(command, source);
    switch (service) {
    case Service::Dropbox:
        command.insert(command.end(),
                       {"-X", "POST", "-H",
                        "Dropbox-API-Arg: " + nlohmann::json{{"path", "/bench/" + name}, {"mode", "overwrite"}}.dump(),
                        context.baseUrl + "/dropbox/content/2/files/upload"});
        break;
    case Service::Live:
        command.push_back(context.baseUrl + "/graph/v1.0/me/drive/items/" + context.graphRootId + ":/" + name +
                          ":/content?@microsoft.graph.conflictBehavior=replace");
        break;
    case Service::Drive:
        // A media upload carries only the bytes, so name is not used for Drive.
        command.insert(command.end(), {"-X", "POST", context.baseUrl + "/gdrive/upload/drive/v3/files?uploadType=media"});
        break;
    }
    return command;
}

std::vector<std::string> curlGraphSession(const CurlContext& context, const std::string& name,
                                          const std::filesystem::path& answer) {
    auto command = base(context, answer);
    command.insert(command.end(),
                   {"-X", "POST", "-H", "Content-Type: application/json", "--data",
                    R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})",
                    context.baseUrl + "/graph/v1.0/me/drive/items/" + context.graphRootId + ":/" + name +
                        ":/createUploadSession"});
    return command;
}

std::vector<std::string> curlGraphParts(const std::string& uploadUrl, const std::vector<FilePart>& parts,
                                        std::uint64_t total, const std::filesystem::path& answer) {
    std::vector<std::string> command{"curl"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const FilePart& part = parts[i];
        // --next clears the options given so far, so each part repeats them; a single curl process
        // can still reuse its connection.
        if (i > 0) command.push_back("--next");
        // The range's end is inclusive, hence the minus one: 10 bytes at offset 10 of 25 give
        // bytes 10-19/25. A part must hold at least one byte.
        const std::string range = "Content-Range: bytes " + std::to_string(part.offset) + "-" +
                                  std::to_string(part.offset + part.length - 1) + "/" + std::to_string(total);
        command.insert(command.end(), {"-sS", "--fail", "-o", answer.string(), "-H", range, "-H", "Expect:", "-T",
                                       part.file.string(), uploadUrl});
    }
    return command;
}

}  // namespace velt::bench
