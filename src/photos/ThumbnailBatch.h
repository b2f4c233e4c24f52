#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
// skip the photos not yet begun.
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

    void add(std::shared_ptr<platform::media::PhotoAsset> photo);
    // No photo follows: makes thumbnails on this thread too until none is left, waits for the helpers
    // and returns every photo added, in the order added.
    std::vector<Made> finish();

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

    std::shared_ptr<const std::atomic<bool>> m_stop;
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Made> m_photos;
    std::size_t m_next = 0;
    bool m_finished = false;
    // Last, so they are joined before what they use goes.
    std::vector<std::jthread> m_helpers;
};

}  // namespace photos
