/*
 * Sends Dropbox API calls and reports their outcomes to a delegate. A public method enters a
 * Request in m_requests under a fresh id, rpc posts the JSON, and the reply handler ends the
 * request through finish or fail, which erase the entry before the delegate is told. The entry is
 * what keeps a request alive: cancelling removes it, and an answer that comes later finds nothing
 * and is dropped. Follow-up calls, such as further listing pages or the lookup of an existing
 * link, go out under the same id, so the delegate gets one final answer for the whole chain.
 */
#include "platform/clouds/dropbox/DBRestClient.h"

#include <optional>

#include "platform/clouds/dropbox/DropboxListingPage.h"
#include "platform/clouds/dropbox/DropboxWire.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Abandonable.h"
#include "platform/net/RetryPolicy.h"

namespace platform::clouds::dropbox {

using nlohmann::json;
using foundation::Result;
using net::HttpResponse;

namespace {

// The most entries the service puts in one page of a listing when asked.
constexpr int kLargestPage = 2000;

// Anything but an item id sent as one would be a path, and "" the whole account.
std::optional<DBError> notAnItemId(const std::string& itemId) {
    // A bare "id:" is three characters long and is refused too. An empty optional means the id may
    // be sent.
    if (itemId.starts_with("id:") && itemId.size() > 3) return std::nullopt;
    DBError error;
    error.domain = kDBErrorDomain;
    error.message = "\"" + itemId + "\" is not a Dropbox item id.";
    error.userInfo["path"] = itemId;
    return error;
}

}  // namespace

std::shared_ptr<DBRestClient> DBRestClient::create(std::shared_ptr<DBSession> session) {
    // Read before the next line moves the session away. Without a session the client gets a
    // default sign-in.
    auto signIn = session ? session->signIn() : net::SignIn();
    return create(std::move(session), std::move(signIn));
}

std::shared_ptr<DBRestClient> DBRestClient::create(std::shared_ptr<DBSession> session, net::SignIn signIn) {
    // The client has to be owned by a shared_ptr: its handlers reach it through weak_from_this,
    // and without an owner they would drop their answers.
    return std::shared_ptr<DBRestClient>(new DBRestClient(std::move(session), std::move(signIn)));
}

// m_transport is built from m_session and m_signIn, so both must be declared before it in the
// class. Without a session there is no transport, and rpc needs both.
DBRestClient::DBRestClient(std::shared_ptr<DBSession> session, net::SignIn signIn)
    : m_session(std::move(session)),
      m_signIn(std::move(signIn)),
      m_transport(m_session ? m_session->requestTransport(m_signIn) : nullptr) {}

// The weak pointers no longer lock at this point, so handlers let go by these cancels do nothing.
DBRestClient::~DBRestClient() { cancelAllRequests(); }

// The delegate is locked now and held by the entry until the request ends. A delegate set later
// does not get this request's answer, and if there is none now the request runs unheard.
std::uint64_t DBRestClient::begin(Request request) {
    const std::uint64_t id = m_nextId++;
    request.delegate = m_delegate.lock();
    m_requests.emplace(id, std::move(request));
    return id;
}

// The entry is erased before the delegate is called, so the delegate may start or cancel requests
// from inside the answer, and a second finish for the same id does nothing. The answer runs before
// this returns, which is why callers may let it refer to their locals.
void DBRestClient::finish(std::uint64_t id, const Answer& answer) {
    const auto it = m_requests.find(id);
    if (it == m_requests.end()) return;
    const auto delegate = std::move(it->second.delegate);
    m_requests.erase(it);
    if (delegate) answer(*delegate);
}

// For news about a request that goes on: unlike finish, it leaves the entry in place and can be
// called repeatedly.
void DBRestClient::notify(std::uint64_t id, const Answer& answer) {
    const auto it = m_requests.find(id);
    if (it == m_requests.end()) return;
    // Held for the call: an answer that cancels the request lets go of the delegate it runs in.
    if (const auto delegate = it->second.delegate) answer(*delegate);
}

std::function<void(const net::RetryWait&)> DBRestClient::tellingWaits(std::uint64_t id) {
    return [weak = weak_from_this(), id](const net::RetryWait& wait) {
        if (const auto self = weak.lock())
            self->notify(id, [&](DBRestClientDelegate& d) { d.restClientWaiting(*self, wait); });
    };
}

// Keeps the newest call of a request so that a cancel can reach it. If the entry is already gone,
// no later cancel would find the call, so it is cancelled here.
void DBRestClient::setCall(std::uint64_t id, std::shared_ptr<net::HttpCall> call) {
    const auto it = m_requests.find(id);
    if (it != m_requests.end()) it->second.call = std::move(call);
    else if (call) call->cancel();
}

// Answers from the main run loop instead of from inside the public method, so the caller gets
// control back before its delegate is called. If the request is cancelled in between, finish finds
// no entry and says nothing.
void DBRestClient::finishSoon(std::uint64_t id, Answer answer) {
    std::function<void()> task = [weak = weak_from_this(), id, answer = std::move(answer)] {
        if (const auto self = weak.lock()) self->finish(id, answer);
    };
    foundation::RunLoop::main().post(net::abandonable<void()>(std::move(task), forgetting(id)), "dropbox answer");
}

// Wraps a reply handler so that it runs only while the client exists and the request is active.
// Handlers rely on this when they read m_requests.at(id) without a check.
DBRestClient::Reply DBRestClient::guarded(std::uint64_t id, Reply reply) {
    return net::abandonable<void(Result<HttpResponse>)>(Reply([weak = weak_from_this(), id, reply = std::move(reply)](Result<HttpResponse> result) {
                                // Held through the whole reply, which is what lets the handlers
                                // capture a bare this.
                                const auto self = weak.lock();
                                if (self && self->isActive(id)) reply(std::move(result));
                            }),
                            forgetting(id));
}

std::function<void()> DBRestClient::forgetting(std::uint64_t id) {
    return [weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) self->forget(id);
    };
}

// Ends a request without telling the delegate. The entry is moved out and erased first, so
// anything the cancelled call lets go of finds the id already gone, and a second forget does
// nothing.
void DBRestClient::forget(std::uint64_t id) {
    const auto it = m_requests.find(id);
    if (it == m_requests.end()) return;
    Request request = std::move(it->second);
    m_requests.erase(it);
    if (request.call) request.call->cancel();
}

// Cancels silently: no delegate method is called for the requests that match.
void DBRestClient::cancelWhere(const std::function<bool(const Request&)>& matches) {
    // Taken out of the list before they are cancelled: a cancelled call lets go of its handlers, which
    // may look the request up again.
    std::vector<Request> cancelled;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (!matches(it->second)) {
            ++it;
            continue;
        }
        cancelled.push_back(std::move(it->second));
        // erase returns the next entry, so the loop advances only in the branch that keeps one.
        it = m_requests.erase(it);
    }
    for (auto& request : cancelled)
        if (request.call) request.call->cancel();
}

void DBRestClient::fail(std::uint64_t id, const DBError& error) {
    const auto it = m_requests.find(id);
    if (it == m_requests.end()) return;
    // Copied out because finish erases the entry before the lambda below reads the kind.
    const Kind kind = it->second.kind;
    finish(id, [this, kind, &error](DBRestClientDelegate& d) {
        switch (kind) {
            case Kind::Metadata: d.restClientLoadMetadataFailedWithError(*this, error); break;
            case Kind::Load: d.restClientLoadFileFailedWithError(*this, error); break;
            case Kind::Upload: d.restClientUploadFileFailedWithError(*this, error); break;
            case Kind::Folder: d.restClientCreateFolderFailedWithError(*this, error); break;
            case Kind::Delete: d.restClientDeletePathFailedWithError(*this, error); break;
            case Kind::Move: d.restClientMovePathFailedWithError(*this, error); break;
            case Kind::Copy: d.restClientCopyPathFailedWithError(*this, error); break;
            case Kind::Link: d.restClientLoadSharableLinkFailedWithError(*this, error); break;
        }
    });
}

// True tells the caller to stop: either the error has been passed to the delegate here or the
// request is already gone. Any status but 200 is a failure, so a handler that accepts another one,
// such as a 409, has to look at it before calling this.
bool DBRestClient::failed(std::uint64_t id, const Result<HttpResponse>& result) {
    const auto it = m_requests.find(id);
    if (it == m_requests.end()) return true;
    if (!result.ok()) {
        fail(id, wire::errorFromTransport(result.error(), it->second.path));
        return true;
    }
    if (result.value().status != 200) {
        fail(id, wire::errorFromResponse(result.value(), it->second.path));
        return true;
    }
    return false;
}

void DBRestClient::rpc(std::uint64_t id, const std::string& route, const json& args, Reply reply) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_session->endpoints().apiBase + "/2/" + route;
    request.headers["Content-Type"] = "application/json";
    // Bytes that are not valid UTF-8, as a file name may hold, are replaced in the output; the
    // default handler would throw instead.
    request.body = args.dump(-1, ' ', false, json::error_handler_t::replace);
    request.readOnly = wire::isReadOnlyRoute(route);
    request.label = "dropbox " + route;
    net::HttpCallbacks callbacks;
    callbacks.waiting = tellingWaits(id);
    callbacks.completion = guarded(id, std::move(reply));
    // The entry may be gone by the time send returns; setCall then cancels the call instead of
    // storing it.
    setCall(id, m_transport->send(std::move(request), std::move(callbacks)));
}

net::HttpRequest DBRestClient::contentRequest(const std::string& route, const json& args) const {
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_session->endpoints().contentBase + "/2/" + route;
    // The arguments travel in a header, which leaves the body free for a file's bytes.
    request.headers["Dropbox-API-Arg"] = wire::headerSafe(args);
    request.label = "dropbox " + route;
    return request;
}

void DBRestClient::loadMetadata(const std::string& path) {
    const std::uint64_t id = begin({Kind::Metadata, path});
    // Naming the listed folder marks this as a listing of one folder; loadTree passes none, and
    // listPage then checks the number of entries folder by folder.
    auto listing = std::make_shared<Listing>(wire::normalizePath(path), m_treeLimits);
    listPage(id, "files/list_folder", {{"path", *listing->listedFolder}, {"recursive", false}}, listing);
}

void DBRestClient::loadTree(const std::string& path) {
    const std::uint64_t id = begin({Kind::Metadata, path});
    // A whole tree comes in the largest pages the service gives: fewer round trips for the same entries.
    listPage(id, "files/list_folder", {{"path", wire::normalizePath(path)}, {"recursive", true}, {"limit", kLargestPage}},
             std::make_shared<Listing>(std::nullopt, m_treeLimits));
}

void DBRestClient::loadItemMetadata(const std::string& path) {
    const std::uint64_t id = begin({Kind::Metadata, path});
    loadItemRecord(id, wire::normalizePath(path));
}

void DBRestClient::loadItemMetadataWithId(const std::string& itemId) {
    const std::uint64_t id = begin({Kind::Metadata, itemId});
    if (auto refused = notAnItemId(itemId)) {
        // The refusal goes through an entry and the run loop like any other answer, so it can
        // still be cancelled and does not reach the delegate before this method returns.
        finishSoon(id, [this, error = *refused](DBRestClientDelegate& d) { d.restClientLoadMetadataFailedWithError(*this, error); });
        return;
    }
    loadItemRecord(id, itemId, false);
}

// Reads one page and asks for the next until hasMore is false, gathering rows and left-out entries
// in the shared listing. The delegate gets a single folder at the end; a failure on any page ends
// the request and drops what was gathered.
void DBRestClient::listPage(std::uint64_t id, const std::string& route, const json& args,
                            std::shared_ptr<Listing> listing) {
    rpc(id, route, args, [this, id, route, listing](Result<HttpResponse> result) {
        // Refers into the entry that finish and fail erase, so it must not be read after either
        // has been called.
        const std::string& asked = m_requests.at(id).path;
        if (result.ok() && result.value().status == 409 && route == "files/list_folder") {
            const json body = wire::parse(result.value().body);
            const auto tags = wire::errorTags(body.is_object() ? body.value("error", json()) : json());
            // The path names a file: the tags are then "path" and "not_folder". The request goes
            // on under the same id as a lookup of that one item, and the caller gets its record
            // instead of an error.
            if (tags.size() == 2 && tags[1] == "not_folder") {
                loadItemRecord(id, wire::normalizePath(asked));
                return;
            }
        }
        if (failed(id, result)) return;
        // Continued pages leave the time alone, so the folder carries the time of the first answer
        // even when its listing takes many pages.
        if (route == "files/list_folder") {
            const auto date = result.value().headers.find("Date");
            if (date != result.value().headers.end()) listing->answeredAt = net::parseHttpDate(date->second);
        }
        auto page = wire::ListingPage::read(result.value().body);
        if (!page) {
            fail(id, wire::malformedAnswer(asked));
            return;
        }
        for (auto& entry : page->entries) {
            // Marks an item that is no longer there, so it is neither a row nor a left-out entry.
            if (entry.tag == "deleted") continue;
            // A tree may hold more than any folder, but none of its folders more than a folder may.
            if (!listing->listedFolder)
                if (const auto crowded = listing->pages.inFolder(wire::entryFolder(entry)))
                    return fail(id, wire::endlessListing(asked, *crowded));
            if (auto why = wire::whyNotARow(entry, listing->listedFolder)) {
                foundation::log("Dropbox listing of \"" + asked + "\": skipped " + *why);
                listing->leftOut.push_back(wire::leftOutEntry(entry, std::move(*why), listing->listedFolder));
                continue;
            }
            listing->children.push_back(wire::metadataFrom(std::move(entry)));
        }
        if (page->hasMore) {
            const std::string cursor = std::move(page->cursor);
            // More pages without a cursor cannot be asked for, and ending here as a success would
            // pass off a partial listing as whole.
            if (cursor.empty()) return fail(id, wire::malformedAnswer(asked));
            // Left-out entries count as well: 1990 rows and 10 left out make 2000. When follow
            // returns a reason to stop, the listing fails.
            if (const auto endless = listing->pages.follow(cursor, listing->children.size() + listing->leftOut.size())) return fail(id, wire::endlessListing(asked, *endless));
            // The new page's call replaces the old one in the entry, so a cancel between pages
            // reaches the one under way.
            listPage(id, "files/list_folder/continue", {{"cursor", cursor}}, listing);
            return;
        }
        DBMetadata folder;
        // The path as the caller wrote it, not its normalized form, so the caller can match the
        // answer to its request.
        folder.setPath(asked);
        folder.setIsDirectory(true);
        folder.setContents(std::move(listing->children));
        folder.setLeftOut(std::move(listing->leftOut));
        folder.setListedAt(listing->answeredAt);
        finish(id, [this, &folder](DBRestClientDelegate& d) { d.restClientLoadedMetadata(*this, folder); });
    });
}

// With whereAsked the record takes the path the caller asked by. A lookup by id turns it off,
// since the asked string is then the id, and keeps the path from the service.
void DBRestClient::loadItemRecord(std::uint64_t id, const std::string& normalized, bool whereAsked) {
    rpc(id, "files/get_metadata", {{"path", normalized}}, [this, id, whereAsked](Result<HttpResponse> result) {
        if (failed(id, result)) return;
        const json body = wire::parse(result.value().body);
        if (!body.is_object()) {
            fail(id, wire::malformedAnswer(m_requests.at(id).path));
            return;
        }
        DBMetadata file = wire::metadataFrom(body);
        if (whereAsked) file.setPath(m_requests.at(id).path);
        finish(id, [this, &file](DBRestClientDelegate& d) { d.restClientLoadedMetadata(*this, file); });
    });
}

void DBRestClient::createFolder(const std::string& path) {
    const std::uint64_t id = begin({Kind::Folder, path});
    // With autorename off, a name already taken is an error; the service does not pick another
    // name for the folder.
    rpc(id, "files/create_folder_v2", {{"path", wire::normalizePath(path)}, {"autorename", false}},
        [this, id](Result<HttpResponse> result) {
            if (failed(id, result)) return;
            const json body = wire::parse(result.value().body);
            if (!body.is_object() || !body.contains("metadata")) {
                fail(id, wire::malformedAnswer(m_requests.at(id).path));
                return;
            }
            DBMetadata folder = wire::metadataFrom(body["metadata"]);
            // The service's time as it answered: nothing was in the new folder before it.
            if (const auto date = result.value().headers.find("Date"); date != result.value().headers.end())
                folder.setListedAt(net::parseHttpDate(date->second));
            finish(id, [this, &folder](DBRestClientDelegate& d) { d.restClientCreatedFolder(*this, folder); });
        });
}

void DBRestClient::deletePath(const std::string& path) { deletePath(path, {}); }

void DBRestClient::deletePath(const std::string& path, const std::string& parentRev) {
    deleteTarget(path, wire::normalizePath(path), parentRev);
}

void DBRestClient::deleteItemWithId(const std::string& itemId) {
    // deleteTarget opens its own entry, so one is begun here only for the refusal.
    if (auto refused = notAnItemId(itemId)) {
        const std::uint64_t id = begin({Kind::Delete, itemId});
        finishSoon(id, [this, error = *refused](DBRestClientDelegate& d) { d.restClientDeletePathFailedWithError(*this, error); });
        return;
    }
    // An id goes as it is: made into a path, "id:…" would name an item of that name in the root.
    deleteTarget(itemId, itemId, {});
}

// `asked` is what the delegate is told, in the caller's own spelling; `target` is what goes to the
// service.
void DBRestClient::deleteTarget(const std::string& asked, const std::string& target, const std::string& parentRev) {
    const std::uint64_t id = begin({Kind::Delete, asked});
    json args = {{"path", target}};
    // With a rev, the service deletes the file only if that is still its latest one. An empty rev
    // leaves the argument out and the delete is unconditional.
    if (!parentRev.empty()) args["parent_rev"] = parentRev;
    rpc(id, "files/delete_v2", args, [this, id, asked](Result<HttpResponse> result) {
        if (failed(id, result)) return;
        finish(id, [this, &asked](DBRestClientDelegate& d) { d.restClientDeletedPath(*this, asked); });
    });
}

void DBRestClient::movePath(const std::string& fromPath, const std::string& toPath) {
    relocate(Kind::Move, fromPath, toPath);
}

void DBRestClient::copyPath(const std::string& fromPath, const std::string& toPath) {
    relocate(Kind::Copy, fromPath, toPath);
}

// Move and copy differ only in the route and in the delegate method. The kind is also stored in
// the entry, from which fail picks the matching error method.
void DBRestClient::relocate(Kind kind, const std::string& fromPath, const std::string& toPath) {
    const std::uint64_t id = begin({kind, fromPath, toPath});
    const json args = {{"from_path", wire::normalizePath(fromPath)},
                       {"to_path", wire::normalizePath(toPath)},
                       {"autorename", false},
                       {"allow_ownership_transfer", false}};
    rpc(id, kind == Kind::Move ? "files/move_v2" : "files/copy_v2", args,
        [this, id, kind, fromPath](Result<HttpResponse> result) {
            if (failed(id, result)) return;
            const json body = wire::parse(result.value().body);
            if (!body.is_object() || !body.contains("metadata")) {
                fail(id, wire::malformedAnswer(fromPath));
                return;
            }
            const DBMetadata moved = wire::metadataFrom(body["metadata"]);
            finish(id, [this, kind, &fromPath, &moved](DBRestClientDelegate& d) {
                if (kind == Kind::Move) d.restClientMovedPathTo(*this, fromPath, moved);
                else d.restClientCopiedPathTo(*this, fromPath, moved);
            });
        });
}

void DBRestClient::loadSharableLinkForFile(const std::string& path) {
    const std::uint64_t id = begin({Kind::Link, path});
    const std::string normalized = wire::normalizePath(path);
    rpc(id, "sharing/create_shared_link_with_settings", {{"path", normalized}},
        [this, id, path, normalized](Result<HttpResponse> result) {
            json link;
            // Looked at before failed, which would end the request on any 409.
            if (result.ok() && result.value().status == 409) {
                // A link made earlier is the answer too; the service may leave it out of the error.
                const json body = wire::parse(result.value().body);
                const json error = body.is_object() ? body.value("error", json()) : json();
                const auto tags = wire::errorTags(error);
                if (!tags.empty() && tags[0] == "shared_link_already_exists") {
                    const json inner = error.value("shared_link_already_exists", json());
                    if (!inner.is_object() || !inner.contains("metadata")) {
                        // The error names no link, so a second call under the same id looks it up
                        // and answers the delegate in this handler's place.
                        listLinkAfterClash(id, normalized);
                        return;
                    }
                    link = inner["metadata"];
                }
            }
            // Still null unless the clash supplied a link, so every other 409 is reported by
            // failed here, and a 200 has the link as its body.
            if (link.is_null()) {
                if (failed(id, result)) return;
                link = wire::parse(result.value().body);
            }
            if (!link.is_object() || !link.contains("url") || !link["url"].is_string()) {
                fail(id, wire::malformedAnswer(path));
                return;
            }
            const std::string url = link["url"].get<std::string>();
            finish(id, [this, &url, &path](DBRestClientDelegate& d) {
                d.restClientLoadedSharableLinkForFile(*this, url, path);
            });
        });
}

// Asks for links to the item itself: direct_only keeps out those that reach it through a parent
// folder. The first one is the answer, and an empty list is treated as a malformed reply.
void DBRestClient::listLinkAfterClash(std::uint64_t id, const std::string& normalized) {
    rpc(id, "sharing/list_shared_links", {{"path", normalized}, {"direct_only", true}},
        [this, id](Result<HttpResponse> result) {
            if (failed(id, result)) return;
            // A copy, since finish erases the entry before the delegate is given the path.
            const std::string path = m_requests.at(id).path;
            const json body = wire::parse(result.value().body);
            const json links = body.is_object() ? body.value("links", json()) : json();
            if (!links.is_array() || links.empty() || !links[0].is_object() || !links[0].contains("url") ||
                !links[0]["url"].is_string()) {
                fail(id, wire::malformedAnswer(path));
                return;
            }
            const std::string url = links[0]["url"].get<std::string>();
            finish(id, [this, &url, &path](DBRestClientDelegate& d) {
                d.restClientLoadedSharableLinkForFile(*this, url, path);
            });
        });
}

// Matches the path exactly as it was given when the load began, with no normalizing.
void DBRestClient::cancelFileLoad(const std::string& path) {
    cancelWhere([&](const Request& request) { return request.kind == Kind::Load && request.path == path; });
}

// An upload can be named by its source or by its Dropbox path. The Dropbox path is also compared
// in normalized form, so another spelling of it still finds the upload.
void DBRestClient::cancelFileUpload(const std::string& path) {
    const std::string normalized = wire::normalizePath(path);
    cancelWhere([&](const Request& request) {
        return request.kind == Kind::Upload &&
               (request.source == path || request.path == path || wire::normalizePath(request.path) == normalized ||
                request.destination == normalized);
    });
}

void DBRestClient::cancelAllRequests() {
    cancelWhere([](const Request&) { return true; });
}

}  // namespace platform::clouds::dropbox
