/*
 * Builds the screen snapshot and passes it to the channel as text. publishIfRead goes through
 * publish when there is a reader and otherwise only announces opened URLs, which publish also does
 * before it sends. snapshot joins the window tree, the open-in offers and the sent mail.
 */
#include "web/ScreenPublisher.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace velt::web {

namespace fs = std::filesystem;
using nlohmann::json;

ScreenPublisher::ScreenPublisher(SnapshotChannel& channel, FileRegistry& files, PictureRegistry& pictures, fs::path outbox,
                                 fs::path openInFolder, WindowSource windows)
    : m_channel(channel),
      m_files(files),
      m_pictures(pictures),
      m_outbox(std::move(outbox)),
      m_offers(files, std::move(openInFolder)),
      m_windows(std::move(windows)) {}

json ScreenPublisher::snapshot() {
    json out;
    auto window = m_windows();
    if (window) {
        out = PageSnapshot(m_files, m_pictures).ofWindow(*window);
    } else {
        out = json{{"device", nullptr}, {"tree", nullptr}};
    }
    out["openIn"] = m_offers.describe();
    out["outbox"] = sentMail();
    // Runs after ofWindow has issued this screen's pictures, so they carry the number being ended
    // and are kept.
    m_pictures.endSnapshot();
    return out;
}

bool ScreenPublisher::publish() {
    announceOpenedUrls();
    // The replace handler substitutes invalid UTF-8, say in a file name, where the default would
    // throw.
    return m_channel.publishSnapshot(snapshot().dump(-1, ' ', false, json::error_handler_t::replace));
}

bool ScreenPublisher::publishIfRead() {
    if (m_channel.hasReaders()) return publish();
    announceOpenedUrls();
    return false;
}

json ScreenPublisher::sentMail() {
    std::vector<std::pair<std::string, std::string>> mails;
    std::error_code ec;
    // Errors land in ec instead of being thrown, so a missing folder gives an empty list.
    for (fs::directory_iterator it(m_outbox, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".eml" || !it->is_regular_file(ec)) continue;
        if (auto id = m_files.registerFile(it->path())) mails.emplace_back(it->path().filename().string(), *id);
    }
    // Directory order is unspecified; sorting keeps order alone from making two snapshots differ.
    std::sort(mails.begin(), mails.end());
    json list = json::array();
    for (const auto& [name, id] : mails) list.push_back({{"name", name}, {"file", id}});
    return list;
}

void ScreenPublisher::announceOpenedUrls() {
    const auto& opened = platform::ui::Application::shared().openedURLs();
    // A fresh application object (tests make one per case) starts its list anew.
    if (opened.size() < m_announcedUrls) m_announcedUrls = 0;
    // The count also moves past URLs of other schemes, so they are not looked at again.
    for (; m_announcedUrls < opened.size(); ++m_announcedUrls) {
        const std::string& url = opened[m_announcedUrls];
        if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) m_channel.publishEvent("openURL", json{{"url", url}}.dump());
    }
}

}  // namespace velt::web
