/*
 * Hands out ids for encoded pictures and drops old ones when their bytes exceed a budget. One map
 * finds an entry by the address of its bytes, the other finds that address by id, and both change
 * together under the mutex. issue stamps an entry with the current snapshot number, and
 * endSnapshot reads the stamps to decide what may go.
 */
#include "web/PictureRegistry.h"

#include <algorithm>

#include "platform/media/ImageCodec.h"

namespace velt::web {

using platform::media::ImageCodec;
using platform::media::ImageFormat;

PictureRegistry::PictureRegistry(std::string idPrefix, std::size_t keptBytes) : m_prefix(std::move(idPrefix)), m_budget(keptBytes) {}

std::optional<std::string> PictureRegistry::issue(const platform::ui::Image& image) {
    const auto& bytes = image.encodedData();
    if (image.isNull() || !bytes) return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (auto known = m_byBytes.find(bytes.get()); known != m_byBytes.end()) {
        // The new stamp keeps a picture that is still in use from being dropped when this snapshot
        // ends.
        known->second.lastSnapshot = m_snapshot;
        return known->second.id;
    }
    // The browser reads both formats as they are; the bytes decoded when the image was made.
    const ImageFormat format = ImageCodec::formatOf(*bytes);
    if (format == ImageFormat::Unknown) return std::nullopt;
    Entry entry{m_prefix + std::to_string(m_next++), {bytes, format == ImageFormat::Png ? "image/png" : "image/jpeg"}, m_snapshot};
    m_byId[entry.id] = bytes.get();
    m_keptBytes += bytes->size();
    std::string id = entry.id;
    m_byBytes.emplace(bytes.get(), std::move(entry));
    return id;
}

std::optional<PictureRegistry::Picture> PictureRegistry::lookup(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    auto found = m_byId.find(id);
    if (found == m_byId.end()) return std::nullopt;
    return m_byBytes.at(found->second).picture;
}

void PictureRegistry::endSnapshot() {
    std::lock_guard lock(m_mutex);
    const std::uint64_t ended = m_snapshot++;
    if (m_keptBytes <= m_budget) return;
    std::vector<std::map<const platform::ui::Image::Bytes*, Entry>::iterator> stale;
    for (auto it = m_byBytes.begin(); it != m_byBytes.end(); ++it) {
        // Pictures of the snapshot just ended stay, even if they alone exceed the budget.
        if (it->second.lastSnapshot != ended) stale.push_back(it);
    }
    std::sort(stale.begin(), stale.end(), [](auto a, auto b) { return a->second.lastSnapshot < b->second.lastSnapshot; });
    for (auto it : stale) {
        // With a budget of 64 MB and 70 MB kept, dropping one stale 8 MB picture leaves 62 MB and
        // ends the loop.
        if (m_keptBytes <= m_budget) break;
        m_keptBytes -= it->second.picture.bytes->size();
        // The id goes first, since it lives in the entry that the next line destroys.
        m_byId.erase(it->second.id);
        m_byBytes.erase(it);
    }
}

}  // namespace velt::web
