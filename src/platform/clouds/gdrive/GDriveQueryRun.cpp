/*
 * Carries out one Drive query as a chain of asynchronous requests. start() picks the first step by
 * the query's kind; each step builds a request and hands it to send(), whose callback either
 * starts the next step or ends the run through succeed() or fail(). The callbacks hold a shared
 * pointer to the run, which keeps it alive between steps. Single-item answers go through
 * finishWithFile(), which also compares an upload's checksum with the bytes sent; a damaged new
 * file is then removed with requests that bypass send().
 */
#include "platform/clouds/gdrive/GDriveQueryRun.h"

#include <algorithm>

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/foundation/Log.h"
#include "platform/net/RetryPolicy.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;
using nlohmann::json;

namespace {

// An empty query leaves out the "?" as well, which the delete requests rely on for a bare item
// address.
std::string fileUrl(const GDriveEndpoints& endpoints, const std::string& id, const net::QueryItems& query) {
    std::string url = endpoints.filesUrl() + "/" + net::percentEncode(id);
    if (!query.empty()) url += "?" + net::buildQuery(query);
    return url;
}

Error malformed(const std::string& what) {
    return Error{kGDriveErrorDomain, kGDriveMalformedAnswer, "Google Drive sent an answer that could not be read (" + what + ")."};
}

}  // namespace

GDriveQueryRun::GDriveQueryRun(GDriveEndpoints endpoints, std::shared_ptr<GDriveFetcherService> fetchers, GDriveQuery query,
                               std::size_t uploadChunkSize, Completion completion)
    : m_endpoints(std::move(endpoints)),
      m_fetchers(std::move(fetchers)),
      m_query(std::move(query)),
      m_chunkSize(uploadChunkSize),
      m_completion(std::move(completion)) {}

// The steps call shared_from_this(), so the run must already be owned by a shared_ptr when this is
// called; otherwise std::bad_weak_ptr is thrown.
void GDriveQueryRun::start() {
    switch (m_query.kind()) {
        case GDriveQueryKind::FilesList: return listPage({});
        case GDriveQueryKind::FilesInsert: return insert();
        case GDriveQueryKind::FilesPatch: return patch();
        case GDriveQueryKind::FilesDelete: return remove();
        case GDriveQueryKind::FilesUpdate: return moveToParent();
        case GDriveQueryKind::FilesCopy: return copy();
        case GDriveQueryKind::FilesUpdateContent: return insert();
        case GDriveQueryKind::FilesGet: return get();
    }
}

// Fetches one page and calls itself with the next token until there is none. An empty pageToken
// means the first page. Items gather in m_result and are handed over only at the end, so a failure
// on a later page delivers no partial list.
void GDriveQueryRun::listPage(const std::string& pageToken) {
    net::QueryItems query{{"pageSize", std::to_string(m_query.pageSize())},
                          {"fields", std::string("nextPageToken,files(") + kGDriveFileFields + ")"}};
    if (!m_query.q().empty()) query.emplace_back("q", m_query.q());
    if (!pageToken.empty()) query.emplace_back("pageToken", pageToken);
    net::HttpRequest request;
    request.url = m_endpoints.filesUrl() + "?" + net::buildQuery(query);
    request.label = "gdrive files.list";
    send(std::move(request), [self = shared_from_this(), first = pageToken.empty()](const net::HttpResponse& response) {
        // Only the first page's time is kept: changes made while later pages load may be missing
        // from the list, so a later time would claim too much.
        if (const auto date = response.headers.find("Date"); first && date != response.headers.end())
            self->m_result.answeredAt = net::parseHttpDate(date->second);
        const json page = foundation::parseJson(response.body);
        if (!page.is_object()) return self->fail(malformed("files.list"));
        const auto files = page.find("files");
        // A page without "files" counts as an empty page, but "files" of another type means the
        // answer cannot be relied on and ends the listing.
        if (files != page.end() && !files->is_array()) return self->fail(malformed("files.list"));
        if (files != page.end()) {
            for (const auto& file : *files) {
                // One unusable entry is logged and skipped, so it does not cost the caller the
                // rest of the listing.
                if (const auto broken = GDriveFile::brokenListingEntry(file)) {
                    foundation::log("Google Drive listing: skipped " + *broken);
                    continue;
                }
                self->m_result.items.push_back(GDriveFile::fromJson(file, self->m_endpoints.apiBase));
            }
        }
        const auto next = page.find("nextPageToken");
        // A missing or null token marks the last page.
        if (next == page.end() || next->is_null()) return self->succeed(std::move(self->m_result));
        // An empty token has to fail here: listPage() would take it for the first page and start
        // the listing over.
        if (!next->is_string() || next->get<std::string>().empty()) return self->fail(malformed("files.list"));
        // Checks the token and the number of items so far before going on; when a bound is
        // reported, the whole listing fails rather than passing for complete.
        if (const auto bound = self->m_pages.follow(next->get<std::string>(), self->m_result.items.size()))
            return self->fail(net::stoppedListing("Google Drive", {}, *bound));
        self->listPage(next->get<std::string>());
    });
}

// Serves both a new item and new content for an existing file. Without upload parameters only the
// metadata is posted, which is how a folder is made.
void GDriveQueryRun::insert() {
    const auto& upload = m_query.uploadParameters();
    if (!upload) {
        send(jsonRequest("POST", m_endpoints.filesUrl() + "?" + net::buildQuery({{"fields", kGDriveFileFields}}),
                         m_query.object().metadataJson()),
             [self = shared_from_this()](const net::HttpResponse& response) { self->finishWithFile(response); });
        return;
    }
    // The limit itself still fits: 5242880 bytes in memory go as one multipart request, 5242881
    // open a session. A file on disk takes the session whatever its size.
    if (upload->fileURL.empty() && upload->data.size() <= kGDriveMultipartLimit) return uploadMultipart();
    openUploadSession();
}

// Reads only the title and the trash flag; other members set on the object are not sent. The flag
// is sent only when true, so this cannot take an item out of the trash.
void GDriveQueryRun::patch() {
    json body = json::object();
    if (!m_query.object().title.empty()) body["name"] = m_query.object().title;
    if (m_query.object().explicitlyTrashed) body["trashed"] = true;
    send(jsonRequest("PATCH", fileUrl(m_endpoints, m_query.fileId(), {{"fields", kGDriveFileFields}}), body),
         [self = shared_from_this()](const net::HttpResponse& response) { self->finishWithFile(response); });
}

void GDriveQueryRun::remove() {
    net::HttpRequest request;
    request.method = "DELETE";
    request.url = fileUrl(m_endpoints, m_query.fileId(), {});
    request.label = "gdrive files.delete";
    // A successful delete has no file to report, so the answer's body is ignored and the result
    // stays empty.
    send(std::move(request), [self = shared_from_this()](const net::HttpResponse&) { self->succeed({}); });
}

void GDriveQueryRun::get() {
    net::HttpRequest request;
    request.url = fileUrl(m_endpoints, m_query.fileId(), {{"fields", kGDriveFileFields}});
    request.label = "gdrive files.get";
    send(std::move(request), [self = shared_from_this()](const net::HttpResponse& response) { self->finishWithFile(response); });
}

// The object's parents are the complete set wanted afterwards, so they must name the target: with
// none given, every current parent would be put up for removal.
void GDriveQueryRun::moveToParent() {
    // v3 changes parents only through addParents / removeParents, so the current ones are read first.
    net::HttpRequest request;
    request.url = fileUrl(m_endpoints, m_query.fileId(), {{"fields", "id,parents"}});
    request.label = "gdrive files.get parents";
    send(std::move(request), [self = shared_from_this()](const net::HttpResponse& response) {
        const json resource = foundation::parseJson(response.body);
        if (!resource.is_object()) return self->fail(malformed("files.get"));
        const GDriveFile current = GDriveFile::fromJson(resource, self->m_endpoints.apiBase);
        std::vector<std::string> wanted;
        for (const auto& parent : self->m_query.object().parents) wanted.push_back(parent.identifier);
        std::string add, removeList;
        // Only the differences are sent. With current parents A,B and wanted B,C, this loop gives
        // addParents "C" and the next gives removeParents "A"; B appears in neither.
        for (const auto& id : wanted)
            if (std::none_of(current.parents.begin(), current.parents.end(), [&](const auto& p) { return p.identifier == id; }))
                add += (add.empty() ? "" : ",") + id;
        for (const auto& parent : current.parents)
            if (std::find(wanted.begin(), wanted.end(), parent.identifier) == wanted.end())
                removeList += (removeList.empty() ? "" : ",") + parent.identifier;
        net::QueryItems query{{"fields", kGDriveFileFields}};
        if (!add.empty()) query.emplace_back("addParents", add);
        if (!removeList.empty()) query.emplace_back("removeParents", removeList);
        json body = json::object();
        // A title set on the object renames the item in the same request as the move; without one
        // the body is an empty object.
        if (!self->m_query.object().title.empty()) body["name"] = self->m_query.object().title;
        self->send(self->jsonRequest("PATCH", fileUrl(self->m_endpoints, self->m_query.fileId(), query), body),
                   [self](const net::HttpResponse& answer) { self->finishWithFile(answer); });
    });
}

void GDriveQueryRun::copy() {
    json body = json::object();
    if (!m_query.object().title.empty()) body["name"] = m_query.object().title;
    // metadataJson() is used only for its list of parent ids, and the check before it ensures that
    // the key exists. The mimeType it may also hold is not sent.
    if (!m_query.object().parents.empty()) body["parents"] = m_query.object().metadataJson()["parents"];
    const std::string url = m_endpoints.filesUrl() + "/" + net::percentEncode(m_query.fileId()) + "/copy?" +
                            net::buildQuery({{"fields", kGDriveFileFields}});
    send(jsonRequest("POST", url, body),
         [self = shared_from_this()](const net::HttpResponse& response) { self->finishWithFile(response); });
}

void GDriveQueryRun::send(net::HttpRequest request, OnAnswer onAnswer, int alsoAccept,
                          GDriveFetcher::SendProgressHandler sending) {
    auto fetcher = m_fetchers->fetcherWithRequest(std::move(request));
    if (sending) fetcher->setSendProgressHandler(std::move(sending));
    fetcher->setWaitingHandler(m_query.waiting());
    // The handlers are set before the fetch begins, so they are in place for its first progress or
    // pause. The callback's shared pointer keeps the run alive until the answer comes.
    fetcher->beginFetch([self = shared_from_this(), onAnswer = std::move(onAnswer), alsoAccept](Result<net::HttpResponse> answer) {
        if (!answer.ok()) return self->fail(answer.error());
        const auto& response = answer.value();
        // Zero for alsoAccept means no extra status, so 200 to 299 alone reach onAnswer.
        if ((response.status >= 200 && response.status < 300) || (alsoAccept != 0 && response.status == alsoAccept))
            return onAnswer(response);
        self->fail(errorFromResponse(response));
    });
}

net::HttpRequest GDriveQueryRun::jsonRequest(std::string method, std::string url, const json& body) const {
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers["Content-Type"] = "application/json; charset=UTF-8";
    request.body = body.dump();
    // Reads request.method because the parameter has already been moved from.
    request.label = "gdrive " + request.method;
    return request;
}

void GDriveQueryRun::finishWithFile(const net::HttpResponse& response) {
    const json file = foundation::parseJson(response.body);
    if (!file.is_object() || !file.contains("id")) return fail(malformed("file resource"));
    GDriveQueryResult result;
    result.file = GDriveFile::fromJson(file, m_endpoints.apiBase);
    // The check needs a checksum from the service; without one the upload is accepted as it
    // stands. The byte count is compared first, since a digest over 8 bytes of a 10-byte upload
    // says nothing about the whole content.
    if (m_query.uploadParameters() && result.file.md5Checksum &&
        (m_sent->counted() != uploadLength() || !m_sent->matches(*result.file.md5Checksum))) {
        // Removing a file whose content was replaced would lose the file itself, with its history.
        if (m_query.kind() == GDriveQueryKind::FilesUpdateContent)
            return fail(Error{kGDriveErrorDomain, kGDriveDamaged,
                              "The file arrived damaged on Google Drive: its stored content is not the one sent."});
        return removeDamagedUpload(result.file);
    }
    succeed(std::move(result));
}

// Works in three steps: read the file's present state, compare it with what was written, then
// delete it. Each outcome ends the run with kGDriveDamaged, because the upload has failed either
// way; only the ending of the message tells what became of the file.
void GDriveQueryRun::removeDamagedUpload(const GDriveFile& written) {
    // The service keeps other bytes than those sent: that file must not stand under the name. It goes
    // only as written: read just before, a save from elsewhere over it since (another checksum) stays.
    net::HttpRequest look;
    look.url = fileUrl(m_endpoints, written.identifier, {{"fields", "id,md5Checksum,trashed"}});
    look.label = "gdrive files.get damaged upload";
    const std::string damagedText = "The file arrived damaged on Google Drive: its stored content is not the one sent";
    // Goes to the fetchers directly because send() would end the run with the lookup's own error,
    // and the caller would never hear that the upload was damaged.
    m_fetchers->fetcherWithRequest(std::move(look))->beginFetch(
        [self = shared_from_this(), written, damagedText](Result<net::HttpResponse> answer) {
            const auto failWith = [self, damagedText](const std::string& more) {
                self->fail(Error{kGDriveErrorDomain, kGDriveDamaged, damagedText + more + "."});
            };
            if (answer.ok() && answer.value().status == 404) return failWith("");  // gone already
            // A failed lookup or a status other than 200 becomes a null value, so the next check
            // gives up without deleting a file whose state is unknown.
            const json now = answer.ok() && answer.value().status == 200 ? foundation::parseJson(answer.value().body) : json();
            if (!now.is_object()) return failWith(", and it could not be removed");
            // A file in the trash no longer stands under the name, so it is left there and not
            // deleted for good.
            if (now.value("trashed", false)) return failWith("");
            // If "aa" was written and the service now reports "bb", the content is someone's newer
            // save and is kept. A record that has lost its checksum differs as well, so doubt also
            // keeps the file.
            if (now.value("md5Checksum", std::string()) != written.md5Checksum.value_or(""))
                return failWith(".\n\"" + written.title + "\" was kept: it was saved again from elsewhere after it arrived");
            net::HttpRequest request;
            request.method = "DELETE";
            request.url = fileUrl(self->m_endpoints, written.identifier, {});
            request.label = "gdrive files.delete damaged upload";
            self->m_fetchers->fetcherWithRequest(std::move(request))->beginFetch([failWith](Result<net::HttpResponse> removed) {
                // A 404 counts as removed, since the file may have vanished between the lookup and
                // this request.
                const bool gone = removed.ok() && (removed.value().status < 300 || removed.value().status == 404);
                failWith(gone ? "" : ", and it could not be removed");
            });
        });
}

// The callback is moved into a local before it is called, so it does not depend on the run's
// member while it executes. An empty callback is skipped.
void GDriveQueryRun::fail(Error error) {
    if (auto completion = std::move(m_completion)) completion(std::move(error));
}

void GDriveQueryRun::succeed(GDriveQueryResult result) {
    if (auto completion = std::move(m_completion)) completion(std::move(result));
}

}  // namespace platform::clouds::gdrive
