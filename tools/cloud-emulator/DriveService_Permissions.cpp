/*
 * Answers the calls that grant access to one file or folder and that list its grants, which are
 * kept in the item itself. A grant passes a chain of checks, the first failed one giving the
 * answer, and then either changes the role of the grantee's stored permission or adds a new one.
 * Listing reads the same grants and changes nothing. Both shape their answer by the fields of the
 * query.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/DriveWire.h"

namespace cloud_emulator {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 4> kTypes{"user", "group", "domain", "anyone"};
// owner, organizer and fileOrganizer count as known here so that createPermission can refuse them
// further down with a reason of their own; writer, commenter and reader are the roles left to
// grant.
constexpr std::array<std::string_view, 6> kRoles{"owner", "organizer", "fileOrganizer", "writer", "commenter", "reader"};

bool oneOf(const auto& names, const std::string& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

std::string fieldsOf(const EmulatorRequest& request) {
    const auto it = request.query.find("fields");
    return it == request.query.end() ? std::string() : it->second;
}

// The same grantee is one permission: a second grant changes its role.
bool sameGrantee(const DrivePermission& a, const DrivePermission& b) {
    return a.type == b.type && a.emailAddress == b.emailAddress && a.domain == b.domain &&
           (a.type != "anyone" || a.allowFileDiscovery == b.allowFileDiscovery);
}

}  // namespace

EmulatorResponse DriveService::createPermission(const EmulatorRequest& request, const std::string& id) {
    // findMutable marks the item as changed, so the edits below need no further call to reach the
    // next save.
    DriveItem* item = m_store.findMutable(id);
    if (!item) return driveNotFound(id);
    json body;
    if (auto refused = driveJsonBody(request, body)) return *refused;
    // A missing key and a value that is not a string both give an empty string, so {"type": 5} is
    // answered like a body without a type.
    const auto text = [&body](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    DrivePermission permission{{}, text("type"), text("role"), text("emailAddress"), text("domain"),
                               body.value("allowFileDiscovery", false)};
    for (const auto& [name, value] : {std::pair{"type", permission.type}, std::pair{"role", permission.role}})
        if (value.empty())
            return driveError(400, "required", std::string("Required: permission.") + name, "global",
                              std::string("permission.") + name, "other");
    if (!oneOf(kTypes, permission.type))
        return driveError(400, "invalid", "Invalid permission type: " + permission.type, "global", "permission.type", "other");
    if (!oneOf(kRoles, permission.role))
        return driveError(400, "invalid", "Invalid permission role: " + permission.role, "global", "permission.role", "other");
    // Checked before the role, so a user grant as owner without an emailAddress gets this 400 and
    // not the 403 below.
    if ((permission.type == "user" || permission.type == "group") && permission.emailAddress.empty())
        return driveError(400, "invalidSharingRequest", "An emailAddress is required for a " + permission.type + " permission.");
    if (permission.type == "domain" && permission.domain.empty())
        return driveError(400, "invalidSharingRequest", "A domain is required for a domain permission.");
    if (permission.role == "owner")
        return driveError(403, "forbidden",
                          "The transferOwnership parameter must be enabled when the permission role is 'owner'.");
    if (permission.role == "organizer" || permission.role == "fileOrganizer")
        return driveError(400, "invalidSharingRequest", "The role " + permission.role + " is given in shared drives only.");
    // Compares the id of the item found, since the caller may have sent the alias "root".
    if (item->id == m_store.rootId())
        return driveError(403, "insufficientFilePermissions", "The root folder cannot be shared.");

    auto existing = std::find_if(item->permissions.begin(), item->permissions.end(),
                                 [&](const DrivePermission& p) { return sameGrantee(p, permission); });
    if (existing != item->permissions.end()) {
        // A repeated grant keeps its id: reader and then writer for one emailAddress leaves a
        // single entry with the role writer.
        existing->role = permission.role;
        return EmulatorResponse::json(200, driveSelectFields(drivePermissionJson(*existing), fieldsOf(request), "kind,id,type,role").dump());
    }
    // The two fixed ids cannot clash within an item, because sameGrantee has already caught a
    // second "anyone" grant with the same allowFileDiscovery.
    if (permission.type == "anyone") permission.id = permission.allowFileDiscovery ? "anyone" : "anyoneWithLink";
    else permission.id = m_store.newId();
    item->permissions.push_back(permission);
    return EmulatorResponse::json(200, driveSelectFields(drivePermissionJson(permission), fieldsOf(request), "kind,id,type,role").dump());
}

EmulatorResponse DriveService::listPermissions(const EmulatorRequest& request, const std::string& id) {
    const DriveItem* item = m_store.find(id);
    if (!item) return driveNotFound(id);
    // Starts as an array so that an item without grants lists [] and not null.
    json permissions = json::array();
    for (const auto& permission : item->permissions) permissions.push_back(drivePermissionJson(permission));
    const json list = {{"kind", "drive#permissionList"}, {"permissions", std::move(permissions)}};
    return EmulatorResponse::json(200, driveSelectFields(list, fieldsOf(request), "kind,permissions").dump());
}

}  // namespace cloud_emulator
