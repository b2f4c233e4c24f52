/*
 * Fills a folder with generated files in three passes, small, medium and large, until the byte
 * budget is used up. One Writer serves the whole run, and its single random stream decides sizes
 * as well as contents. The order of draws is therefore part of the result: an added or moved draw
 * changes whatever is written after it.
 */
#include "Corpus.h"

#include <array>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velt::bench {

namespace {

// generateCorpus casts index % 3 to this type, so the values must stay 0 to 2 without gaps.
enum class Kind { Text, Records, Random };

constexpr std::size_t kWriteChunk = 1 << 20;

const std::array<const char*, 24> kWords = {"cloud", "folder", "sync", "upload", "photo", "album", "archive", "drive",
    "account", "token", "request", "answer", "transfer", "device", "screen", "table", "badge", "progress", "link",
    "share", "document", "the", "and", "of"};

class Writer {
public:
    explicit Writer(std::uint32_t seed) : m_random(seed) {}

    // Builds the file in memory one chunk at a time and answers the requested size, which the
    // caller adds to its running total. A size of 0 still creates the file.
    std::uint64_t write(const std::filesystem::path& path, Kind kind, std::uint64_t size)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        std::string chunk;
        std::uint64_t left = size;
        // Drawn for every kind, not just Records, so the kind does not change how many draws
        // precede the contents.
        std::uint64_t record = m_random();
        while (left > 0) {
            chunk.clear();
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWriteChunk));
            while (chunk.size() < want) {
                switch (kind) {
                case Kind::Text:
                    chunk += kWords[m_random() % kWords.size()];
                    chunk += m_random() % 12 == 0 ? '\n' : ' ';
                    break;
                case Kind::Records: {
                    // Fixed-layout records with a counter and a few noisy fields, like a database dump.
                    std::array<std::uint32_t, 8> fields = {static_cast<std::uint32_t>(record++), 0xC0FFEE, 42,
                        static_cast<std::uint32_t>(m_random() % 256), 0, 0, static_cast<std::uint32_t>(record / 7), 1};
                    chunk.append(reinterpret_cast<const char*>(fields.data()), sizeof(fields));
                    break;
                }
                case Kind::Random: {
                    const std::uint64_t word = m_random();
                    chunk.append(reinterpret_cast<const char*>(&word), sizeof(word));
                    break;
                }
                }
            }
            // The last word or record may overshoot, so the chunk is cut to size. Records of 32
            // bytes and random words of 8 divide 1 MiB evenly and are cut only at the end of a
            // file.
            chunk.resize(want);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            left -= want;
        }
        return size;
    }

    // Answers 0 to limit - 1; limit must not be 0. A plain remainder gives the same value on any
    // standard library, which std::uniform_int_distribution does not promise.
    std::uint64_t below(std::uint64_t limit) { return m_random() % limit; }

private:
    std::mt19937_64 m_random;
};

}  // namespace

std::uint64_t generateCorpus(const std::filesystem::path& folder, std::uint64_t totalBytes, std::uint32_t seed)
{
    Writer writer(seed);
    std::uint64_t written = 0;
    const std::array<const char*, 6> folders = {"docs", "docs/notes", "Photos 2013", ".cache", "projects/a/b/c", "ünïcødé"};

    // A quarter in many small files, a third in medium ones, the rest in three large files.
    const std::uint64_t smallBudget = totalBytes / 4;
    // Sizes run from 512 to 16895 bytes, and the last file may pass the budget. Indexes 0, 17, 34
    // and so on get a hidden name.
    for (int index = 0; written < smallBudget; ++index) {
        const auto* sub = folders[static_cast<std::size_t>(index) % folders.size()];
        const std::string name = (index % 17 == 0 ? ".small-" : "small ") + std::to_string(index) + ".txt";
        written += writer.write(folder / sub / name, Kind::Text, 512 + writer.below(16 * 1024));
    }
    const std::uint64_t mediumBudget = smallBudget + totalBytes / 3;
    for (int index = 0; written < mediumBudget; ++index) {
        const Kind kind = static_cast<Kind>(index % 3);
        // 5 and 6 share no factor, so the folders come up in the order 0, 5, 4, 3, 2, 1 before
        // repeating.
        const auto* sub = folders[static_cast<std::size_t>(index * 5) % folders.size()];
        const std::string name = "medium-" + std::to_string(index) + (kind == Kind::Text ? ".txt" : ".bin");
        written += writer.write(folder / sub / name, kind, 100 * 1024 + writer.below(3 << 20));
    }
    // The check keeps the unsigned subtraction from wrapping when earlier files overshot a small
    // total. With 12000000 asked and 7900000 written, each large file gets 1366666 bytes and the
    // remaining 2 are dropped.
    const std::uint64_t largeEach = totalBytes > written ? (totalBytes - written) / 3 : 0;
    written += writer.write(folder / "large" / "big.txt", Kind::Text, largeEach);
    written += writer.write(folder / "large" / "records.bin", Kind::Records, largeEach);
    written += writer.write(folder / "large" / "random.bin", Kind::Random, largeEach);
    return written;
}

}  // namespace velt::bench
