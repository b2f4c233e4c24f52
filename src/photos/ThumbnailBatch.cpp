#include "photos/ThumbnailBatch.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/UsableCores.h"
#include "platform/media/PhotoAsset.h"

namespace media = platform::media;

namespace photos {

ThumbnailBatch::ThumbnailBatch(std::size_t expected, std::shared_ptr<const std::atomic<bool>> stop)
    : m_stop(std::move(stop)) {
    const std::size_t helpers = std::min<std::size_t>(platform::foundation::usableCores(), expected);
    m_helpers.reserve(helpers);
    for (std::size_t i = 1; i < helpers; ++i) m_helpers.emplace_back([this] { makeUntilDone(); });
}

// The helpers, the last members, are joined first, once they know no photo follows.
ThumbnailBatch::~ThumbnailBatch() { endAdding(); }

void ThumbnailBatch::add(std::shared_ptr<media::PhotoAsset> photo) {
    {
        std::lock_guard lock(m_mutex);
        m_photos.push_back({std::move(photo), std::nullopt});
    }
    m_added.notify_one();
}

std::vector<ThumbnailBatch::Made> ThumbnailBatch::finish() {
    endAdding();
    makeUntilDone();
    m_helpers.clear();
    return std::move(m_photos);
}

void ThumbnailBatch::endAdding() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_added.notify_all();
}

std::optional<ThumbnailBatch::Turn> ThumbnailBatch::takeNext() {
    std::unique_lock lock(m_mutex);
    m_added.wait(lock, [this] { return m_next < m_photos.size() || m_finished; });
    if (m_next == m_photos.size()) return std::nullopt;
    const std::size_t index = m_next++;
    return Turn{index, m_photos[index].photo};
}

void ThumbnailBatch::makeUntilDone() {
    while (const auto turn = takeNext()) {
        if (m_stop && m_stop->load()) continue;
        const media::PhotoAsset* photo = turn->photo.get();
        // Tiles are only drawn, so JPEG carries them.
        auto image = photo->makeThumbnail(media::PhotoAsset::kThumbnailSide, photo->path().string() + "#tile",
                                          media::PhotoAsset::ThumbnailEncoding::Jpeg);
        if (!image) {
            // The tile stays blank; the rest of the grid is drawn.
            platform::foundation::log("photo grid: no thumbnail for " + photo->path().string() + ": " + image.error().message);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_photos[turn->index].image = std::move(image.value());
    }
}

}  // namespace photos
