/*
 * Computes a storage service's checksum from bytes that arrive with their positions. update()
 * drops what was already counted and passes the rest to the feed, whose consumer hashes it into
 * State by kind; value() flushes the feed before reading that state. The mutex serialises the
 * calls into the feed, while the consumer works on the state without taking it, so the state may
 * be read or replaced only when the feed is idle.
 */
#include "platform/net/ContentDigest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include <openssl/evp.h>

#include "platform/net/QuickXorHash.h"

namespace platform::net {

namespace {

// Part of the hash's definition: another block size would give checksums that never match
// Dropbox's. The read size below has no effect on the result.
constexpr std::uint64_t kDropboxBlockSize = 4ull * 1024 * 1024;
// A file is read in blocks of at most this.
constexpr std::uintmax_t kReadBlock = 1 << 20;

// The loop variable is unsigned so that bytes above 0x7F do not become negative indexes. The byte
// 0x3A gives "3a".
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Each algorithm is looked up once, for the program's life: a context started with the library's
// shorthand (EVP_sha256()) looks it up again at every start, which counts when many small files are
// checksummed.
const EVP_MD* fetched(const char* name, const EVP_MD* shorthand) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    // If the fetch finds nothing, the shorthand serves instead, so the contexts still get an
    // algorithm.
    return md != nullptr ? md : shorthand;
}

const EVP_MD* sha256Algorithm() {
    static const EVP_MD* const md = fetched("SHA256", EVP_sha256());
    return md;
}

const EVP_MD* md5Algorithm() {
    static const EVP_MD* const md = fetched("MD5", EVP_md5());
    return md;
}

}  // namespace

// Carries the running state of all three kinds, of which add() feeds only the one it is given.
// Replacing the whole object is how reset() starts over.
struct ContentDigest::State {
    struct MdContext {
        explicit MdContext(const EVP_MD* md) : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, md, nullptr); }
        ~MdContext() { EVP_MD_CTX_free(ctx); }
        MdContext(const MdContext&) = delete;
        MdContext& operator=(const MdContext&) = delete;

        void restart() { EVP_DigestInit_ex(ctx, EVP_MD_CTX_get0_md(ctx), nullptr); }
        void add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx, data, size); }
        // The digest so far, leaving the context as it was.
        std::string peek() const {
            // Finalising ends a context, so it is done on a copy; the original can go on taking
            // bytes after value() has been read.
            EVP_MD_CTX* copy = EVP_MD_CTX_new();
            EVP_MD_CTX_copy_ex(copy, ctx);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(copy, digest, &length);
            EVP_MD_CTX_free(copy);
            return std::string(reinterpret_cast<const char*>(digest), length);
        }

        EVP_MD_CTX* ctx;
    };

    State() : md(sha256Algorithm()), md5(md5Algorithm()) {}

    void add(Kind kind, const char* data, std::size_t size) {
        switch (kind) {
        case Kind::DropboxContentHash:
            while (size > 0) {
                // Splits the input at block borders: with 100 bytes of room left in the block, 300
                // bytes go in as 100, which complete it, and then 200, which start the next.
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(size, kDropboxBlockSize - blockFill));
                md.add(data, take);
                blockFill += take;
                data += take;
                size -= take;
                if (blockFill == kDropboxBlockSize) {
                    // The raw 32 bytes are kept, not their hex form, because the final hash runs
                    // over the raw digests.
                    blockDigests += md.peek();
                    md.restart();
                    blockFill = 0;
                }
            }
            break;
        case Kind::QuickXorHash: quickXor.update(data, size); break;
        case Kind::Md5: md5.add(data, size); break;
        }
    }

    // Dropbox: the digest of the block being filled, and the digests of the full blocks before it.
    MdContext md;
    std::uint64_t blockFill = 0;
    std::string blockDigests;
    MdContext md5;
    QuickXorHash quickXor;
};

// The consumer looks up m_state at each call, so it follows along when reset() puts a new State
// there.
ContentDigest::ContentDigest(Kind kind)
    : m_kind(kind), m_state(std::make_unique<State>()),
      m_feed([this](const char* data, std::size_t size) { m_state->add(m_kind, data, size); }) {}

ContentDigest::~ContentDigest() = default;

void ContentDigest::update(std::uint64_t position, const char* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    if (m_broken) return;
    // Bytes are missing between the count and this position. The digest stays broken until
    // reset(), and later updates are ignored.
    if (position > m_counted) {
        m_broken = true;
        m_feed.discard();
        return;
    }
    // With 100 bytes counted, 50 bytes at position 80 skip 20 and add 30, making 130; 40 bytes at
    // position 60 are all known already and add nothing.
    const std::uint64_t skip = m_counted - position;
    if (skip >= size) return;
    data += skip;
    size -= static_cast<std::size_t>(skip);
    m_counted += size;
    m_feed.write(data, size);
}

void ContentDigest::reset() {
    std::lock_guard lock(m_mutex);
    // Must come before the state is replaced: it returns once the consumer is idle, which
    // otherwise could still be hashing into the object being freed.
    m_feed.discard();
    m_state = std::make_unique<State>();
    m_counted = 0;
    m_broken = false;
}

std::uint64_t ContentDigest::counted() const {
    std::lock_guard lock(m_mutex);
    return m_counted;
}

std::unique_ptr<ContentDigest> ContentDigest::ofFile(Kind kind, const std::filesystem::path& file) {
    auto digest = std::make_unique<ContentDigest>(kind);
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    // No larger than the file: a buffer of a mebibyte for a file of a few bytes, zeroed and given back
    // to the system on every call, cost more than the digest itself.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The size only sets the buffer, and the loop reads to the end whatever it says. At least one
    // byte is kept, so a file that reports size 0 is still read.
    std::vector<char> buffer(ec ? kReadBlock : static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, kReadBlock)));
    std::uint64_t position = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read may come up short and set the stream's fail state, yet gcount() still
        // tells how many bytes arrived, and they are counted before the loop ends.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        digest->update(position, buffer.data(), got);
        position += got;
    }
    // Tests bad() and not fail(), since reaching the end of the file sets fail() as well.
    if (in.bad()) return nullptr;
    return digest;
}

std::string ContentDigest::value() const {
    std::lock_guard lock(m_mutex);
    if (m_broken) return {};
    m_feed.flush();
    const State& s = *m_state;
    switch (m_kind) {
    case Kind::DropboxContentHash: {
        // A partly filled block counts as a block of its own. For 5 MiB, one stored digest and the
        // digest of the last 1 MiB make 64 bytes to hash; for exactly 4 MiB only the stored 32
        // bytes are hashed.
        const std::string joined = s.blockFill > 0 ? s.blockDigests + s.md.peek() : s.blockDigests;
        State::MdContext whole(sha256Algorithm());
        whole.add(joined.data(), joined.size());
        return hex(whole.peek());
    }
    case Kind::QuickXorHash: return s.quickXor.base64();
    case Kind::Md5: return hex(s.md5.peek());
    }
    return {};
}

bool ContentDigest::matches(const std::string& expected) const {
    const std::string actual = value();
    // An empty value means a gap and matches nothing, not even an empty expected string. Equal
    // lengths also keep the comparison below within both strings.
    if (actual.empty() || actual.size() != expected.size()) return false;
    // Base64 tells upper and lower case apart, so it is compared exactly; hex digits mean the same
    // in either case.
    if (m_kind == Kind::QuickXorHash) return actual == expected;
    return std::equal(actual.begin(), actual.end(), expected.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace platform::net
