#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace velt::web {

// Pictures that carry their own bytes (photo thumbnails, camera pictures) as the page fetches them: by
// an id this program issued, never by a name or path the browser sends. An id always stands for the
// same bytes, so the browser may keep it in its cache; the prefix is random per run so that a cached
// id of an earlier run never shows an old picture. Issue on the main loop, look up from any thread.
class PictureRegistry {
public:
    struct Picture {
        std::shared_ptr<const platform::ui::Image::Bytes> bytes;
        std::string type;
    };

    // Pictures not in the latest snapshot are forgotten, oldest first, once all together exceed this.
    static constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;

    explicit PictureRegistry(std::string idPrefix, std::size_t keptBytes = kKeptBytes);

    // The id of an image carrying PNG or JPEG bytes (the same id for the same bytes); none for a named
    // resource image, which the page fetches by name, and for anything that is not a picture.
    std::optional<std::string> issue(const platform::ui::Image& image);
    std::optional<Picture> lookup(const std::string& id) const;
    // Ends one snapshot: what it did not issue may now be forgotten.
    void endSnapshot();

private:
    struct Entry {
        std::string id;
        Picture picture;
        std::uint64_t lastSnapshot = 0;
    };

    std::string m_prefix;
    std::size_t m_budget;
    mutable std::mutex m_mutex;
    // Keyed by the bytes' address, which cannot be reused while the entry holds them.
    std::map<const platform::ui::Image::Bytes*, Entry> m_byBytes;
    std::map<std::string, const platform::ui::Image::Bytes*> m_byId;
    std::size_t m_keptBytes = 0;
    std::uint64_t m_snapshot = 1;
    std::uint64_t m_next = 1;
};

}  // namespace velt::web
