#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace velt::testing {

// Writes archive bytes record by record, so a test can give any entry zip64 fields, a wrong
// checksum, a wrong size or an unknown method, which no archiver would write on purpose.
class HandMadeArchive {
public:
    struct Entry {
        std::string name;
        std::string content;
        std::uint16_t method = 8;  // 0 stored, 8 deflated, anything else unknown
        bool zip64 = false;        // sizes and offset only in the zip64 extra field
        std::uint32_t crcFlip = 0;  // xor-ed into the recorded checksum
        std::int64_t sizeShift = 0;  // added to the recorded uncompressed size
        std::size_t cutData = 0;  // bytes dropped from the end of the stored data
        std::uint64_t headerShift = 0;  // added to the recorded local header offset
        int headerOf = -1;  // when set, the recorded local header is that earlier entry's
        std::uint16_t flags = 0;
        std::string extra;  // further extra fields, in both headers
        std::uint8_t host = 3;  // of "version made by": 3 Unix, 0 MS-DOS
        std::uint32_t dosTime = 0x50210000;  // date in the high half: 2020-01-01 00:00
        std::uint32_t unixMode = 0100644;
    };

    // `prefix` goes before the archive (as a self-extracting stub would), its recorded offsets unchanged;
    // `zip64End` writes the zip64 end records, for an archive without prefix.
    static std::string build(const std::vector<Entry>& entries, const std::string& prefix = {}, bool zip64End = false)
    {
        std::string out = prefix;
        std::string directory;
        std::vector<std::uint64_t> offsets;
        for (const Entry& entry : entries) {
            offsets.push_back(out.size() - prefix.size());
            const std::uint64_t offset = entry.headerOf >= 0 ? offsets[static_cast<std::size_t>(entry.headerOf)] : offsets.back();
            std::string data = entry.method == 8 ? deflated(entry.content) : entry.content;
            data.resize(data.size() - entry.cutData);
            const auto crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())))
                ^ entry.crcFlip;
            const std::uint64_t size = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.content.size()) + entry.sizeShift);
            std::string zip64Extra;
            if (entry.zip64) {
                put16(zip64Extra, 0x0001);
                put16(zip64Extra, 24);
                put64(zip64Extra, size);
                put64(zip64Extra, data.size());
                put64(zip64Extra, offset + entry.headerShift);
            }
            zip64Extra += entry.extra;
            const std::uint32_t wide = 0xffffffff;
            put32(out, 0x04034b50);
            put16(out, 45);
            put16(out, entry.flags);
            put16(out, entry.method);
            put32(out, entry.dosTime);
            put32(out, crc);
            put32(out, entry.zip64 ? wide : static_cast<std::uint32_t>(data.size()));
            put32(out, entry.zip64 ? wide : static_cast<std::uint32_t>(size));
            put16(out, static_cast<std::uint16_t>(entry.name.size()));
            put16(out, static_cast<std::uint16_t>(zip64Extra.size()));
            out += entry.name + zip64Extra + data;

            put32(directory, 0x02014b50);
            put16(directory, static_cast<std::uint16_t>((entry.host << 8) | 45));
            put16(directory, 45);
            put16(directory, entry.flags);
            put16(directory, entry.method);
            put32(directory, entry.dosTime);
            put32(directory, crc);
            put32(directory, entry.zip64 ? wide : static_cast<std::uint32_t>(data.size()));
            put32(directory, entry.zip64 ? wide : static_cast<std::uint32_t>(size));
            put16(directory, static_cast<std::uint16_t>(entry.name.size()));
            put16(directory, static_cast<std::uint16_t>(zip64Extra.size()));
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put32(directory, entry.unixMode << 16);
            put32(directory, entry.zip64 ? wide : static_cast<std::uint32_t>(offset + entry.headerShift));
            directory += entry.name + zip64Extra;
        }
        const std::uint64_t directoryAt = out.size() - prefix.size();
        out += directory;
        if (zip64End) {
            const std::uint64_t endAt = out.size() - prefix.size();
            put32(out, 0x06064b50);
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, entries.size());
            put64(out, entries.size());
            put64(out, directory.size());
            put64(out, directoryAt);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, endAt);
            put32(out, 1);
        }
        const std::uint16_t count = zip64End ? 0xffff : static_cast<std::uint16_t>(entries.size());
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, count);
        put16(out, count);
        put32(out, zip64End ? 0xffffffff : static_cast<std::uint32_t>(directory.size()));
        put32(out, zip64End ? 0xffffffff : static_cast<std::uint32_t>(directoryAt));
        put16(out, 0);
        return out;
    }

    static std::string deflated(const std::string& content)
    {
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, content.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

private:
    static void put16(std::string& out, std::uint16_t value)
    {
        out += static_cast<char>(value & 0xff);
        out += static_cast<char>(value >> 8);
    }
    static void put32(std::string& out, std::uint32_t value)
    {
        put16(out, static_cast<std::uint16_t>(value & 0xffff));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }
    static void put64(std::string& out, std::uint64_t value)
    {
        put32(out, static_cast<std::uint32_t>(value & 0xffffffff));
        put32(out, static_cast<std::uint32_t>(value >> 32));
    }
};

}  // namespace velt::testing
