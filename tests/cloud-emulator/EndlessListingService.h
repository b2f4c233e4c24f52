/*
 * Produces listing pages without end in the JSON form of one of three clouds. handle draws a page
 * number from an atomic counter, has entry build that page's files and puts the name of the next
 * page where the chosen form expects it. The counter is the only state that changes after
 * construction, so overlapping calls get different pages.
 */
#pragma once

#include <atomic>
#include <string>

#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Json.h"

namespace velt::testing {

// A service whose folder listing never ends: every page holds `entriesPerPage` fresh files and names a
// fresh next page, in the wire form of the cloud it stands for. Only listing requests are answered
// (the caller's sign-in goes to the real emulator); the pages served are counted.
class EndlessListingService : public cloud_emulator::EmulatorService {
public:
    // A new value needs a branch in both handle and entry: without one, handle ends in its 400
    // answer and entry returns null.
    enum class Wire { Dropbox, Graph, Drive };

    EndlessListingService(Wire wire, int entriesPerPage) : m_wire(wire), m_entriesPerPage(entriesPerPage) {}

    // The page comes from the number of calls, not from the token asked for, so repeating a
    // request gives new files. The first call is page 0: it lists "file-0-0.txt" onwards and names
    // "p1" as the next page.
    cloud_emulator::EmulatorResponse handle(const cloud_emulator::EmulatorRequest& request) override {
        const int page = m_pages.fetch_add(1);
        nlohmann::json entries = nlohmann::json::array();
        for (int i = 0; i < m_entriesPerPage; ++i) entries.push_back(entry(page, i));
        const std::string next = "p" + std::to_string(page + 1);
        switch (m_wire) {
            case Wire::Dropbox:
                return cloud_emulator::EmulatorResponse::json(
                    200, nlohmann::json{{"entries", entries}, {"cursor", next}, {"has_more", true}}.dump());
            // This form carries a whole URL and not a bare token. Building it on the request's
            // baseUrl brings the follow-up back to the same mount.
            case Wire::Graph:
                return cloud_emulator::EmulatorResponse::json(
                    200, nlohmann::json{{"value", entries},
                                        {"@odata.nextLink", request.baseUrl + "/v1.0/me/drive/next/" + next}}
                             .dump());
            case Wire::Drive:
                return cloud_emulator::EmulatorResponse::json(
                    200, nlohmann::json{{"files", entries}, {"nextPageToken", next}}.dump());
        }
        return cloud_emulator::EmulatorResponse::json(400, "{}");
    }
    // Overlapping calls are fine because handle shares nothing changeable but the atomic counter.
    bool servesConcurrently() const override { return true; }

    // A page counts from the start of its handle call, so the number may include one still being
    // built.
    int pages() const { return m_pages.load(); }

private:
    // A file as the service describes one in a listing, with the fields a real answer carries.
    nlohmann::json entry(int page, int index) const {
        const std::string name = "file-" + std::to_string(page) + "-" + std::to_string(index) + ".txt";
        const std::string id = std::to_string(page) + "x" + std::to_string(index);
        switch (m_wire) {
            case Wire::Dropbox:
                return {{".tag", "file"},          {"name", name},
                        {"path_lower", "/endless/" + name}, {"path_display", "/Endless/" + name},
                        {"id", "id:" + id},        {"rev", "0123456789abcdef"},
                        {"size", 1234},            {"server_modified", "2024-05-01T10:00:00Z"},
                        {"client_modified", "2024-05-01T10:00:00Z"},
                        {"content_hash", std::string(64, 'a')}};
            case Wire::Graph:
                return {{"id", "A!" + id},
                        {"name", name},
                        {"size", 1234},
                        {"eTag", "\"{" + id + "},1\""},
                        {"lastModifiedDateTime", "2024-05-01T10:00:00Z"},
                        {"createdDateTime", "2024-05-01T10:00:00Z"},
                        {"parentReference", {{"id", "A!root"}, {"driveId", "a"}}},
                        {"file", {{"mimeType", "text/plain"}}}};
            // The size is a string in this form, while the other two give a number.
            case Wire::Drive:
                return {{"id", "f" + id},
                        {"name", name},
                        {"mimeType", "text/plain"},
                        {"size", "1234"},
                        {"md5Checksum", std::string(32, 'a')},
                        {"modifiedTime", "2024-05-01T10:00:00.000Z"},
                        {"createdTime", "2024-05-01T10:00:00.000Z"},
                        {"parents", {"root"}}};
        }
        return {};
    }

    Wire m_wire;
    int m_entriesPerPage;
    std::atomic<int> m_pages{0};
};

}  // namespace velt::testing
