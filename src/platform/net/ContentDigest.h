#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/BackgroundFeed.h"

namespace platform::net {

// A storage service's checksum of a file's content, computed while the bytes stream through the
// transport, so that a transfer is checked at no extra pass over the file. The bytes are given with
// their position in the whole content: bytes sent again (a retried request, a session resumed at an
// earlier offset) are counted once, and a gap leaves the digest unusable rather than wrong.
// Fed on transport threads, read on the main loop once the transfer has answered. The hashing itself
// runs on a thread of the digest's own (through a bounded BackgroundFeed) once the content outgrows
// one of the feed's buffers, so that it does not slow the thread that moves the bytes; value() waits
// for it to catch up.
class ContentDigest {
public:
    enum class Kind {
        DropboxContentHash,  // SHA-256 of the SHA-256 of each 4 MiB block, lowercase hex
        QuickXorHash,        // OneDrive's quickXorHash, base64
        Md5,                 // Drive's md5Checksum, lowercase hex
    };

    explicit ContentDigest(Kind kind);
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    static std::shared_ptr<ContentDigest> make(Kind kind) { return std::make_shared<ContentDigest>(kind); }
    // The digest of the whole file at `file`, read here; none when it can't be read.
    static std::unique_ptr<ContentDigest> ofFile(Kind kind, const std::filesystem::path& file);

    void update(std::uint64_t position, const char* data, std::size_t size);
    // Forgets every byte counted (a body that starts over from its first byte).
    void reset();
    std::uint64_t counted() const;
    // The checksum of the bytes counted, written as the service writes it; empty after a gap.
    std::string value() const;
    // Whether `expected` (as the service wrote it) is the checksum of the bytes counted.
    bool matches(const std::string& expected) const;

private:
    struct State;
    mutable std::mutex m_mutex;
    Kind m_kind;
    std::uint64_t m_counted = 0;
    bool m_broken = false;
    // Touched by the feed's consumer only, and by the owner once the feed is idle.
    std::unique_ptr<State> m_state;
    // Declared last: its thread, which hashes into m_state, is joined first.
    mutable BackgroundFeed m_feed;
};

}  // namespace platform::net
