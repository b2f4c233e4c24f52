#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/media/DocumentInteractionController.h"
#include "web/FileRegistry.h"

namespace velt::web {

// The "open in" menu as the page shows it: the only program that can take a file here is the browser,
// as a download. Each offer holds a copy of the file (the caller may delete its own once answered) and
// the menu's answer, given when the person downloads or closes the offer. Main loop only.
class OpenInOffers {
public:
    static constexpr const char* kApplicationName = "Web browser";

    OpenInOffers(FileRegistry& files, std::filesystem::path folder);

    // The process-wide "open in" handler.
    void offer(const std::filesystem::path& file, platform::media::DocumentInteractionController::Answer answer);
    // The person downloaded (Sent) or closed (Dismissed) the offer; false for an unknown offer.
    bool resolve(const std::string& offerId, bool downloaded);
    // [{"offer", "file", "name"}] for the snapshot.
    nlohmann::json describe() const;

private:
    struct Offer {
        std::string fileId;
        std::string name;
        platform::media::DocumentInteractionController::Answer answer;
    };

    FileRegistry& m_files;
    std::filesystem::path m_folder;
    std::map<std::string, Offer> m_offers;
    unsigned m_next = 1;
};

}  // namespace velt::web
