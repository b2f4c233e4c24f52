/*
 * Turns Live-style paths and bodies into descriptions of Graph requests; nothing is sent from
 * here. The graphCallFor functions refuse forms they cannot express with a locally made error, and
 * otherwise build the address through graphItemPath, so the root alias and ids of other drives are
 * handled in one place. Paths are parsed as views into the caller's text, and the resulting
 * GraphCall owns its strings. No state is kept between calls.
 */
#include "platform/clouds/live/LiveGraphMapping.h"

#include <optional>

#include "platform/clouds/live/LiveOperation.h"
#include "platform/net/Url.h"

namespace platform::clouds::live {

using foundation::Error;
using foundation::Result;

namespace {

constexpr std::string_view kRootAlias = "me/skydrive";
constexpr std::string_view kDrivesPrefix = "drives/";
constexpr std::string_view kItemsSegment = "/items/";

// A path made only of slashes comes out empty, which is what the callers' empty checks rely on.
std::string_view trimSlashes(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

// Carries the Live verb and the path as the caller wrote it, not the trimmed or translated form: a
// refused upload session is reported as "PUT", although its Graph call would be a POST.
Error unsupported(std::string_view method, std::string_view path) {
    return Error{kLiveErrorDomain, 400,
                 "The request " + std::string(method) + " \"" + std::string(path) + "\" is not supported."};
}

// The views point into the parsed path, so they must not outlive the caller's text.
struct DriveItem {
    std::string_view driveId;
    std::string_view itemId;
    std::string_view rest;  // what follows the id, without its "/"
};

// "drives/{d}/items/{id}[/{rest}]", or nothing when the path has another form.
std::optional<DriveItem> driveItemOf(std::string_view path) {
    if (!path.starts_with(kDrivesPrefix)) return std::nullopt;
    path.remove_prefix(kDrivesPrefix.size());
    const std::size_t items = path.find(kItemsSegment);
    // Position 0 means an empty drive id, as in "drives//items/x".
    if (items == 0 || items == std::string_view::npos) return std::nullopt;
    DriveItem found{path.substr(0, items), path.substr(items + kItemsSegment.size()), {}};
    // The search above stops at the first "/items/", so a slash before it means extra segments
    // rather than one drive id.
    if (found.driveId.find('/') != std::string_view::npos) return std::nullopt;
    // "drives/d1/items/i7/files" gives the item id "i7" and the rest "files".
    if (const std::size_t slash = found.itemId.find('/'); slash != std::string_view::npos) {
        found.rest = found.itemId.substr(slash + 1);
        found.itemId = found.itemId.substr(0, slash);
    }
    if (found.itemId.empty()) return std::nullopt;
    return found;
}

// Splits "{id}/{verb}" at the last "/"; "me/skydrive/files" keeps the alias whole, and so does an id
// of another drive.
std::pair<std::string_view, std::string_view> splitVerb(std::string_view path) {
    // Without this check the alias would split into the id "me" and the verb "skydrive".
    if (path == kRootAlias) return {path, {}};
    // Cuts the rest and its slash off the end: "drives/d1/items/i7/files" has 24 characters, less
    // 5 for "files" and 1 for the slash leaves the 18 of "drives/d1/items/i7".
    if (const auto remote = driveItemOf(path))
        return {path.substr(0, path.size() - remote->rest.size() - (remote->rest.empty() ? 0 : 1)), remote->rest};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {path, {}};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

const char* conflictBehavior(LiveOverwriteOption overwrite) {
    switch (overwrite) {
        case LiveOverwriteOption::Overwrite: return "replace";
        case LiveOverwriteOption::Rename: return "rename";
        case LiveOverwriteOption::DoNotOverwrite: break;
    }
    // Also reached by a value outside the enum, so an unknown option does not replace an existing
    // file.
    return "fail";
}

}  // namespace

bool isLiveRootAlias(std::string_view liveId) { return trimSlashes(liveId) == kRootAlias; }

std::string graphItemPath(std::string_view liveId) {
    liveId = trimSlashes(liveId);
    if (liveId == kRootAlias) return "/me/drive/root";
    // Only the drive and item ids are used and whatever follows them is dropped, so a caller that
    // needs the verb must split it off first. The ids are encoded separately to keep the slashes
    // between the segments.
    if (const auto remote = driveItemOf(liveId))
        return "/drives/" + net::percentEncode(remote->driveId) + "/items/" + net::percentEncode(remote->itemId);
    return "/me/drive/items/" + net::percentEncode(liveId);
}

// Joins the ids unencoded, since graphItemPath encodes them later. driveItemOf can take the result
// apart again as long as neither id is empty or holds a slash.
std::string qualifiedLiveId(std::string_view driveId, std::string_view itemId) {
    return std::string(kDrivesPrefix) + std::string(driveId) + std::string(kItemsSegment) + std::string(itemId);
}

std::string liveDriveOf(std::string_view livePath) {
    const auto remote = driveItemOf(trimSlashes(livePath));
    return remote ? std::string(remote->driveId) : std::string();
}

// The id is returned unencoded because it goes into JSON bodies, not into an address.
std::string graphItemIdOf(std::string_view liveId) {
    liveId = trimSlashes(liveId);
    const auto remote = driveItemOf(liveId);
    return std::string(remote ? remote->itemId : liveId);
}

Result<GraphCall> graphCallForGet(std::string_view livePath) {
    const std::string_view path = trimSlashes(livePath);
    const auto [id, verb] = splitVerb(path);
    if (id.empty()) return unsupported("GET", livePath);
    if (verb.empty()) return GraphCall{"GET", graphItemPath(id), nullptr, LiveAnswerShape::Item};
    if (verb == "files") return GraphCall{"GET", graphItemPath(id) + "/children", nullptr, LiveAnswerShape::Listing};
    // Graph hands out a sharing link by creating it, so this Live read becomes a POST.
    if (verb == "shared_read_link" || verb == "shared_edit_link") {
        const char* type = verb == "shared_read_link" ? "view" : "edit";
        return GraphCall{"POST", graphItemPath(id) + "/createLink", {{"type", type}, {"scope", "anonymous"}},
                         LiveAnswerShape::Link};
    }
    return unsupported("GET", livePath);
}

Result<GraphCall> graphCallForPost(std::string_view livePath, const nlohmann::json& body) {
    const std::string_view path = trimSlashes(livePath);
    // A body without "type" counts as a folder; one that is not an object never does.
    const bool isFolder = body.is_object() && body.value("type", std::string("folder")) == "folder";
    // The order matters: isFolder is true only for an object, and contains() must pass before
    // body["name"] is read, because indexing a const object by a missing key is undefined. A path
    // with a verb, such as "f1/files", is refused, as the folder itself is the target.
    if (path.empty() || splitVerb(path).second.size() > 0 || !isFolder || !body.contains("name") ||
        !body["name"].is_string())
        return unsupported("POST", livePath);
    return GraphCall{"POST", graphItemPath(path) + "/children",
                     {{"name", body["name"]}, {"folder", nlohmann::json::object()},
                      {"@microsoft.graph.conflictBehavior", "fail"}},
                     LiveAnswerShape::Item};
}

Result<GraphCall> graphCallForPut(std::string_view livePath, const nlohmann::json& body) {
    const std::string_view path = trimSlashes(livePath);
    // Only "name" is passed on; other fields of the body are ignored.
    if (path.empty() || isLiveRootAlias(path) || !body.is_object() || !body.contains("name") || !body["name"].is_string())
        return unsupported("PUT", livePath);
    return GraphCall{"PATCH", graphItemPath(path), {{"name", body["name"]}}, LiveAnswerShape::Item};
}

Result<GraphCall> graphCallForDelete(std::string_view livePath) {
    const std::string_view path = trimSlashes(livePath);
    // Refusing the alias keeps a delete from being aimed at the root of the drive.
    if (path.empty() || isLiveRootAlias(path)) return unsupported("DELETE", livePath);
    return GraphCall{"DELETE", graphItemPath(path), nullptr, LiveAnswerShape::Empty};
}

Result<GraphCall> graphCallForMove(std::string_view livePath, std::string_view destinationId) {
    const std::string_view path = trimSlashes(livePath);
    if (path.empty() || isLiveRootAlias(path) || destinationId.empty() || isLiveRootAlias(destinationId))
        return unsupported("MOVE", livePath);
    return GraphCall{"PATCH", graphItemPath(path), {{"parentReference", {{"id", graphItemIdOf(destinationId)}}}},
                     LiveAnswerShape::Item};
}

Result<GraphCall> graphCallForCopy(std::string_view livePath, std::string_view destinationId,
                                   std::string_view destinationDriveId) {
    const std::string_view path = trimSlashes(livePath);
    if (path.empty() || isLiveRootAlias(path) || destinationId.empty() || isLiveRootAlias(destinationId))
        return unsupported("COPY", livePath);
    // The double braces make this an object; with a single pair it would be an array, and adding
    // "driveId" below would throw.
    nlohmann::json parent = {{"id", graphItemIdOf(destinationId)}};
    const std::string destinationDrive = liveDriveOf(destinationId);
    // A drive named inside the destination id wins over the argument: "drives/d1/items/f2" with
    // "d9" sends "d1", while plain "f2" with "d9" sends "d9". With neither, "driveId" is left out.
    if (!destinationDrive.empty()) parent["driveId"] = destinationDrive;
    else if (!destinationDriveId.empty()) parent["driveId"] = destinationDriveId;
    return GraphCall{"POST", graphItemPath(path) + "/copy", {{"parentReference", parent}}, LiveAnswerShape::CopyJob};
}

Result<GraphCall> graphCallForDownload(std::string_view livePath) {
    const std::string_view path = trimSlashes(livePath);
    const auto [id, verb] = splitVerb(path);
    // The verb is required: "i7/content" is accepted, "i7" alone is not.
    if (id.empty() || verb != "content" || isLiveRootAlias(id)) return unsupported("GET", livePath);
    return GraphCall{"GET", graphItemPath(id) + "/content", nullptr, LiveAnswerShape::Content};
}

Result<GraphCall> graphCallForUpload(std::string_view folderId, std::string_view fileName,
                                     LiveOverwriteOption overwrite) {
    // Unlike moves and copies, uploads accept the root alias as the folder.
    if (trimSlashes(folderId).empty() || fileName.empty()) return unsupported("PUT", folderId);
    // The file is addressed by name between colons, as in "/me/drive/root:/a.txt:/content". The
    // conflict choice travels in the query because the request's body is the file itself.
    return GraphCall{"PUT",
                     graphItemPath(folderId) + ":/" + net::percentEncode(fileName) + ":/content?" +
                         net::buildQuery({{"@microsoft.graph.conflictBehavior", conflictBehavior(overwrite)}}),
                     nullptr, LiveAnswerShape::Item};
}

Result<GraphCall> graphCallForUploadSession(std::string_view folderId, std::string_view fileName,
                                            LiveOverwriteOption overwrite) {
    if (trimSlashes(folderId).empty() || fileName.empty()) return unsupported("PUT", folderId);
    // This request has a JSON body, so the conflict choice goes there instead of into the query.
    return GraphCall{"POST", graphItemPath(folderId) + ":/" + net::percentEncode(fileName) + ":/createUploadSession",
                     {{"item", {{"@microsoft.graph.conflictBehavior", conflictBehavior(overwrite)}}}},
                     LiveAnswerShape::Item};
}

Result<GraphCall> graphCallForChildNamed(std::string_view folderId, std::string_view fileName) {
    if (trimSlashes(folderId).empty() || fileName.empty()) return unsupported("GET", folderId);
    return GraphCall{"GET", graphItemPath(folderId) + ":/" + net::percentEncode(fileName), nullptr,
                     LiveAnswerShape::Item};
}

}  // namespace platform::clouds::live
