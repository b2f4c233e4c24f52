/*
 * Answers the emulated Dropbox HTTP requests under a mutex that the test controls take as well.
 * handle() passes a request to route(), which serves sign-in and shared links without a bearer
 * token and checks the token before anything under the API prefixes. rpc() checks the JSON body
 * and picks a handler; the handler has resolve() turn a path, id or revision into a Target, works
 * on the store and builds its reply through dropbox_replies. For listings the store supplies the
 * entries, while m_listings keeps cursors and pages. One clock, m_now, drives store, sign-in and
 * the Date header.
 */
#include "cloud-emulator/DropboxService.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "cloud-emulator/DropboxPaths.h"
#include "cloud-emulator/DropboxReplies.h"
#include "cloud-emulator/HttpDate.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using nlohmann::json;
namespace replies = dropbox_replies;

namespace {

// A larger limit is refused, not cut down. The error text in listFolder() spells this number out,
// so the two must change together.
constexpr std::size_t kMaxListLimit = 2000;
// What a page carries when the request names no limit.
constexpr std::size_t kDefaultListLimit = 500;

// Each folder's children, the folder's own before what lies below them, in the order a listing
// gives them.
void gather(DropboxStore& store, const DropboxEntry& folder, DropboxStore::TreeRead* read,
            std::vector<std::vector<DropboxEntry>>& levels) {
    levels.push_back(store.children(folder, read));
    if (!read) return;
    // The level is kept as an index because the recursive call pushes to levels, which may move
    // its elements and leave a reference to this one dangling.
    const std::size_t level = levels.size() - 1;
    for (std::size_t i = 0; i < levels[level].size(); ++i) {
        // A copy: the levels grow under the call.
        if (levels[level][i].isFolder) gather(store, DropboxEntry(levels[level][i]), read, levels);
    }
}

// The entries of a listing, moved once into a vector of their number: one grown as the tree is read
// moved each of them again and again, into memory never touched before.
std::vector<DropboxEntry> collect(DropboxStore& store, const DropboxEntry& folder, bool recursive) {
    std::vector<std::vector<DropboxEntry>> levels;
    // The tree read is held here so that it outlives the gather() calls that point to it. For a
    // folder holding a and b, with x inside a, the levels are {a, b} and {x}, and the result is a,
    // b, x.
    std::optional<DropboxStore::TreeRead> read;
    if (recursive) read = DropboxStore::readTree(folder.diskPath);
    gather(store, folder, read ? &*read : nullptr, levels);
    std::size_t count = 0;
    for (const auto& level : levels) count += level.size();
    std::vector<DropboxEntry> entries;
    entries.reserve(count);
    for (auto& level : levels) std::move(level.begin(), level.end(), std::back_inserter(entries));
    return entries;
}

}  // namespace

// The store and the sign-in get a callable that reads m_now at each call, not a copy of the clock,
// so a later setClock() reaches them too. It also ties them to this object's address: they must
// not outlive it.
DropboxService::DropboxService(fs::path serviceRoot)
    : m_now([] { return std::chrono::system_clock::now(); }),
      m_store(serviceRoot, [this] { return m_now(); }),
      m_oauth(serviceRoot / "state", [this] { return m_now(); }) {
    // Sessions left on disk by an earlier run are known again by prefix plus file name. A session
    // folder that cannot be opened sets ec and gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_store.sessionFolder(), ec))
        m_sessions[kSessionPrefix + e.path().filename().string()] = false;
}

// The lock is taken before any routing and handed down by reference as far as content(). A json
// exception, such as get<std::string>() on a number, becomes a 400; an exception of another kind
// passes to the caller, skipping the flush and the Date.
EmulatorResponse DropboxService::handle(const EmulatorRequest& request) {
    Lock lock(m_mutex);
    EmulatorResponse response;
    try {
        response = route(request, lock);
    } catch (const json::exception& e) {
        // An argument of the wrong type: the service answers such input as a bad request.
        response = replies::badInput(request.path, std::string("request body: ") + e.what());
    }
    m_store.flush();
    response.headers["Date"] = httpDate(m_now());
    return response;
}

// The sign-in object has no lock of its own, so this and the two calls after it take the service's
// mutex, as handle() does.
std::pair<std::string, std::string> DropboxService::issueTokens(const std::string& appKey) {
    std::lock_guard lock(m_mutex);
    return m_oauth.issueTokens(appKey);
}

void DropboxService::expireAccessTokens() {
    std::lock_guard lock(m_mutex);
    m_oauth.expireAccessTokens();
}

void DropboxService::registerRedirectUri(const std::string& appKey, const std::string& redirectUri) {
    std::lock_guard lock(m_mutex);
    m_oauth.registerRedirectUri(appKey, redirectUri);
}

void DropboxService::listWithFields(const std::string& path, const std::string& fields) {
    std::lock_guard lock(m_mutex);
    // The key is folded like the pathLower that listingReply() looks up, so the letter case of the
    // path does not matter. The fields stay unparsed text until the entry is rendered; they must
    // be a JSON object, or the listing that shows the entry ends as a 400.
    const std::string key = dropbox_paths::lower(path);
    if (fields == "{}") m_listedFields.erase(key);
    else m_listedFields[key] = fields;
}

void DropboxService::setClock(std::function<std::chrono::system_clock::time_point()> now) {
    std::lock_guard lock(m_mutex);
    m_now = std::move(now);
    // A cursor rests, and its listing's pages go, on the same clock: a test that moves time meets the
    // service's reset as a client waiting that long would.
    m_listings.setClock([this] {
        // The time since the epoch is carried over and cast to the listing clock's own tick, as
        // the two clocks need not share a duration.
        return DropboxListings::Clock::time_point(
            std::chrono::duration_cast<DropboxListings::Clock::duration>(m_now().time_since_epoch()));
    });
}

void DropboxService::setPageSize(std::size_t entries) {
    std::lock_guard lock(m_mutex);
    // Zero is raised to 1. listFolder() takes the smaller of this and the request's limit: a limit
    // of 500 with 3 set here gives pages of 3.
    m_pageSize = std::max<std::size_t>(1, entries);
}

void DropboxService::setMaxRequestBody(std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_maxRequestBody = bytes;
}

EmulatorResponse DropboxService::route(const EmulatorRequest& request, Lock& lock) {
    const std::string& path = request.path;
    if (path == "/www/oauth2/authorize") return m_oauth.authorizePage(request);
    if (path == "/api/oauth2/token") return m_oauth.token(request);
    // A shared link opens without an Authorization header, so it is handled before the token
    // check. The 12 characters cut off are the prefix: "/www/scl/fi/abc/report.pdf" leaves
    // "abc/report.pdf", and the token is "abc".
    if (path.starts_with("/www/scl/fi/") && request.method == "GET") {
        const std::string rest = path.substr(12);
        return showSharedLink(rest.substr(0, rest.find('/')));
    }
    const bool isApi = path.starts_with("/api/2/");
    const bool isContent = path.starts_with("/content/2/");
    if (!isApi && !isContent) return replies::unknownRoute(path);

    // The token is checked before the route is looked up, so an unknown API route without the
    // header gets a 400, not a 404.
    const auto auth = request.headers.find("Authorization");
    if (auth == request.headers.end())
        return replies::badInput("", "Error in call to API function: Must provide HTTP header \"Authorization\".");
    switch (m_oauth.check(auth->second)) {
        case DropboxOAuth::TokenState::Expired: return replies::authError("expired_access_token");
        case DropboxOAuth::TokenState::Invalid: return replies::authError("invalid_access_token");
        case DropboxOAuth::TokenState::Valid: break;
    }
    return isApi ? rpc(request, path.substr(7)) : content(request, path.substr(11), lock);
}

EmulatorResponse DropboxService::rpc(const EmulatorRequest& request, const std::string& route) {
    if (request.method != "POST") return replies::badInput(route, "use POST");
    const auto type = request.headers.find("Content-Type");
    if (type == request.headers.end() || !type->second.starts_with("application/json"))
        return replies::badInput(route, "Bad HTTP \"Content-Type\" header. Expecting \"application/json\".");
    const json args = platform::foundation::parseJson(request.body);
    if (!args.is_object()) return replies::badInput(route, "request body: could not decode input as JSON");
    // Checked for all these routes at once: the handlers read flags with args.value(name, false),
    // which throws on a member of another type.
    if (const auto flag = replies::misTypedFlag(args)) return replies::badInput(route, *flag + ": expected a boolean");

    if (route == "files/list_folder") return listFolder(args);
    if (route == "files/list_folder/continue") return listFolderContinue(args);
    if (route == "files/get_metadata") return getMetadata(args);
    if (route == "files/create_folder_v2") return createFolder(args);
    if (route == "files/delete_v2") return deletePath(args);
    if (route == "files/move_v2") return relocate(args, true);
    if (route == "files/copy_v2") return relocate(args, false);
    if (route == "sharing/create_shared_link_with_settings") return createSharedLink(request, args);
    if (route == "sharing/list_shared_links") return listSharedLinks(request, args);
    return replies::unknownRoute(route);
}

// Two kinds of failure are kept apart. No Target means a missing or malformed argument, which
// callers answer with badInput(); a Target without an entry means a well-formed path with nothing
// there, which to a create or move is a free place. With allowIds off, "id:..." reaches split()
// and is refused for lacking the leading slash.
std::optional<DropboxService::Target> DropboxService::resolve(const json& args, const char* field, bool allowIds) {
    if (!args.contains(field) || !args[field].is_string()) return std::nullopt;
    const std::string text = args[field].get<std::string>();
    Target target;
    if (allowIds && (text.starts_with("id:") || text.starts_with("rev:"))) {
        if (text.starts_with("rev:")) {
            target.entry = m_store.findByRev(text.substr(4));
            return target;
        }
        const std::size_t slash = text.find('/');
        // With "id:x/sub/a.txt" the item is looked up by "id:x" and the rest is "/sub/a.txt"; if
        // the item lies at "/Docs", the components are Docs, sub, a.txt. A malformed rest is
        // refused even when the id is unknown.
        const auto base = m_store.findById(text.substr(0, slash));
        const auto rest = dropbox_paths::split(slash == std::string::npos ? "" : text.substr(slash));
        if (!rest) return std::nullopt;
        if (!base) return target;
        auto whole = dropbox_paths::split(base->pathDisplay).value_or(std::vector<std::string>{});
        whole.insert(whole.end(), rest->begin(), rest->end());
        target.components = whole;
    } else {
        const auto parts = dropbox_paths::split(text);
        if (!parts) return std::nullopt;
        target.components = *parts;
    }
    target.isRoot = target.components.empty();
    target.entry = target.isRoot ? std::optional(m_store.root()) : m_store.find(target.components);
    return target;
}

EmulatorResponse DropboxService::listFolder(const json& args) {
    const auto target = resolve(args, "path", true);
    if (!target) return replies::badInput("files/list_folder", "path: not a valid path");
    std::size_t limit = kDefaultListLimit;
    if (args.contains("limit")) {
        if (!args["limit"].is_number_unsigned() || args["limit"].get<std::size_t>() < 1 ||
            args["limit"].get<std::size_t>() > kMaxListLimit)
            return replies::badInput("files/list_folder", "limit: must be between 1 and 2000");
        limit = args["limit"].get<std::size_t>();
    }
    if (!target->entry) return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
    if (!target->entry->isFolder)
        return replies::routeError({"path", "not_folder"}, replies::nested("path", "not_folder"));
    const bool recursive = args.value("recursive", false);
    m_listings.begin(target->entry->pathLower, recursive);
    // The whole listing is read now, whatever the page size; later pages come from m_listings
    // without a new look at the store.
    return listingReply(m_listings.start(target->entry->pathLower, recursive, std::min(limit, m_pageSize),
                                         collect(m_store, *target->entry, recursive)));
}

EmulatorResponse DropboxService::listFolderContinue(const json& args) {
    if (!args.contains("cursor") || !args["cursor"].is_string())
        return replies::badInput("files/list_folder/continue", "cursor: missing");
    const std::string cursor = args["cursor"].get<std::string>();
    const auto position = m_listings.find(cursor);
    if (!position) return replies::routeError({"reset"}, json{{".tag", "reset"}});
    // Pages left from the first read are handed out before anything else. Only a cursor at the end
    // of its listing makes the folder be read again, and changesSince() gets those fresh entries.
    if (!position->atEnd) return listingReply(m_listings.next(cursor));
    const auto parts = dropbox_paths::split(position->folderPathLower);
    // A listing of the root has the path "", which splits into no components and is answered by
    // root() instead of find(). Another folder may have gone since the listing began, hence the
    // check that follows.
    const auto folder = parts && !parts->empty() ? m_store.find(*parts) : std::optional(m_store.root());
    if (!folder || !folder->isFolder)
        return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
    return listingReply(m_listings.changesSince(cursor, collect(m_store, *folder, position->recursive)));
}

EmulatorResponse DropboxService::listingReply(const DropboxListings::Page& page) {
    // The entries are rendered once, by the listing; a page only strings them together.
    std::size_t length = 64 + page.cursor.size();
    for (const auto& change : page.changes) length += change.text.size() + 1;
    std::string body;
    body.reserve(length);
    body += "{\"cursor\":";
    body += json(page.cursor).dump();
    body += ",\"entries\":[";
    for (const auto& change : page.changes) {
        // A deleted entry takes no extra fields. For the others a match means parsing the text,
        // and update() lets a given field replace a member of the same name; without a match the
        // text goes out as it is.
        const auto fields = change.deleted ? m_listedFields.end() : m_listedFields.find(change.pathLower);
        if (fields == m_listedFields.end()) {
            body += change.text;
        } else {
            json record = json::parse(change.text);
            record.update(json::parse(fields->second));
            body += record.dump();
        }
        body += ',';
    }
    // Takes off the comma after the last entry. An empty page has none, and pop_back() would
    // remove the opening bracket.
    if (!page.changes.empty()) body.pop_back();
    body += page.hasMore ? "],\"has_more\":true}" : "],\"has_more\":false}";
    return EmulatorResponse::json(200, std::move(body));
}

EmulatorResponse DropboxService::getMetadata(const json& args) {
    const auto target = resolve(args, "path", true);
    if (!target) return replies::badInput("files/get_metadata", "path: not a valid path");
    if (target->isRoot) return replies::badInput("files/get_metadata", "request body: path: The root folder is unsupported.");
    if (!target->entry) return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
    return replies::ok(replies::metadata(*target->entry, true));
}

EmulatorResponse DropboxService::createFolder(const json& args) {
    const auto target = resolve(args, "path", false);
    if (!target || target->isRoot) return replies::badInput("files/create_folder_v2", "path: not a valid path");
    auto components = target->components;
    if (dropbox_paths::isDisallowedName(components.back()))
        return replies::routeError({"path", "disallowed_name"}, replies::nested("path", "disallowed_name"));
    // A path such as "/a.txt/new", where a.txt is a file, gets its own conflict kind, and
    // autorename does not help it.
    if (m_store.hasFileAncestor(components))
        return replies::routeError({"path", "conflict", "file_ancestor"},
                                   {{".tag", "path"}, {"path", replies::conflict("file_ancestor")}});
    if (target->entry) {
        const std::string kind = target->entry->isFolder ? "folder" : "file";
        // freeName() is asked only when autorename is set; having no name, for either reason, ends
        // in a conflict. With "/Docs" taken and "/Docs (2)" free, autorename creates the latter.
        const auto free = args.value("autorename", false) ? freeName(components, false) : std::nullopt;
        if (!free)
            return replies::routeError({"path", "conflict", kind}, {{".tag", "path"}, {"path", replies::conflict(kind)}});
        components = *free;
    }
    const auto created = m_store.createFolder(components);
    if (!created) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    return replies::ok({{"metadata", replies::metadata(created.value(), false)}});
}

EmulatorResponse DropboxService::deletePath(const json& args) {
    const auto target = resolve(args, "path", true);
    if (!target || target->isRoot) return replies::badInput("files/delete_v2", "path: not a valid path");
    if (!target->entry)
        return replies::routeError({"path_lookup", "not_found"}, replies::nested("path_lookup", "not_found"));
    // parent_rev deletes only the revision the caller saw: a newer version, stored by someone else in
    // the meantime, stays. It applies to files alone.
    if (args.contains("parent_rev")) {
        if (!args["parent_rev"].is_string()) return replies::badInput("files/delete_v2", "parent_rev: expected a string");
        if (target->entry->isFolder)
            return replies::routeError({"path_lookup", "not_file"}, replies::nested("path_lookup", "not_file"));
        if (target->entry->rev != args["parent_rev"].get<std::string>())
            return replies::routeError({"path_write", "conflict", "file"},
                                       {{".tag", "path_write"}, {"path_write", replies::conflict("file")}});
    }
    // Taken before remove(): the reply shows the item as it was, and a missing content hash is
    // computed from the file on disk, which the delete would take away.
    const json before = replies::metadata(*target->entry, true);
    // A file goes only by the revision the caller saw, where the caller says it; a folder has none.
    const std::string unconditioned = !target->entry->isFolder && !args.contains("parent_rev")
                                          ? "deleted " + target->entry->pathDisplay + " without parent_rev"
                                          : std::string();
    if (!m_store.remove(*target->entry)) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    auto response = replies::ok({{"metadata", before}});
    response.unconditioned = unconditioned;
    return response;
}

EmulatorResponse DropboxService::relocate(const json& args, bool isMove) {
    const char* route = isMove ? "files/move_v2" : "files/copy_v2";
    const auto from = resolve(args, "from_path", true);
    const auto to = resolve(args, "to_path", false);
    if (!from || from->isRoot) return replies::badInput(route, "from_path: not a valid path");
    if (!to || to->isRoot) return replies::badInput(route, "to_path: not a valid path");
    if (!from->entry)
        return replies::routeError({"from_lookup", "not_found"}, replies::nested("from_lookup", "not_found"));
    auto components = to->components;
    // Both sides are folded, so that moving "/A" to "/a/sub" is caught, and the added slash keeps
    // "/ab" from counting as inside "/a". A copy is held to the same rule.
    const std::string toLower = dropbox_paths::lower(dropbox_paths::join(components));
    if (from->entry->isFolder && toLower.starts_with(from->entry->pathLower + "/"))
        return replies::routeError({"cant_move_folder_into_itself"}, json{{".tag", "cant_move_folder_into_itself"}});
    if (dropbox_paths::isDisallowedName(components.back()))
        return replies::routeError({"to", "disallowed_name"}, replies::nested("to", "disallowed_name"));
    if (m_store.hasFileAncestor(components))
        return replies::routeError({"to", "conflict", "file_ancestor"},
                                   {{".tag", "to"}, {"to", replies::conflict("file_ancestor")}});
    // A move to another spelling of the item's own name (letter case, accents' form) renames it in place.
    const bool respelling = isMove && to->entry && to->entry->id == from->entry->id &&
                            dropbox_paths::join(components) != from->entry->pathDisplay;
    // Moving "/Docs" to "/docs" finds the item itself at the destination, which is a respelling
    // and no conflict. Moving "/Docs" to exactly "/Docs" is a conflict, as is a copy onto an
    // existing item, unless autorename finds a free name.
    if (to->entry && !respelling) {
        const std::string kind = to->entry->isFolder ? "folder" : "file";
        const auto free = args.value("autorename", false) ? freeName(components, false) : std::nullopt;
        if (!free) return replies::routeError({"to", "conflict", kind}, {{".tag", "to"}, {"to", replies::conflict(kind)}});
        components = *free;
    }
    const auto moved = respelling ? m_store.respell(*from->entry, components.back())
                       : isMove   ? m_store.move(*from->entry, components)
                                  : m_store.copy(*from->entry, components);
    if (!moved) return replies::routeError({"internal_error"}, json{{".tag", "internal_error"}});
    return replies::ok({{"metadata", replies::metadata(moved.value(), true)}});
}

std::optional<std::vector<std::string>> DropboxService::freeName(const std::vector<std::string>& wanted,
                                                                 bool conflictedCopy) {
    // Without conflictedCopy the first try is (2), since the plain name is taken when this is
    // called. Each candidate is built from the wanted name, so suffixes do not pile up: if a.txt
    // and a (2).txt exist, the result is a (3).txt. After 9999 there is no name, and the caller
    // reports the conflict.
    for (int n = 1; n < 10000; ++n) {
        std::string suffix;
        if (conflictedCopy) suffix = n == 1 ? " (conflicted copy)" : " (conflicted copy " + std::to_string(n) + ")";
        else if (n > 1) suffix = " (" + std::to_string(n) + ")";
        else continue;
        auto candidate = wanted;
        candidate.back() = dropbox_paths::withSuffix(wanted.back(), suffix);
        if (!m_store.find(candidate)) return candidate;
    }
    return std::nullopt;
}

EmulatorResponse DropboxService::createSharedLink(const EmulatorRequest& request, const json& args) {
    const auto target = resolve(args, "path", true);
    if (!target || target->isRoot)
        return replies::badInput("sharing/create_shared_link_with_settings", "path: not a valid path");
    if (!target->entry) return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
    // An item has one link at most, kept by its id, so a second request is an error that may hand
    // the existing link back.
    if (const auto token = m_store.sharedLink(target->entry->id)) {
        json error = {{".tag", "shared_link_already_exists"}};
        // With settings in the request the service leaves the existing link out: the caller must list it.
        if (args.contains("settings"))
            return replies::routeError({"shared_link_already_exists"}, error);
        error["shared_link_already_exists"] = {{".tag", "metadata"},
                                               {"metadata", linkRecord(request, *target->entry, *token)}};
        return replies::routeError({"shared_link_already_exists", "metadata"}, error);
    }
    const std::string token = DropboxStore::randomId(24);
    m_store.setSharedLink(target->entry->id, token);
    return replies::ok(linkRecord(request, *target->entry, token));
}

EmulatorResponse DropboxService::listSharedLinks(const EmulatorRequest& request, const json& args) {
    json links = json::array();
    if (args.contains("path")) {
        const auto target = resolve(args, "path", true);
        if (!target) return replies::badInput("sharing/list_shared_links", "path: not a valid path");
        if (!target->entry) return replies::routeError({"path", "not_found"}, replies::nested("path", "not_found"));
        if (const auto token = m_store.sharedLink(target->entry->id))
            links.push_back(linkRecord(request, *target->entry, *token));
        return replies::ok({{"links", links}, {"has_more", false}});
    }
    // The full list goes out in one reply with has_more false, so there is no position to continue
    // from, and a cursor, even the "end" given below, is answered with reset.
    if (args.contains("cursor")) return replies::routeError({"reset"}, json{{".tag", "reset"}});
    for (const auto& [id, token] : m_store.sharedLinks()) {
        if (const auto entry = m_store.findById(id)) links.push_back(linkRecord(request, *entry, token));
    }
    return replies::ok({{"links", links}, {"has_more", false}, {"cursor", "end"}});
}

json DropboxService::linkRecord(const EmulatorRequest& request, const DropboxEntry& entry, const std::string& token) {
    json record = replies::metadata(entry, true);
    // A link record carries the link's fields only: no is_downloadable, path_display or content_hash.
    record.erase("is_downloadable");
    record.erase("path_display");
    record.erase("content_hash");
    // route() reads the token back from between the prefix and the next slash, so it must stay
    // right after "/www/scl/fi/". The name is not used to find the item; it is encoded because it
    // may hold spaces or a question mark. rlkey repeats the token's first eight characters and is
    // not looked at by showSharedLink().
    record["url"] = request.baseUrl + "/www/scl/fi/" + token + "/" + platform::net::percentEncode(entry.name) +
                    "?rlkey=" + token.substr(0, 8) + "&dl=0";
    record["link_permissions"] = {{"can_revoke", true},
                                  {"resolved_visibility", {{".tag", "public"}}},
                                  {"visibility_policies", json::array()},
                                  {"can_set_expiry", false},
                                  {"can_remove_expiry", false},
                                  {"allow_download", true},
                                  {"can_allow_download", true},
                                  {"can_disallow_download", false},
                                  {"allow_comments", true},
                                  {"team_restricts_comments", false}};
    return record;
}

EmulatorResponse DropboxService::showSharedLink(const std::string& token) {
    // Links are kept by item id, so finding one by its token means going through them in turn.
    for (const auto& [id, known] : m_store.sharedLinks()) {
        if (known != token) continue;
        const auto entry = m_store.findById(id);
        // A folder, or an item that is gone, ends the search and gets the same 404 as an unknown
        // token.
        if (!entry || entry->isFolder) break;
        EmulatorResponse r;
        r.headers["Content-Type"] = "application/octet-stream";
        r.bodyFile = entry->diskPath;
        return r;
    }
    EmulatorResponse missing;
    missing.status = 404;
    missing.headers["Content-Type"] = "text/plain";
    missing.body = "This link is not available.";
    return missing;
}

}  // namespace cloud_emulator
