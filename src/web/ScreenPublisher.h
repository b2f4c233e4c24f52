#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/ui/Window.h"
#include "web/FileRegistry.h"
#include "web/OpenInOffers.h"
#include "web/PageSnapshot.h"
#include "web/PictureRegistry.h"
#include "web/SnapshotChannel.h"

namespace velt::web {

// The main loop's half of the page: after each loop turn it takes the screen snapshot and hands it to
// the server's threads when it changed (only while the page's stream has a reader: one that joins asks
// for a snapshot of its own), turns addresses the application opened into "open" notices, and keeps
// what it offered the page (open-in downloads, sent mail).
// Everything here runs on the main loop only.
class ScreenPublisher {
public:
    using WindowSource = std::function<std::shared_ptr<platform::ui::Window>()>;

    ScreenPublisher(SnapshotChannel& channel, FileRegistry& files, PictureRegistry& pictures, std::filesystem::path outbox,
                    std::filesystem::path openInFolder, WindowSource windows);

    // Publishes the snapshot when it differs from the last one; answers whether it did.
    bool publish();
    // After a loop turn: announces the addresses opened, and publishes as above while a reader is
    // connected. Unread, a snapshot after every turn would cost a tenth of the program's time for nothing.
    bool publishIfRead();
    std::shared_ptr<platform::ui::Window> window() const { return m_windows(); }
    OpenInOffers& openInOffers() { return m_offers; }

    // The snapshot as published, for tests and the benchmark.
    nlohmann::json snapshot();

private:
    nlohmann::json sentMail();
    void announceOpenedUrls();

    SnapshotChannel& m_channel;
    FileRegistry& m_files;
    PictureRegistry& m_pictures;
    std::filesystem::path m_outbox;
    OpenInOffers m_offers;
    WindowSource m_windows;
    std::size_t m_announcedUrls = 0;
};

}  // namespace velt::web
