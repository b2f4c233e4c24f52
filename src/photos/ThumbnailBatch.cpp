#include "photos/ThumbnailBatch.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/UsableCores.h"
#include "platform/media/PhotoAsset.h"

namespace media = platform::media;

namespace photos {

namespace {

std::optional<platform::ui::Image> thumbnailOf(const media::PhotoAsset& photo) {
    // Tiles are only drawn, so JPEG carries them.
    auto image = photo.makeThumbnail(media::PhotoAsset::kThumbnailSide, photo.path().string() + "#tile",
                                     media::PhotoAsset::ThumbnailEncoding::Jpeg);
    if (image) return std::move(image.value());
    // The tile stays blank; the rest of the grid is drawn.
    platform::foundation::log("photo grid: no thumbnail for " + photo.path().string() + ": " + image.error().message);
    return std::nullopt;
}

}  // namespace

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

void ThumbnailBatch::finish(WhenMade whenMade) {
    {
        std::unique_lock lock(m_mutex);
        m_whenMade = std::move(whenMade);
        m_finished = true;
        // The helpers may have made every photo already, or none was added.
        handBackIfAllMade(lock);
    }
    m_added.notify_all();
    makeUntilDone();
    m_helpers.clear();
}

void ThumbnailBatch::handBackIfAllMade(std::unique_lock<std::mutex>& lock) {
    if (!m_finished || m_made < m_photos.size() || !m_whenMade) return;
    WhenMade whenMade = std::move(m_whenMade);
    m_whenMade = nullptr;
    std::vector<Made> made = std::move(m_photos);
    m_photos.clear();
    lock.unlock();
    whenMade(std::move(made));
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
    // Past the end once the photos were handed back.
    if (m_next >= m_photos.size()) return std::nullopt;
    const std::size_t index = m_next++;
    return Turn{index, m_photos[index].photo};
}

void ThumbnailBatch::makeUntilDone() {
    while (const auto turn = takeNext()) {
        std::optional<platform::ui::Image> image;
        if (!m_stop || !m_stop->load()) image = thumbnailOf(*turn->photo);
        std::unique_lock lock(m_mutex);
        m_photos[turn->index].image = std::move(image);
        ++m_made;
        handBackIfAllMade(lock);
    }
}

}  // namespace photos
