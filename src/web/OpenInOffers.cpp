/*
 * Turns a file handed over for opening elsewhere into an offer the page can list, and passes the
 * person's choice back to whoever asked. offer() copies and registers the file and keeps the
 * callback in m_offers, describe() lists what is pending, and resolve() takes the entry out and
 * calls the callback. An offer that cannot be made is answered as dismissed at once.
 */
#include "web/OpenInOffers.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"

namespace velt::web {

namespace fs = std::filesystem;
using platform::media::OpenInOutcome;

OpenInOffers::OpenInOffers(FileRegistry& files, fs::path folder) : m_files(files), m_folder(std::move(folder)) {}

void OpenInOffers::offer(const fs::path& file, platform::media::DocumentInteractionController::Answer answer) {
    const std::string offerId = "o" + std::to_string(m_next++);
    // A folder per offer lets each copy keep its name: two files called a.pdf become o1/a.pdf and
    // o2/a.pdf.
    const fs::path copy = m_folder / offerId / file.filename();
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    if (!ec) fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    auto fileId = ec ? std::nullopt : m_files.registerFile(copy);
    if (!fileId) {
        platform::foundation::log("open in: cannot offer " + file.filename().string() + ": " +
                                  (ec ? ec.message() : std::string("the copy is outside the application home")));
        answer(OpenInOutcome::Dismissed, {});
        return;
    }
    // The page shows the name as text and the browser saves the download under it: a name that is no
    // plain text is offered under its readable spelling.
    m_offers[offerId] = Offer{*fileId, platform::foundation::displayableName(file.filename().string()), std::move(answer)};
}

bool OpenInOffers::resolve(const std::string& offerId, bool downloaded) {
    auto found = m_offers.find(offerId);
    if (found == m_offers.end()) return false;
    auto answer = std::move(found->second.answer);
    // Erased before the callback runs, so a callback that makes a new offer finds the map settled,
    // and a repeated resolve() returns false.
    m_offers.erase(found);
    answer(downloaded ? OpenInOutcome::Sent : OpenInOutcome::Dismissed, downloaded ? kApplicationName : "");
    return true;
}

nlohmann::json OpenInOffers::describe() const {
    auto list = nlohmann::json::array();
    for (const auto& [id, offer] : m_offers) list.push_back({{"offer", id}, {"file", offer.fileId}, {"name", offer.name}});
    return list;
}

}  // namespace velt::web
