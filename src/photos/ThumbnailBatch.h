#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/Image.h"

namespace platform::media {
class PhotoAsset;
}

namespace photos {

// Makes the tile thumbnails of photos handed to it one at a time, possibly while the rest are still
// being found, on as many threads as the process has usable cores. Its helper threads start with it,
// so a photo starts decoding as soon as it is added; the thread that adds the photos joins them in
// finish(). The thread that made it owns it (and joins its helpers); whoever holds `stop` can make it
// skip the photos not yet begun. The photos made come back through the handler given to finish().
class ThumbnailBatch {
public:
    struct Made {
        std::shared_ptr<platform::media::PhotoAsset> photo;
        // None when the photo could not be decoded or was skipped after a stop.
        std::optional<platform::ui::Image> image;
    };

    // Starts a helper thread for each usable core but one, at most one fewer than `expected` photos.
    ThumbnailBatch(std::size_t expected, std::shared_ptr<const std::atomic<bool>> stop);
    ~ThumbnailBatch();
    ThumbnailBatch(const ThumbnailBatch&) = delete;
    ThumbnailBatch& operator=(const ThumbnailBatch&) = delete;

    using WhenMade = std::function<void(std::vector<Made>)>;

    void add(std::shared_ptr<platform::media::PhotoAsset> photo);
    // No photo follows: makes thumbnails on this thread too until none is left, then waits for the
    // helpers. Every photo added goes, in the order added, to `whenMade`, called once before finish()
    // returns, on whichever thread made the last of them: the hand-back does not wait for this
    // thread to wake and join the others.
    void finish(WhenMade whenMade);

private:
    // Makes thumbnails until every photo is taken and no more can come.
    void makeUntilDone();
    struct Turn {
        std::size_t index;
        std::shared_ptr<platform::media::PhotoAsset> photo;
    };
    // The next photo to make, or none once the last is taken and the batch is finished.
    std::optional<Turn> takeNext();
    // Tells the helpers no photo follows, so each ends once none is left to take.
    void endAdding();
    // Called with the lock held: once no photo follows and every one is made, hands them all to the
    // handler (without the lock).
    void handBackIfAllMade(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<const std::atomic<bool>> m_stop;
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Made> m_photos;
    std::size_t m_next = 0;
    std::size_t m_made = 0;
    bool m_finished = false;
    // Emptied once called.
    WhenMade m_whenMade;
    // Last, so they are joined before what they use goes.
    std::vector<std::jthread> m_helpers;
};

}  // namespace photos
