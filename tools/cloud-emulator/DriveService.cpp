/*
 * Answers the HTTP requests of the emulated Drive from a store of items, a sign-in part and an
 * upload part. handle() stamps the date on what answer() returns; answer() deals with sign-in,
 * uploads and the access token and leaves the rest to api(), which picks a method by path and
 * verb. Changing calls work on the store in memory and pass their result through saved(), which
 * writes the index before success is reported. Helpers that can refuse return an optional
 * response, where empty means go on. Tests can also reach the store directly through childrenOf(),
 * contentOf(), addFile() and saveOver(), without a token.
 */
#include "cloud-emulator/DriveService.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cloud-emulator/DriveQueryFilter.h"
#include "cloud-emulator/DriveWire.h"
#include "cloud-emulator/HttpDate.h"
#include "platform/foundation/Json.h"

namespace cloud_emulator {

using nlohmann::json;

namespace {

constexpr const char* kFilesPath = "/drive/v3/files";
constexpr const char* kUploadPath = "/upload/drive/v3/files";
// Its four characters are cut off by a fixed substr(4) in list(), so a change of length has to be
// made there as well.
constexpr const char* kPageTokenPrefix = "~!!~";
constexpr int kDefaultPageSize = 100;
constexpr int kMaxPageSize = 1000;

std::string queryValue(const EmulatorRequest& request, const std::string& key) {
    auto it = request.query.find(key);
    return it == request.query.end() ? std::string() : it->second;
}

// Empty entries vanish ("a,,b" gives a and b), but blanks around an entry stay.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// Takes plain digits alone, with no sign or blanks. The limit of nine digits keeps the value at
// 999999999 or less, so std::stoi cannot overflow.
std::optional<int> parseInt(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(text);
}

EmulatorResponse invalidParameter(const std::string& name, const std::string& message) {
    return driveError(400, "invalid", message, "global", name, "parameter");
}

// The orderBy keys a listing may be sorted on; none for an unknown key.
std::optional<std::function<int(const DriveItem&, const DriveItem&)>> orderKey(const std::string& key) {
    // Puts folders first in ascending order: for a folder `a` and a file `b` the result is 0 - 1 =
    // -1.
    if (key == "folder") return [](const DriveItem& a, const DriveItem& b) { return int(b.isFolder()) - int(a.isFolder()); };
    if (key == "name" || key == "name_natural" || key == "title")
        return [](const DriveItem& a, const DriveItem& b) { return a.name.compare(b.name); };
    if (key == "modifiedTime" || key == "recency")
        return [](const DriveItem& a, const DriveItem& b) { return a.modifiedTime.compare(b.modifiedTime); };
    if (key == "createdTime") return [](const DriveItem& a, const DriveItem& b) { return a.createdTime.compare(b.createdTime); };
    return std::nullopt;
}

}  // namespace

DriveService::DriveService(std::filesystem::path serviceRoot)
    : m_store(serviceRoot),
      m_oauth(serviceRoot / "oauth.json"),
      m_uploads(m_store, [this](const std::string& fileId, const json& metadata, const std::filesystem::path& content,
                                const std::string& mediaType, const DriveUploads::Query& query) {
          // Receives finished uploads: an empty file id asks for a new item, another id for new
          // bytes in that item. Nothing is saved here, since answer() wraps both upload calls in
          // saved().
          const auto fields = query.find("fields");
          if (fileId.empty())
              return createItem(metadata, &content, mediaType, fields == query.end() ? std::string() : fields->second);
          return replaceContent(fileId, metadata, content, query);
      }) {
    // A constructor has no status to return, so the first failure is kept and answer() reports it
    // as a 500 to each request.
    m_loaded = m_store.load();
    if (m_loaded) m_loaded = m_oauth.load();
}

// Items and tokens have to run on the same clock, or a test that moves time would age one and not
// the other.
void DriveService::setNow(DriveStore::Now now) {
    m_store.setNow(now);
    m_oauth.setNow(std::move(now));
}

// Lists direct children that are not in the trash, each cut down to `fields` as an API answer
// would be.
std::vector<json> DriveService::childrenOf(const std::string& folderId, const std::string& fields) const {
    const std::string parent = m_store.resolve(folderId);
    std::vector<json> children;
    for (const DriveItem* item : m_store.allItems())
        if (!item->trashed && std::find(item->parents.begin(), item->parents.end(), parent) != item->parents.end())
            children.push_back(driveSelectFileFields(driveFileJson(*item), fields));
    return children;
}

// An empty file gives an empty string; no value means an unknown id, an item without bytes or a
// blob that cannot be opened.
std::optional<std::string> DriveService::contentOf(const std::string& id) const {
    const DriveItem* item = m_store.find(id);
    if (!item || !item->hasContent()) return std::nullopt;
    std::ifstream in(m_store.blobPath(item->id), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Takes the route of an uploaded file through createItem(), so the parent is checked as for a
// client. The store takes content as a file, hence the scratch file, whose name holds a fresh id
// to keep it from clashing.
platform::foundation::Result<std::string> DriveService::addFile(const std::string& parentId, const std::string& name,
                                                              std::string_view bytes) {
    const auto scratch = m_store.scratchPath("added-" + m_store.newId());
    std::filesystem::create_directories(scratch.parent_path());
    std::ofstream(scratch, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const EmulatorResponse made =
        saved(createItem(json{{"name", name}, {"parents", json::array({parentId})}}, &scratch, "text/plain", "id"));
    const json answer = platform::foundation::parseJson(made.body);
    // Asking for the "id" field alone keeps the answer small; a refused parent or a failed save
    // shows up here as a status other than 200.
    if (made.status != 200 || !answer.is_object()) return platform::foundation::Error{"DriveService", made.status, made.body};
    return answer.value("id", std::string());
}

// Replaces the bytes under the same id, as an edit made elsewhere would. The steps go from content
// to touch() to save(), so the index written last describes the new state.
platform::foundation::Status DriveService::saveOver(const std::string& id, std::string_view bytes) {
    DriveItem* item = m_store.findMutable(id);
    if (!item || !item->hasContent() || item->isFolder())
        return platform::foundation::Error{"DriveService", 404, "No such file."};
    const auto scratch = m_store.scratchPath("saved-over-" + m_store.newId());
    std::filesystem::create_directories(scratch.parent_path());
    std::ofstream(scratch, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (auto stored = m_store.replaceContent(*item, scratch); !stored) return stored;
    m_store.touch(*item);
    return m_store.save();
}

EmulatorResponse DriveService::handle(const EmulatorRequest& request) {
    EmulatorResponse response = answer(request);
    // Taken from the store's clock rather than the machine's, so the header follows a time set
    // through setNow().
    response.headers["Date"] = httpDate(m_store.now());
    return response;
}

// The order of the checks is part of the behaviour: the sign-in paths and the continued uploads
// must be served before the token check, and unknown paths get a 404 even without a token.
EmulatorResponse DriveService::answer(const EmulatorRequest& request) {
    if (!m_loaded) return driveError(500, "backendError", m_loaded.error().message);
    if (request.path == "/o/oauth2/v2/auth") return m_oauth.authorizePage(request);
    if (request.path == "/oauth2/token") return m_oauth.token(request);

    // files.create uploads to kUploadPath, files.update of the content to kUploadPath/{fileId}.
    const std::string uploadPrefix = std::string(kUploadPath) + "/";
    const bool upload = request.path == kUploadPath || request.path.rfind(uploadPrefix, 0) == 0;
    // Gives "abc" for "/upload/drive/v3/files/abc" and an empty text for the bare path, which
    // means a new file. The value has a meaning only when `upload` is true.
    const std::string uploadTarget = request.path.size() > uploadPrefix.size() ? request.path.substr(uploadPrefix.size()) : "";
    // A continued upload is recognised by its upload_id and needs no Authorization header; the
    // token was checked when the session was started.
    if (upload && request.method == "PUT" && request.query.count("upload_id")) return saved(m_uploads.resume(request));
    if (!upload && request.path.rfind("/drive/v3/", 0) != 0) return driveError(404, "notFound", "Not Found");

    auto auth = request.headers.find("Authorization");
    if (auth == request.headers.end())
        return driveError(401, "required", "Login Required", "global", "Authorization", "header");
    // Seven is the length of "Bearer ". An expired token and an unknown one get the same answer,
    // which differs from that for a missing header.
    if (auth->second.rfind("Bearer ", 0) != 0 || !m_oauth.acceptsAccessToken(auth->second.substr(7)))
        return driveError(401, "authError", "Invalid Credentials", "global", "Authorization", "header");

    if (upload) {
        if (uploadTarget.find('/') != std::string::npos) return driveError(404, "notFound", "Not Found");
        if (request.method != (uploadTarget.empty() ? "POST" : "PATCH"))
            return driveError(405, "methodNotAllowed", "Method Not Allowed");
        // Checked before the upload starts, so a client learns of a missing file without sending
        // its content in vain.
        if (!uploadTarget.empty() && !m_store.find(uploadTarget)) return driveNotFound(uploadTarget);
        return saved(m_uploads.start(request, uploadTarget));
    }
    return api(request);
}

// Calls that change something are wrapped in saved(); reads are not, so they cost no write of the
// index. A new changing route needs the same wrapping, or its effect is lost at a restart.
EmulatorResponse DriveService::api(const EmulatorRequest& request) {
    const std::string& path = request.path;
    if (path == kFilesPath) {
        if (request.method == "GET") return list(request);
        if (request.method == "POST") return saved(create(request));
        return driveError(405, "methodNotAllowed", "Method Not Allowed");
    }
    const std::string prefix = std::string(kFilesPath) + "/";
    if (path.rfind(prefix, 0) != 0) return driveError(404, "notFound", "Not Found");
    std::string id = path.substr(prefix.size());
    if (const auto slash = id.find('/'); slash != std::string::npos) {
        // "abc/copy" splits into the id "abc" and the action "/copy". The action has to be taken
        // before resize() cuts it off.
        const std::string action = id.substr(slash);
        id.resize(slash);
        if (action == "/copy" && request.method == "POST") return saved(copy(request, id));
        if (action == "/permissions" && request.method == "POST") return saved(createPermission(request, id));
        if (action == "/permissions" && request.method == "GET") return listPermissions(request, id);
        return driveError(404, "notFound", "Not Found");
    }
    if (request.method == "GET") return get(request, id);
    if (request.method == "PATCH") return saved(update(request, id));
    if (request.method == "DELETE") return saved(remove(id));
    return driveError(405, "methodNotAllowed", "Method Not Allowed");
}

// Filters, sorts and then cuts out one page, from scratch on each call. Parameters that cannot be
// read are refused instead of being replaced by a default.
EmulatorResponse DriveService::list(const EmulatorRequest& request) {
    auto filter = DriveQueryFilter::parse(queryValue(request, "q"), [this](const std::string& id) { return m_store.resolve(id); });
    if (!filter) return invalidParameter("q", "Invalid Value");

    int pageSize = kDefaultPageSize;
    if (const std::string text = queryValue(request, "pageSize"); !text.empty()) {
        const auto parsed = parseInt(text);
        if (!parsed || *parsed < 1 || *parsed > kMaxPageSize)
            return invalidParameter("pageSize", "Invalid value '" + text + "'. Values must be within the range: [1, 1000]");
        pageSize = *parsed;
    }
    std::size_t offset = 0;
    if (const std::string token = queryValue(request, "pageToken"); !token.empty()) {
        // A page token is the prefix and an offset into the sorted matches, such as "~!!~100". It
        // does not hold the query, so the client has to repeat `q` and `orderBy` for the pages to
        // fit together.
        const auto parsed = token.rfind(kPageTokenPrefix, 0) == 0 ? parseInt(token.substr(4)) : std::nullopt;
        if (!parsed) return invalidParameter("pageToken", "Invalid Value");
        offset = static_cast<std::size_t>(*parsed);
    }

    std::vector<const DriveItem*> items;
    // Trash is not left out by itself: a trashed item is listed unless `q` rules it out.
    for (const DriveItem* item : m_store.allItems())
        if (filter.value().matches(*item)) items.push_back(item);

    if (const std::string orderBy = queryValue(request, "orderBy"); !orderBy.empty()) {
        std::vector<std::pair<std::function<int(const DriveItem&, const DriveItem&)>, bool>> keys;
        for (const auto& term : splitList(orderBy)) {
            std::stringstream words(term);
            std::string key, direction;
            // Splits a term such as "modifiedTime desc" at the blank; without a second word the
            // order is ascending.
            words >> key >> direction;
            const auto compare = orderKey(key);
            if (!compare || (!direction.empty() && direction != "desc" && direction != "asc"))
                return invalidParameter("orderBy", "Invalid Value");
            keys.emplace_back(*compare, direction == "desc");
        }
        // The first key that tells two items apart decides: "folder,name desc" lists folders first
        // and sorts names backwards within each group. Equal items must yield false, as the sort
        // requires, and keep the store's order.
        std::stable_sort(items.begin(), items.end(), [&keys](const DriveItem* a, const DriveItem* b) {
            for (const auto& [compare, descending] : keys)
                if (const int c = compare(*a, *b); c != 0) return descending ? c > 0 : c < 0;
            return false;
        });
    }

    json files = json::array();
    for (std::size_t i = offset; i < items.size() && i < offset + static_cast<std::size_t>(pageSize); ++i)
        files.push_back(driveFileJson(*items[i]));
    json answer = {{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", std::move(files)}};
    // With 250 matches and pages of 100, the tokens lead to offsets 100 and 200; at 200 the sum
    // 300 is past the end, so no token is sent and the client stops. An offset beyond the matches
    // gives an empty page.
    if (offset + static_cast<std::size_t>(pageSize) < items.size())
        answer["nextPageToken"] = kPageTokenPrefix + std::to_string(offset + pageSize);
    return EmulatorResponse::json(200, driveSelectListFields(answer, queryValue(request, "fields")).dump());
}

// Answers with metadata unless alt=media asks for the bytes. A download names the blob file and,
// for a range, its offset and length, so the content is not read into memory here.
EmulatorResponse DriveService::get(const EmulatorRequest& request, const std::string& id) {
    const DriveItem* item = m_store.find(id);
    if (!item) return driveNotFound(id);
    if (queryValue(request, "alt") != "media") return fileAnswer(*item, queryValue(request, "fields"));

    if (!item->hasContent())
        return driveError(403, "fileNotDownloadable",
                          "Only files with binary content can be downloaded. Use Export with Docs Editors files.",
                          "global", "alt", "parameter");
    const std::uint64_t size = item->size.value_or(0);
    EmulatorResponse response;
    response.status = 200;
    response.headers["Content-Type"] = item->mimeType;
    response.headers["Accept-Ranges"] = "bytes";
    response.bodyFile = m_store.blobPath(item->id);

    auto range = request.headers.find("Range");
    // A Range header that is absent, malformed or lists several ranges is ignored, and the whole
    // file goes out with status 200.
    if (range == request.headers.end() || range->second.rfind("bytes=", 0) != 0) return response;
    const std::string rangeText = range->second.substr(6);
    const auto dash = rangeText.find('-');
    if (dash == std::string::npos || rangeText.find(',') != std::string::npos) return response;
    const std::string from = rangeText.substr(0, dash);
    const std::string to = rangeText.substr(dash + 1);
    // At most 19 digits pass, and such a number fits in 64 bits, so std::stoull cannot throw.
    const auto digits = [](const std::string& s) { return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos; };
    std::uint64_t first = 0;
    // Size 0 is set apart because 0 - 1 would wrap around to a huge unsigned number.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    // "bytes=-500" asks for the last 500 bytes: for a size of 2000 the range starts at 1500. A
    // suffix longer than the file starts at 0.
    if (from.empty()) {
        if (!digits(to)) return response;
        const std::uint64_t suffix = std::stoull(to);
        first = suffix >= size ? 0 : size - suffix;
    } else {
        if (!digits(from) || (!to.empty() && !digits(to))) return response;
        first = std::stoull(from);
        // An end past the file is pulled back: "bytes=1990-5000" on 2000 bytes becomes 1990 to
        // 1999.
        if (!to.empty()) last = std::min<std::uint64_t>(std::stoull(to), last);
    }
    // Catches an empty file, a start at or behind the end, and a reversed range such as
    // "bytes=5-3". The 416 names the real size, so that a client can correct itself.
    if (size == 0 || first >= size || first > last) {
        EmulatorResponse refused = driveError(416, "requestedRangeNotSatisfiable", "Request range not satisfiable");
        refused.headers["Content-Range"] = "bytes */" + std::to_string(size);
        return refused;
    }
    response.status = 206;
    response.headers["Content-Range"] = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    response.bodyFileOffset = first;
    // Both ends are inclusive, hence the + 1: 1990 to 1999 is 10 bytes.
    response.bodyFileLength = static_cast<std::int64_t>(last - first + 1);
    return response;
}

EmulatorResponse DriveService::create(const EmulatorRequest& request) {
    json metadata;
    if (auto refused = driveJsonBody(request, metadata)) return *refused;
    return createItem(metadata, nullptr, "application/octet-stream", queryValue(request, "fields"));
}

// The common end of files.create, finished uploads of new files and addFile(). `content` is null
// for an item made from metadata alone. The checks stand before m_store.create(), so a refused
// request leaves no item behind.
EmulatorResponse DriveService::createItem(const json& metadata, const std::filesystem::path* content,
                                          const std::string& mediaType, const std::string& fields) {
    DriveItem item;
    item.name = metadata.value("name", std::string("Untitled"));
    // A type named in the metadata wins over the media type of the uploaded bytes.
    item.mimeType = metadata.value("mimeType", mediaType);
    item.modifiedTime = metadata.value("modifiedTime", std::string());
    if (content && !item.hasContent())
        return driveError(400, "badRequest", "Content cannot be uploaded for a file of type " + item.mimeType + ".");
    // A client may choose the id itself; repeating such a create is then answered with 409 instead
    // of making a second file.
    if (auto id = metadata.find("id"); id != metadata.end() && id->is_string()) {
        if (m_store.find(id->get<std::string>())) return driveError(409, "duplicate", "A file already exists with the provided ID.");
        item.id = id->get<std::string>();
    }
    if (auto refused = readParents(metadata, item.parents)) return *refused;
    // Items without a given parent go to the root folder, which keeps them reachable by a listing.
    if (item.parents.empty()) item.parents.push_back(m_store.rootId());

    auto created = m_store.create(std::move(item), content ? std::optional<std::filesystem::path>(*content) : std::nullopt);
    if (!created) return driveError(500, "backendError", created.error().message);
    return fileAnswer(created.value(), fields);
}

// Changes metadata alone. applyChanges() edits the stored item in place, so the answer built from
// `item` shows the new state.
EmulatorResponse DriveService::update(const EmulatorRequest& request, const std::string& id) {
    DriveItem* item = m_store.findMutable(id);
    if (!item) return driveNotFound(id);
    json changes;
    if (auto refused = driveJsonBody(request, changes)) return *refused;
    if (auto refused = applyChanges(*item, changes, request.query)) return *refused;
    return fileAnswer(*item, queryValue(request, "fields"));
}

EmulatorResponse DriveService::replaceContent(const std::string& id, const json& changes,
                                              const std::filesystem::path& content, const DriveUploads::Query& query) {
    DriveItem* item = m_store.findMutable(id);
    if (!item) return driveNotFound(id);
    // An upload may come without a metadata object, and json::value() throws on a value that is
    // not one, hence the test. applyChanges() copes, since contains() and find() simply report
    // nothing there.
    const std::string mimeType = changes.is_object() ? changes.value("mimeType", item->mimeType) : item->mimeType;
    if (item->isFolder() || mimeType.rfind(kDriveNativePrefix, 0) == 0)
        return driveError(400, "badRequest", "Content cannot be uploaded for a file of type " + mimeType + ".");
    // The metadata is checked and applied before the bytes, so a refused change leaves the old content.
    if (auto refused = applyChanges(*item, changes, query)) return *refused;
    // Set after applyChanges() has agreed, so a refusal leaves the old type in place too.
    item->mimeType = mimeType;
    if (auto stored = m_store.replaceContent(*item, content); !stored)
        return driveError(500, "backendError", stored.error().message);
    const auto fields = query.find("fields");
    return fileAnswer(*item, fields == query.end() ? std::string() : fields->second);
}

// Returns nothing when the changes are applied and the refusal otherwise. Parents are worked out
// on a copy and the name is checked before the first write to `item`, so a refused request changes
// nothing. Keep new checks above those writes.
std::optional<EmulatorResponse> DriveService::applyChanges(DriveItem& item, const json& changes,
                                                           const std::map<std::string, std::string>& query) {
    // Moves are made with the addParents and removeParents query parameters, not through the body.
    if (changes.contains("parents"))
        return driveError(403, "fieldNotWritable", "The resource body includes fields which are not directly writable.");
    if (item.id == m_store.rootId()) return driveError(403, "insufficientFilePermissions", "The root folder cannot be changed.");
    const auto queryText = [&query](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };

    std::vector<std::string> parents = item.parents;
    // Removal goes first, so a move from A to B in one request passes through an empty list and
    // ends with B alone. Removing a parent the item does not have is no error.
    for (const auto& removed : splitList(queryText("removeParents"))) std::erase(parents, m_store.resolve(removed));
    for (const auto& added : splitList(queryText("addParents"))) {
        const DriveItem* folder = m_store.find(added);
        if (!folder) return driveNotFound(added);
        if (!folder->isFolder()) return driveError(400, "badRequest", "The parent " + added + " is not a folder.");
        if (std::find(parents.begin(), parents.end(), folder->id) != parents.end())
            return driveError(400, "badRequest", "The file already has the parent " + added + ".");
        // Putting a folder below itself would close a loop and cut the whole branch off from the
        // root.
        if (m_store.isDescendant(folder->id, item.id))
            return driveError(400, "badRequest", "A folder cannot be placed inside itself.");
        parents.push_back(folder->id);
    }
    // Every item lives in exactly one folder: a second parent is refused, as is taking away the last.
    if (parents.size() > 1) return driveError(403, "cannotAddParent", "Increasing the number of parents is not allowed.");
    if (parents.empty()) return driveError(400, "badRequest", "A file must keep one parent.");

    if (auto name = changes.find("name"); name != changes.end()) {
        if (!name->is_string() || name->get<std::string>().empty())
            return driveError(400, "invalid", "Invalid value for name.", "global", "name", "other");
        item.name = name->get<std::string>();
    }
    item.parents = std::move(parents);
    // Stands before the next step so that a modifiedTime sent by the client is written after
    // touch() and is the one that stays.
    m_store.touch(item);
    if (auto modified = changes.find("modifiedTime"); modified != changes.end() && modified->is_string())
        item.modifiedTime = modified->get<std::string>();
    if (auto trashed = changes.find("trashed"); trashed != changes.end() && trashed->is_boolean())
        m_store.setTrashed(item.id, trashed->get<bool>());
    return std::nullopt;
}

// Folders are refused. Without a name the copy of "a.txt" is called "Copy of a.txt", and without
// parents it lands in the source's folder.
EmulatorResponse DriveService::copy(const EmulatorRequest& request, const std::string& id) {
    const DriveItem* source = m_store.find(id);
    if (!source) return driveNotFound(id);
    if (source->isFolder()) return driveError(403, "cannotCopyFile", "This file cannot be copied by the user.");
    json metadata;
    if (auto refused = driveJsonBody(request, metadata)) return *refused;
    std::vector<std::string> parents;
    if (auto refused = readParents(metadata, parents)) return *refused;
    if (parents.empty()) parents = source->parents;
    auto copied = m_store.copy(*source, metadata.value("name", "Copy of " + source->name), std::move(parents));
    if (!copied) return driveError(500, "backendError", copied.error().message);
    return fileAnswer(copied.value(), queryValue(request, "fields"));
}

// Takes the item out of the store instead of marking it; the trash is reached by a PATCH with
// `trashed`. Success is a 204 with no body.
EmulatorResponse DriveService::remove(const std::string& id) {
    const DriveItem* item = m_store.find(id);
    if (!item) return driveNotFound(id);
    if (item->id == m_store.rootId()) return driveError(403, "insufficientFilePermissions", "The root folder cannot be deleted.");
    m_store.remove(item->id);
    EmulatorResponse response;
    response.status = 204;
    return response;
}

// Appends the checked folder to `parents` and returns nothing, or returns the refusal. A missing
// or non-array field leaves the list empty, and the caller picks the default: the root for a new
// item, the source's parents for a copy.
std::optional<EmulatorResponse> DriveService::readParents(const json& metadata, std::vector<std::string>& parents) {
    auto given = metadata.find("parents");
    if (given == metadata.end() || !given->is_array()) return std::nullopt;
    if (given->size() > 1) return driveError(403, "cannotAddParent", "Increasing the number of parents is not allowed.");
    for (const auto& parent : *given) {
        // An entry that is not a string is looked up as an empty id instead of letting get()
        // throw.
        const std::string parentId = parent.is_string() ? parent.get<std::string>() : std::string();
        const DriveItem* folder = m_store.find(parentId);
        if (!folder) return driveNotFound(parentId);
        if (!folder->isFolder()) return driveError(400, "badRequest", "The parent " + parentId + " is not a folder.");
        // The id stored with the folder is kept, not the text the client sent.
        parents.push_back(folder->id);
    }
    return std::nullopt;
}

EmulatorResponse DriveService::fileAnswer(const DriveItem& item, const std::string& fields) {
    return EmulatorResponse::json(200, driveSelectFileFields(driveFileJson(item), fields).dump());
}

// By the time this runs the change has been made in memory, as the argument is evaluated first.
// Refusals pass through unsaved, like the 308.
EmulatorResponse DriveService::saved(EmulatorResponse answer) {
    // A 308 only moves a resumable session on, and sessions live in memory: rewriting the index for
    // every chunk would make a chunked upload pay a file replacement per chunk for nothing.
    if (answer.status >= 300) return answer;
    // A failed write replaces the good answer, so a client is not told of a success that the disk
    // does not hold.
    if (auto status = m_store.save(); !status) return driveError(500, "backendError", status.error().message);
    return answer;
}

}  // namespace cloud_emulator
