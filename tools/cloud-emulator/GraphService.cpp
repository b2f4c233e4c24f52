/*
 * Answers the emulated drive's HTTP requests and gives tests direct ways to prepare and inspect
 * the same data. handle() takes the lock, route() picks a handler by path, and API calls go
 * through api() for the token, driveCall() for the item and then one method per action. Two stores
 * back it, the signed-in person's drive and one that shares folders with it; m_drive holds the
 * store the current request works on and must be set before a handler runs. Download, share and
 * copy-job tokens are kept in maps beside the stores and used by later requests.
 */
#include "cloud-emulator/GraphService.h"

#include <fstream>

#include "cloud-emulator/GraphNames.h"
#include "cloud-emulator/GraphWire.h"
#include "cloud-emulator/SignInPageText.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/WholeFile.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

// The drive ids must stay in lower case, because driveById() folds the incoming id before it
// compares.
constexpr const char* kDriveId = "0a1b2c3d4e5f6071";
constexpr const char* kSharingDriveId = "f9e8d7c6b5a49382";
// Ids in the sharing drive begin with that drive's own id in upper case, which keeps them apart
// from the other store's ids as long as its prefix differs; driveHolding() depends on that.
constexpr const char* kSharingIdPrefix = "F9E8D7C6B5A49382!";

// Empty segments vanish, so "/a//b/" and "a/b" both give {"a", "b"}.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return parts;
}

// Goes by the text after the last dot, whatever its case: "Photo.JPG" gives "image/jpeg". No dot
// or an unknown extension gives the general binary type. itemJson() also chooses the image, video
// and audio facets from this answer.
std::string mimeTypeFor(const std::string& name) {
    static const std::map<std::string, std::string> kTypes = {
        {"txt", "text/plain"},        {"pdf", "application/pdf"}, {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"heic", "image/heic"},       {"mp4", "video/mp4"},       {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},       {"caf", "audio/x-caf"},
        {"zip", "application/zip"},   {"html", "text/html"},      {"json", "application/json"}};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    auto it = kTypes.find(graphFoldedName(name.substr(dot + 1)));
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace

// Where a request points: an item by id or "root", then optionally a colon path below it.
struct GraphService::Address {
    std::string baseId;             // empty: the root
    std::vector<std::string> path;  // segments of the ":/a/b:" part
    std::string action;             // "", "children", "content", "copy", "createLink", "createUploadSession"
};

// Sign-in tokens are kept in the person's own store, and the sharing drive has a folder of its own
// under the same root. The clock is the system's until setClock() replaces it.
GraphService::GraphService(fs::path serviceRoot, std::string itemIdPrefix)
    : m_store(serviceRoot, std::move(itemIdPrefix)),
      m_sharingDrive(serviceRoot / "drives" / kSharingDriveId, kSharingIdPrefix),
      m_authority(m_store),
      m_now([] { return std::chrono::system_clock::now(); }) {}

std::string GraphService::driveId() { return kDriveId; }
std::string GraphService::sharingDriveId() { return kSharingDriveId; }

// Takes ids in any case. Null means there is no such drive, and callers have to test for it before
// using the result.
GraphStore* GraphService::driveById(std::string_view id) {
    if (graphFoldedName(id) == kDriveId) return &m_store;
    if (graphFoldedName(id) == kSharingDriveId) return &m_sharingDrive;
    return nullptr;
}

// Finds the store by asking the sharing drive first. An id that neither store knows yields the
// person's own store, so the caller's own lookup there still has to cope with a missing item.
GraphStore& GraphService::driveHolding(const std::string& itemId) {
    return m_sharingDrive.find(itemId) ? m_sharingDrive : m_store;
}

const GraphStore& GraphService::driveHolding(const std::string& itemId) const {
    return m_sharingDrive.find(itemId) ? m_sharingDrive : m_store;
}

std::string GraphService::idOfDrive(const GraphStore& store) const {
    // The two stores are told apart by address, so `store` must be one of this object's members,
    // not a copy.
    return &store == &m_sharingDrive ? kSharingDriveId : kDriveId;
}

EmulatorResponse GraphService::handle(const EmulatorRequest& request) {
    // The lock covers the whole request because handlers pass around m_drive and references into
    // the stores. route() and the handlers it calls here take no lock of their own.
    std::lock_guard lock(m_mutex);
    return route(request);
}

EmulatorResponse GraphService::route(const EmulatorRequest& request) {
    // The previous request may have left m_drive on the sharing drive, so each one starts again
    // from the person's own.
    m_drive = &m_store;
    const std::string_view path = request.path;
    // Cuts five characters, not six, to keep the slash: "/v1.0/me/drive" becomes "/me/drive".
    if (path.starts_with("/v1.0/")) return api(request, path.substr(5));
    const std::vector<std::string> parts = splitPath(path);
    if (parts.size() == 2 && parts[0] == "download" && request.method == "GET") {
        // The token in the URL takes the place of a bearer token here, as these paths never pass
        // through api().
        auto it = m_downloadTokens.find(parts[1]);
        if (it == m_downloadTokens.end()) return graphError(404, "itemNotFound", "The download URL is not valid.");
        m_drive = &driveHolding(it->second);
        return download(request, it->second);
    }
    if (parts.size() == 2 && parts[0] == "share" && request.method == "GET") {
        // The map goes from item to token so that createLink() can find an item's existing link;
        // opening a link therefore searches by value.
        for (const auto& [itemId, token] : m_shareLinks)
            if (token == parts[1]) {
                m_drive = &driveHolding(itemId);
                return download(request, itemId);
            }
        return graphError(404, "itemNotFound", "The link is not valid.");
    }
    if (parts.size() == 2 && parts[0] == "view" && request.method == "GET") return viewPage(parts[1]);
    if (parts.size() == 2 && parts[0] == "upload") return uploadPart(request, parts[1]);
    if (parts.size() == 2 && parts[0] == "monitor" && request.method == "GET") return monitor(request.baseUrl, parts[1]);
    // The second segment, where the tenant stands, may be anything. An authorize request that is
    // not a GET falls through to the error below.
    if (parts.size() == 5 && parts[0] == "login" && parts[2] == "oauth2" && parts[3] == "v2.0") {
        if (parts[4] == "authorize" && request.method == "GET") return m_authority.authorize(request);
        if (parts[4] == "token") return m_authority.token(request);
    }
    return graphError(400, "invalidRequest", "Unsupported segment type.");
}

// Splits the part after the drive into its pieces: "items/X!1:/Docs/a.txt:/content" gives the base
// id "X!1", the path {"Docs", "a.txt"} and the action "content". The closing colon may be missing
// when no action follows, as in "root:/Docs". None means the form is not supported.
std::optional<GraphService::Address> GraphService::parseAddress(std::string_view drivePath) const {
    Address address;
    if (drivePath.starts_with("root")) {
        drivePath.remove_prefix(4);
    } else if (drivePath.starts_with("items/")) {
        drivePath.remove_prefix(6);
        // An id ends at the colon that opens a path or at the slash before an action, whichever
        // comes first.
        const std::size_t end = drivePath.find_first_of(":/");
        address.baseId = std::string(drivePath.substr(0, end));
        if (address.baseId.empty()) return std::nullopt;
        drivePath = end == std::string_view::npos ? std::string_view{} : drivePath.substr(end);
    } else {
        return std::nullopt;
    }
    if (drivePath.starts_with(":")) {
        drivePath.remove_prefix(1);
        const std::size_t close = drivePath.find(':');
        address.path = splitPath(drivePath.substr(0, close));
        drivePath = close == std::string_view::npos ? std::string_view{} : drivePath.substr(close + 1);
        // A colon promises a path, so "root:" or "root:/:" is refused instead of quietly meaning
        // the base item.
        if (address.path.empty()) return std::nullopt;
    }
    const std::vector<std::string> rest = splitPath(drivePath);
    // At most one action may follow the item; deeper segments are not served.
    if (rest.size() > 1) return std::nullopt;
    if (!rest.empty()) address.action = rest.front();
    return address;
}

EmulatorResponse GraphService::api(const EmulatorRequest& request, std::string_view apiPath) {
    // Checked before the path is looked at, so a caller without a valid token gets 401 even for an
    // address that does not exist.
    if (!m_authority.isValidAccessToken(request)) {
        EmulatorResponse response = graphError(401, "InvalidAuthenticationToken",
                                               "Access token has expired or is not yet valid.");
        response.headers["WWW-Authenticate"] = "Bearer realm=\"\", error=\"invalid_token\"";
        return response;
    }
    if (apiPath == "/me/drive" && request.method == "GET")
        return EmulatorResponse::json(200, nlohmann::json{{"id", kDriveId}, {"driveType", "personal"}}.dump());
    constexpr std::string_view kMyDrive = "/me/drive/";
    constexpr std::string_view kDrives = "/drives/";
    if (apiPath.starts_with(kMyDrive)) return driveCall(request, apiPath.substr(kMyDrive.size()));
    if (apiPath.starts_with(kDrives)) {
        const std::string_view rest = apiPath.substr(kDrives.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return graphError(400, "invalidRequest", "Unsupported segment type.");
        m_drive = driveById(rest.substr(0, slash));
        if (!m_drive) return graphError(404, "itemNotFound", "The drive does not exist.");
        // The person's own drive may also be named by id and then needs no wider scope. For the
        // other drive a GET counts as reading and any other method as writing.
        if (m_drive != &m_store && !m_authority.reachesOtherDrives(request, request.method != "GET"))
            return graphError(403, "accessDenied", "Access denied: items of other drives need Files.ReadWrite.All.");
        return driveCall(request, rest.substr(slash + 1));
    }
    return graphError(400, "invalidRequest", "Unsupported segment type.");
}

// Finds the item an address means and passes it to the handler for the method and action. `base`
// is where the address starts, `parent` the folder holding the last path segment, and `target` the
// item itself, which may be null when the request is about to create it.
EmulatorResponse GraphService::driveCall(const EmulatorRequest& request, std::string_view drivePath) {
    const auto address = parseAddress(drivePath);
    if (!address) return graphError(400, "invalidRequest", "Unsupported segment type.");

    const GraphItem* base = drive().find(address->baseId.empty() ? drive().rootId() : address->baseId);
    if (!base) return graphError(404, "itemNotFound", "Item does not exist");
    const GraphItem* parent = base;
    // Stops one short of the last segment: for {"a", "b", "c.txt"} it steps into a and b. A
    // segment that is not found makes `parent` null and ends the walk.
    for (std::size_t i = 0; i + 1 < address->path.size() && parent; ++i) parent = drive().childNamed(parent->id, address->path[i]);
    if (!address->path.empty() && (!parent || !parent->isFolder))
        return graphError(404, "itemNotFound", "Item does not exist");
    const std::string leafName = address->path.empty() ? std::string() : address->path.back();
    const GraphItem* target = address->path.empty() ? base : drive().childNamed(parent->id, leafName);

    const std::string& method = request.method;
    const std::string& action = address->action;
    // Uploads come before the check for a missing target, since sending a file to a new name is
    // the usual way to create it. An address with no path means the base item, whose content is
    // replaced.
    if (method == "PUT" && action == "content")
        return address->path.empty() ? replaceContent(request, *base) : uploadContent(request, *parent, leafName);
    if (method == "POST" && action == "createUploadSession") {
        if (address->path.empty()) return graphError(400, "invalidRequest", "An upload session needs a name.");
        return createUploadSession(request, *parent, leafName);
    }
    // The handlers from here on take the item by reference, so it has to exist.
    if (!target) return graphError(404, "itemNotFound", "Item does not exist");
    if (method == "GET" && action.empty()) return getItem(request, *target);
    if (method == "GET" && action == "children") return listChildren(request, *target);
    if (method == "POST" && action == "children") return createFolder(request, *target);
    if (method == "GET" && action == "content") return redirectToContent(request, *target);
    if ((method == "PATCH" || method == "DELETE") && action.empty()) {
        const auto ifMatch = request.headers.find("If-Match");
        // The header is compared as a whole string, quotes included, with the present eTag; "*"
        // accepts any version. The test runs before either change, so a 412 leaves the item
        // untouched.
        if (ifMatch != request.headers.end() && ifMatch->second != "*" && ifMatch->second != eTagOf(*target))
            return graphError(412, "resourceModified", "The resource has changed since the caller last read it.");
    }
    if (method == "PATCH" && action.empty()) return updateItem(request, *target);
    if (method == "DELETE" && action.empty()) {
        const auto ifMatch = request.headers.find("If-Match");
        const bool unconditioned = ifMatch == request.headers.end() || ifMatch->second == "*";
        // Copied now because the deletion takes away the item that `target` points to.
        const std::string name = target->name;
        EmulatorResponse response = deleteItem(*target);
        // Only a delete that succeeded without naming a version leaves this note on the response;
        // a refused one changed nothing.
        if (unconditioned && response.status / 100 == 2) response.unconditioned = "deleted " + name + " without If-Match";
        return response;
    }
    if (method == "POST" && action == "copy") return copyItem(request, *target);
    if (method == "POST" && action == "createLink") return createLink(request, *target);
    return graphError(400, "invalidRequest", "The method is not supported on this resource.");
}

namespace {

// Keeps only the fields that `$select` names, as the service does; without it, every field.
nlohmann::json selected(const EmulatorRequest& request, nlohmann::json item) {
    const auto select = request.query.find("$select");
    // An error body or other value that is not an object has no fields to choose from and passes
    // through whole.
    if (select == request.query.end() || !item.is_object()) return item;
    nlohmann::json kept = nlohmann::json::object();
    std::string_view fields = select->second;
    while (!fields.empty()) {
        const std::size_t comma = fields.find(',');
        const std::string field(fields.substr(0, comma));
        // A name the item does not have is left out without an error: "id,nosuch" keeps just the
        // id.
        if (item.contains(field)) kept[field] = item[field];
        fields = comma == std::string_view::npos ? std::string_view{} : fields.substr(comma + 1);
    }
    return kept;
}

}  // namespace

EmulatorResponse GraphService::getItem(const EmulatorRequest& request, const GraphItem& item) {
    // itemJson() returns text, so it is parsed again for the choice of fields and then written out
    // once more.
    return EmulatorResponse::json(200, selected(request, platform::foundation::parseJsonOrThrow(itemJson(request, item))).dump());
}

// Serves one page and a link to the next. With five children and $top=2 the pages start at 0, 2
// and 4; the last has no link because 4 + 2 is not below 5. An offset past the end gives an empty
// page.
EmulatorResponse GraphService::listChildren(const EmulatorRequest& request, const GraphItem& folder) {
    if (!folder.isFolder) return graphError(400, "notSupported", "Only folders have children.");
    int pageSize = m_defaultPageSize;
    std::size_t offset = 0;
    // Text that is not a number becomes 0 here and is then refused by the range check below, which
    // also covers the default page size.
    if (auto it = request.query.find("$top"); it != request.query.end()) pageSize = std::atoi(it->second.c_str());
    // The token is simply the index of the first child to send, as written into the link below.
    if (auto it = request.query.find("$skiptoken"); it != request.query.end())
        offset = static_cast<std::size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
    if (pageSize <= 0 || pageSize > 1000) return graphError(400, "invalidRequest", "Invalid page size.");

    const auto children = drive().children(folder.id);
    nlohmann::json value = nlohmann::json::array();
    for (std::size_t i = offset; i < children.size() && i < offset + static_cast<std::size_t>(pageSize); ++i)
        value.push_back(selected(request, platform::foundation::parseJsonOrThrow(itemJson(request, *children[i]))));
    nlohmann::json page = {{"value", value}};
    if (offset + static_cast<std::size_t>(pageSize) < children.size()) {
        std::vector<std::pair<std::string, std::string>> next = {{"$top", std::to_string(pageSize)},
                                                                 {"$skiptoken", std::to_string(offset + pageSize)}};
        // The chosen fields travel with the link, so later pages have the same shape as the first.
        if (auto select = request.query.find("$select"); select != request.query.end()) next.emplace_back(*select);
        // The link names drive and folder by id, so it leads back to the same folder however the
        // first request addressed it, through a path or through the other drive.
        page["@odata.nextLink"] = request.baseUrl + "/v1.0/drives/" + idOfDrive(drive()) + "/items/" +
                                  platform::net::percentEncode(folder.id) +
                                  "/children?" +
                                  platform::net::buildQuery(next);
    }
    return EmulatorResponse::json(200, page.dump());
}

EmulatorResponse GraphService::createFolder(const EmulatorRequest& request, const GraphItem& parent) {
    if (!parent.isFolder) return graphError(400, "invalidRequest", "Folders can only be created in folders.");
    const auto body = platform::foundation::parseJson(request.body);
    // The null default makes a missing name fail the same test as a name of another type.
    if (!body.is_object() || !body.contains("folder") || !body.value("name", nlohmann::json()).is_string())
        return graphError(400, "invalidRequest", "A folder needs a name and a folder facet.");
    std::string name = body["name"].get<std::string>();
    const std::string behavior = body.value("@microsoft.graph.conflictBehavior", std::string("fail"));
    if (const GraphItem* existing = drive().childNamed(parent.id, name)) {
        // "rename" picks a free name and "replace" removes the present item first; any other
        // value, like none at all, counts as "fail" and answers 409.
        if (behavior == "rename") {
            name = drive().freeName(parent.id, name, true);
        } else if (behavior == "replace") {
            if (Status removed = drive().remove(existing->id); !removed) return graphStoreFailure(removed.error());
        } else {
            return graphError(409, "nameAlreadyExists", "An item with the same name already exists under the parent");
        }
    }
    auto created = drive().createFolder(parent.id, name, nowMs());
    if (!created) return graphStoreFailure(created.error());
    // The store returns only the new id, so the item is looked up again for the answer.
    return EmulatorResponse::json(201, itemJson(request, *drive().find(created.value())));
}

// Renames, moves or does both in one store call. Parent and name start from the present values, so
// a field the body leaves out stays as it is.
EmulatorResponse GraphService::updateItem(const EmulatorRequest& request, const GraphItem& item) {
    const auto body = platform::foundation::parseJson(request.body);
    if (!body.is_object()) return graphError(400, "invalidRequest", "The body is not a JSON object.");
    std::string parentId = item.parentId;
    std::string name = item.name;
    if (auto it = body.find("name"); it != body.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = body.find("parentReference"); it != body.end() && it->is_object()) {
        // Only a move by id is served; anything else must not answer 200 and leave the item where it is.
        if (!it->contains("id") || !(*it)["id"].is_string())
            return graphError(400, "invalidRequest", "A move needs parentReference.id.");
        parentId = it->value("id", std::string());
    }
    if (item.id == drive().rootId()) return graphError(400, "invalidRequest", "The root cannot be changed.");
    // The id is copied because `item` refers into the store that update() changes; the answer is
    // built from a fresh lookup.
    const std::string id = item.id;
    if (Status updated = drive().update(id, parentId, name, nowMs()); !updated)
        return graphStoreFailure(updated.error());
    return EmulatorResponse::json(200, itemJson(request, *drive().find(id)));
}

EmulatorResponse GraphService::copyItem(const EmulatorRequest& request, const GraphItem& item) {
    // An empty body is allowed and means a copy with the same parent and name, subject to the
    // store's own rules on names.
    const auto body = request.body.empty() ? nlohmann::json::object() : platform::foundation::parseJson(request.body);
    if (!body.is_object()) return graphError(400, "invalidRequest", "The body is not a JSON object.");
    std::string destination = item.parentId;
    GraphStore* destinationDrive = &drive();
    if (auto it = body.find("parentReference"); it != body.end() && it->is_object()) {
        if (it->contains("id")) destination = it->value("id", std::string());
        // driveById() gives null for an unknown drive, which the next line turns into a 400 before
        // the pointer is used.
        if (it->contains("driveId")) destinationDrive = driveById(it->value("driveId", std::string()));
        if (!destinationDrive) return graphError(400, "invalidRequest", "The destination drive does not exist.");
        // The scope check in api() covered the drive being read from. The destination may be
        // another one, and copying into it is a write.
        if (destinationDrive != &m_store && !m_authority.reachesOtherDrives(request, true))
            return graphError(403, "accessDenied", "Access denied: items of other drives need Files.ReadWrite.All.");
    }
    const std::string name = body.value("name", item.name);
    // Within one drive the store does the copy itself; between two the content has to pass through
    // a file, which copyAcrossDrives() sees to.
    auto copied = destinationDrive == &drive() ? drive().copy(item.id, destination, name, nowMs())
                                               : copyAcrossDrives(item, *destinationDrive, destination, name);
    if (!copied) return graphStoreFailure(copied.error());
    const std::string jobId = graphRandomToken(12);
    // The copy is already finished here. The job holds just the new id and a count of looks, which
    // lets monitor() act as if the work took time.
    m_copyJobs[jobId] = CopyJob{copied.value(), 0};
    EmulatorResponse response;
    response.status = 202;
    response.headers["Location"] = request.baseUrl + "/monitor/" + jobId;
    return response;
}

EmulatorResponse GraphService::monitor(const std::string& baseUrl, const std::string& jobId) {
    auto it = m_copyJobs.find(jobId);
    if (it == m_copyJobs.end()) return graphError(404, "itemNotFound", "The monitor is not valid.");
    // The first look finds the job still running, as a copy of any size does on the service.
    if (++it->second.polls == 1)
        return EmulatorResponse::json(
            202, nlohmann::json{{"operation", "ItemCopy"}, {"percentageComplete", 50.0}, {"status", "inProgress"}}.dump());
    const std::string& resourceId = it->second.resourceId;
    // Tests choose this status through setCopyDoneStatus(). The body is the same either way.
    EmulatorResponse done = EmulatorResponse::json(
        m_copyDoneStatus,
        nlohmann::json{{"percentageComplete", 100.0}, {"resourceId", resourceId}, {"status", "completed"}}.dump());
    // A redirect status needs somewhere to go: the new item's address, in whichever drive now
    // holds it.
    if (m_copyDoneStatus == 303)
        done.headers["Location"] = baseUrl + "/v1.0/drives/" + idOfDrive(driveHolding(resourceId)) + "/items/" +
                                   platform::net::percentEncode(resourceId);
    return done;
}

EmulatorResponse GraphService::deleteItem(const GraphItem& item) {
    if (item.id == drive().rootId()) return graphError(403, "accessDenied", "The root cannot be deleted.");
    // Copied before the removal, since `item` refers to the entry that is about to go and the id
    // is needed once more for the link.
    const std::string id = item.id;
    if (Status removed = drive().remove(id); !removed) return graphStoreFailure(removed.error());
    // Drops the item's share link too, so its token no longer matches in route().
    m_shareLinks.erase(id);
    EmulatorResponse response;
    response.status = 204;
    return response;
}

// What an item's webUrl opens: the service shows the item in its web view; here a page naming it.
EmulatorResponse GraphService::viewPage(const std::string& itemId) {
    // The page address carries only an item id and no drive, so the right store has to be found
    // from the id.
    const GraphItem* item = driveHolding(itemId).find(itemId);
    if (!item) return graphError(404, "itemNotFound", "Item does not exist");
    EmulatorResponse response;
    response.headers["Content-Type"] = "text/html; charset=utf-8";
    // Item names may contain "&" and other characters that mean something in HTML, and this one
    // appears in both title and heading.
    const std::string name = htmlEscape(item->name);
    response.body = "<!doctype html><html><head><title>" + name + "</title></head><body><h1>" + name + "</h1><p>" +
                    (item->isFolder ? "Folder" : std::to_string(item->size) + " bytes") + "</p></body></html>";
    return response;
}

EmulatorResponse GraphService::createLink(const EmulatorRequest& request, const GraphItem& item) {
    const auto body = platform::foundation::parseJson(request.body);
    const std::string type = body.is_object() ? body.value("type", std::string()) : std::string();
    if (type != "view" && type != "edit" && type != "embed")
        return graphError(400, "invalidRequest", "The link type must be view, edit or embed.");
    // An item has one link token: the first call stores it and answers 201, and later calls,
    // whatever the type, find the same token and answer 200.
    auto [it, created] = m_shareLinks.try_emplace(item.id, graphRandomToken(12));
    const nlohmann::json permission = {
        {"id", "aTOWQ" + it->second},
        {"roles", {type == "view" ? "read" : "write"}},
        {"link", {{"type", type}, {"scope", body.value("scope", std::string("anonymous"))},
                  {"webUrl", request.baseUrl + "/share/" + it->second}}}};
    return EmulatorResponse::json(created ? 201 : 200, permission.dump());
}

// Climbs from the item to the root, putting each name in front: a folder B inside A gives
// "/drive/root:/A/B", and the root itself gives "/drive/root:". It searches the current drive
// only, so m_drive must be the item's own.
std::string GraphService::itemPath(const GraphItem& item) const {
    std::string path;
    for (const GraphItem* at = &item; at && at->id != drive().rootId(); at = drive().find(at->parentId))
        path = "/" + at->name + path;
    return "/drive/root:" + path;
}

std::string GraphService::eTagOf(const std::string& id) const {
    const GraphItem* item = drive().find(id);
    return item ? eTagOf(*item) : std::string();
}

// Item "X!5" at version 3 gives "{X!5},3" with the double quotes as part of the value. itemJson()
// builds the same text for the eTag it sends; the two must stay alike, or an If-Match made from an
// answer would fail in driveCall().
std::string GraphService::eTagOf(const GraphItem& item) {
    return "\"{" + item.id + "}," + std::to_string(item.version) + "\"";
}

// Builds the JSON for one item, reading parents, sizes and counts through the current drive, so
// m_drive must be the store holding `item`. It also changes state: each file shown gets a new
// download token.
std::string GraphService::itemJson(const EmulatorRequest& request, const GraphItem& item) {
    const std::string tag = "{" + item.id + "}," + std::to_string(item.version);
    nlohmann::json json = {{"id", item.id},
                           {"name", item.name},
                           {"size", drive().totalSize(item)},
                           {"createdDateTime", graphTimestamp(item.createdMs)},
                           {"lastModifiedDateTime", graphTimestamp(item.modifiedMs)},
                           {"eTag", "\"" + tag + "\""},
                           {"cTag", "\"c:{" + item.id + "}," + std::to_string(item.contentVersion) + "\""},
                           {"webUrl", request.baseUrl + "/view/" + platform::net::percentEncode(item.id)},
                           {"fileSystemInfo", {{"createdDateTime", graphTimestamp(item.createdMs)},
                                               {"lastModifiedDateTime", graphTimestamp(item.modifiedMs)}}}};
    // The root is marked with an empty facet and has no parentReference, since nothing lies above
    // it.
    if (item.id == drive().rootId()) {
        json["root"] = nlohmann::json::object();
    } else if (const GraphItem* parent = drive().find(item.parentId)) {
        json["parentReference"] = {{"driveId", idOfDrive(drive())}, {"driveType", "personal"}, {"id", parent->id},
                                   {"path", itemPath(*parent)}};
    }
    if (!item.remoteDriveId.empty()) {
        // The entry carries no facet of its own: what it is, and where, is told by remoteItem.
        GraphStore* remoteDrive = driveById(item.remoteDriveId);
        const GraphItem* remote = remoteDrive ? remoteDrive->find(item.remoteId) : nullptr;
        // When the shared item can no longer be found, the entry is still listed, just without
        // remoteItem.
        if (!remote) return json.dump();
        // The inner call must read sizes, counts and parents from the other store, so m_drive is
        // switched for it and put back at once; the code after it and the caller still work on
        // this drive.
        GraphStore* own = m_drive;
        m_drive = remoteDrive;
        nlohmann::json shared = platform::foundation::parseJsonOrThrow(itemJson(request, *remote));
        m_drive = own;
        nlohmann::json remoteItem = {{"id", remote->id}, {"name", remote->name}, {"size", shared["size"]},
                                     {"parentReference", {{"driveId", item.remoteDriveId}, {"driveType", "personal"}}}};
        // Copies just the facets the remote item has, so a shared folder brings "folder" and no
        // "file".
        for (const char* facet : {"folder", "file", "image", "video", "audio", "webUrl"})
            if (shared.contains(facet)) remoteItem[facet] = shared[facet];
        json["remoteItem"] = remoteItem;
        json["size"] = shared["size"];
        return json.dump();
    }
    if (item.isFolder) {
        const std::size_t count = drive().childCount(item.id);
        json["folder"] = {{"childCount", count}, {"view", {{"viewType", "thumbnails"}, {"sortBy", "name"},
                                                           {"sortOrder", "ascending"}}}};
        // An album is a folder with one more facet, so it keeps its folder facet and gives the
        // same child count in both.
        if (item.isAlbum) json["bundle"] = {{"childCount", count}, {"album", nlohmann::json::object()}};
    } else {
        const std::string mimeType = mimeTypeFor(item.name);
        json["file"] = {{"mimeType", mimeType}, {"hashes", {{"quickXorHash", item.quickXorHash}}}};
        if (mimeType.starts_with("image/")) json["image"] = nlohmann::json::object();
        if (mimeType.starts_with("video/")) json["video"] = nlohmann::json::object();
        if (mimeType.starts_with("audio/")) json["audio"] = nlohmann::json::object();
        // A fresh token is made each time the file is shown, and earlier ones keep working because
        // nothing here removes them.
        const std::string token = graphRandomToken(16);
        m_downloadTokens[token] = item.id;
        json["@microsoft.graph.downloadUrl"] = request.baseUrl + "/download/" + token;
    }
    return json.dump();
}

// Milliseconds since the epoch by the replaceable clock, so tests can control the times that items
// get.
std::int64_t GraphService::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now().time_since_epoch()).count();
}

std::string GraphService::rootId() const {
    std::lock_guard lock(m_mutex);
    return m_store.rootId();
}

Result<std::string> GraphService::addFolder(const std::string& parentId, const std::string& name) {
    std::lock_guard lock(m_mutex);
    // The parent alone decides which drive the folder goes to, so tests can fill a shared folder
    // just like one of the person's own.
    return driveHolding(parentId).createFolder(parentId, name, nowMs());
}

// Makes the folder in the sharing drive, then an entry in the person's root that points to it. The
// id returned is that of the real folder, not of the entry, so it can serve as a parent for
// addFolder() and addFile().
Result<std::string> GraphService::shareFolderFromAnotherDrive(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto folder = m_sharingDrive.createFolder(m_sharingDrive.rootId(), name, nowMs());
    if (!folder) return folder;
    if (auto entry = m_store.addRemoteItem(m_store.rootId(), name, kSharingDriveId, folder.value(), nowMs()); !entry)
        return entry.error();
    return folder;
}

// Copies one file by way of a scratch file in the destination store. The source's content is only
// read, and the scratch file is removed after both a name conflict and an attempt to store.
Result<std::string> GraphService::copyAcrossDrives(const GraphItem& item, GraphStore& destination,
                                                   const std::string& destinationId, const std::string& name) {
    // The store's own copy() serves only one drive, and this route carries the content of a single
    // file.
    if (item.isFolder) return Error{"GraphStore", 400, "Folders are copied to another drive one file at a time."};
    const fs::path scratch = destination.scratchPath(graphRandomToken(8));
    std::error_code ec;
    fs::copy_file(drive().contentPath(item), scratch, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error{"GraphStore", 500, "The content could not be copied."};
    // A taken name is refused here, before storeFile() is reached, so an existing file at the
    // destination stays as it was.
    if (destination.childNamed(destinationId, name)) {
        fs::remove(scratch, ec);
        return Error{"GraphStore", 409, "An item with the same name already exists under the parent"};
    }
    auto stored = destination.storeFile(destinationId, name, scratch, nowMs());
    fs::remove(scratch, ec);
    return stored;
}

Result<std::string> GraphService::addFile(const std::string& parentId, const std::string& name, std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    GraphStore& store = driveHolding(parentId);
    const fs::path scratch = store.scratchPath(graphRandomToken(8));
    {
        // The inner block closes the stream, and so writes out its buffer, before storeFile() uses
        // the file.
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return Error{"GraphStore", 500, "The content could not be written."};
    }
    auto stored = store.storeFile(parentId, name, scratch, nowMs());
    std::error_code ec;
    // Removing a file that is no longer there is not an error, so this holds whether or not
    // storing used it up. The error code keeps a failure from throwing.
    fs::remove(scratch, ec);
    return stored;
}

// Puts new content into an existing file, as a save from another device would. Folders and unknown
// ids are refused.
Status GraphService::saveOver(const std::string& id, std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    GraphStore& store = driveHolding(id);
    const GraphItem* item = store.find(id);
    if (!item || item->isFolder) return Error{"GraphStore", 404, "No such file."};
    // Parent and name are copied out so that nothing refers into the store while storeFile()
    // changes it.
    const std::string parentId = item->parentId;
    const std::string name = item->name;
    const fs::path scratch = store.scratchPath(graphRandomToken(8));
    // The stream is a temporary and closes at the end of this statement, so the bytes are on file
    // before storeFile() runs.
    std::ofstream(scratch, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Passing the id says which item the content belongs to; parent and name are the ones it
    // already has.
    auto stored = store.storeFile(parentId, name, scratch, nowMs(), id);
    std::error_code ec;
    fs::remove(scratch, ec);
    if (!stored) return stored.error();
    return Status::success();
}

Status GraphService::markAsAlbum(const std::string& folderId) {
    std::lock_guard lock(m_mutex);
    return driveHolding(folderId).setAlbum(folderId, true);
}

Status GraphService::removeItem(const std::string& id) {
    std::lock_guard lock(m_mutex);
    if (Status removed = driveHolding(id).remove(id); !removed) return removed;
    // The share link goes only once the removal has succeeded, as in deleteItem(), so a failed
    // removal leaves the link working.
    m_shareLinks.erase(id);
    return Status::success();
}

std::optional<std::string> GraphService::childId(const std::string& folderId, const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const GraphItem* child = driveHolding(folderId).childNamed(folderId, name);
    // The id is returned as a copy, which stays usable after the lock is released; a pointer into
    // the store might not.
    return child ? std::optional<std::string>(child->id) : std::nullopt;
}

std::optional<std::string> GraphService::contentOf(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    const GraphStore& store = driveHolding(id);
    const GraphItem* item = store.find(id);
    // None stands for an unknown id or a folder; an empty file gives an empty string instead.
    if (!item || item->isFolder) return std::nullopt;
    auto content = platform::foundation::readWholeFileText(store.contentPath(*item));
    return content ? std::move(content.value()) : std::string();
}

Result<GraphTokens> GraphService::issueTokens(const std::string& scope) {
    std::lock_guard lock(m_mutex);
    // Gives tests tokens without the sign-in page, recorded just as those from a redeemed code.
    return m_authority.issueTokens(scope);
}

Status GraphService::expireAccessTokens() {
    std::lock_guard lock(m_mutex);
    return m_authority.expireAccessTokens();
}

void GraphService::setCopyDoneStatus(int status) {
    std::lock_guard lock(m_mutex);
    // Only 303 makes monitor() add a Location header; other values change nothing but the status.
    m_copyDoneStatus = status;
}

void GraphService::setForgetsFinishedUploadSessions(bool forgets) {
    std::lock_guard lock(m_mutex);
    m_forgetsFinishedSessions = forgets;
}

void GraphService::setDefaultPageSize(int items) {
    std::lock_guard lock(m_mutex);
    // Used when a request has no $top. listChildren() accepts 1 to 1000, so a value outside that
    // makes each such listing answer 400.
    m_defaultPageSize = items;
}

void GraphService::setClock(std::function<std::chrono::system_clock::time_point()> now) {
    std::lock_guard lock(m_mutex);
    // The function runs inside nowMs() while the service holds its lock. It must not be empty, as
    // calling an empty std::function throws.
    m_now = std::move(now);
}

}  // namespace cloud_emulator
