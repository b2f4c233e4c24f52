/*
 * Reads compiled zone files into a list of transition instants with the offset in force after
 * each, and answers offset questions by binary search in it. Named zones and the machine's zone
 * come through loadRules(), which checks that a block fits in the bytes at hand before reading it;
 * a fixed zone has no transitions, just one offset. Zones found by name stay in a process-wide
 * cache behind a mutex, and copies of a zone share one constant set of rules.
 */
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PathSafety.h"

namespace platform::foundation {

namespace {

constexpr const char* kTimeZoneDomain = "TimeZone";

class BigEndianReader {
public:
    explicit BigEndianReader(std::string_view bytes) : m_bytes(bytes) {}
    // Ask this before read() or skip(), which check nothing: with the offset past the end, this
    // unsigned subtraction would wrap and answer true.
    bool has(std::size_t count) const { return m_bytes.size() - m_offset >= count; }
    std::int64_t read(std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[m_offset++]);
        // Extends the sign of a narrower value: the bytes FF FF F1 F0 have the top bit set, so the
        // upper 32 bits are filled and the result is -3600. Width 8 is left out because a shift by
        // 64 is undefined.
        if (width < 8 && (value >> (width * 8 - 1)) != 0) value |= ~std::uint64_t{0} << (width * 8);
        return static_cast<std::int64_t>(value);
    }
    void skip(std::size_t count) { m_offset += count; }

private:
    std::string_view m_bytes;
    std::size_t m_offset = 0;
};

struct Counts {
    std::int64_t isUt, isStd, leap, time, type, chars;
};

bool readHeader(BigEndianReader& reader, char& version, Counts& counts) {
    // 44 bytes are 4 of magic, 1 of version, 15 skipped and six counts of 4.
    if (!reader.has(44)) return false;
    if (reader.read(4) != 0x545a6966) return false;  // "TZif"
    version = static_cast<char>(reader.read(1));
    reader.skip(15);
    // Braced initialisers run left to right, so the reads follow the file's order, and the fields
    // of Counts must stay declared in it.
    counts = {reader.read(4), reader.read(4), reader.read(4), reader.read(4), reader.read(4), reader.read(4)};
    // At least one type is required because loadRules() takes the first offset as the one before
    // all transitions.
    return counts.type > 0 && counts.time >= 0 && counts.chars >= 0 && counts.leap >= 0 && counts.isUt >= 0 &&
           counts.isStd >= 0 && counts.time < 100000 && counts.type < 256;
}

std::size_t blockSize(const Counts& c, std::size_t timeWidth) {
    // With 4-byte times, 2 transitions, 1 type, 4 characters and nothing else, this gives 8 + 2 +
    // 6 + 4 = 20 bytes.
    return c.time * timeWidth + c.time + c.type * 6 + c.chars + c.leap * (timeWidth + 4) + c.isStd + c.isUt;
}

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, TimeZone>& cache() {
    static std::map<std::string, TimeZone> zones;
    return zones;
}

}  // namespace

TimeZone TimeZone::utc() {
    return fixed(0);
}

TimeZone TimeZone::fixed(int secondsEastOfUtc) {
    auto rules = std::make_shared<Rules>();
    rules->offsetBefore = secondsEastOfUtc;
    return TimeZone(secondsEastOfUtc == 0 ? "GMT" : "GMT" + std::to_string(secondsEastOfUtc),
                    std::move(rules));
}

Result<std::shared_ptr<const TimeZone::Rules>> TimeZone::loadRules(const std::string& path) {
    Result<std::string> contents = AtomicFile::read(path);
    if (!contents) return contents.error();
    BigEndianReader reader(contents.value());
    char version = 0;
    Counts counts{};
    const Error malformed{kTimeZoneDomain, 2, "Not a time-zone file: " + path};
    if (!readHeader(reader, version, counts)) return malformed;
    std::size_t timeWidth = 4;
    // Version 2 and later repeat the data with 64-bit times, which reach past 2038.
    if (version >= '2') {
        if (!reader.has(blockSize(counts, 4))) return malformed;
        reader.skip(blockSize(counts, 4));
        if (!readHeader(reader, version, counts)) return malformed;
        timeWidth = 8;
    }
    if (!reader.has(blockSize(counts, timeWidth))) return malformed;

    auto rules = std::make_shared<Rules>();
    std::vector<std::size_t> typeIndex(counts.time);
    rules->transitions.resize(counts.time);
    for (auto& transition : rules->transitions) transition = reader.read(timeWidth);
    for (auto& index : typeIndex) index = static_cast<std::size_t>(reader.read(1));
    std::vector<int> offsets(counts.type);
    for (auto& offset : offsets) {
        offset = static_cast<int>(reader.read(4));
        // Skips the daylight flag and the abbreviation index, the rest of the 6-byte record.
        reader.skip(2);
    }
    for (std::size_t index : typeIndex) {
        if (index >= offsets.size()) return malformed;
        rules->offsetAfter.push_back(offsets[index]);
    }
    // Instants after the last transition keep its offset; the system's database lists transitions up
    // to 2037, well beyond any date the program shows.
    rules->offsetBefore = offsets.front();
    return std::shared_ptr<const Rules>(std::move(rules));
}

Result<TimeZone> TimeZone::named(const std::string& name) {
    if (name == "UTC" || name == "GMT" || name == "Z") return utc();
    // Held through the file read as well, so two threads asking for one zone load it once.
    // Failures are not cached and are tried again on the next call.
    std::lock_guard lock(cacheMutex());
    if (auto found = cache().find(name); found != cache().end()) return found->second;

    const char* tzdir = std::getenv("TZDIR");
    std::filesystem::path root = tzdir && *tzdir ? tzdir : "/usr/share/zoneinfo";
    // A zone name is a relative path inside the database and may never leave it.
    std::filesystem::path file = root / name;
    if (name.empty() || name.front() == '/' || !isPathInside(root, file)) {
        return Error{kTimeZoneDomain, 1, "Unknown time zone: " + name};
    }
    Result<std::shared_ptr<const Rules>> rules = loadRules(file.string());
    if (!rules) return Error{kTimeZoneDomain, 1, "Unknown time zone: " + name};
    TimeZone zone(name, std::move(rules.value()));
    cache().emplace(name, zone);
    return zone;
}

TimeZone TimeZone::system() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // A leading colon is dropped, so ":Europe/Berlin" is looked up as "Europe/Berlin".
        if (Result<TimeZone> zone = named(*tz == ':' ? tz + 1 : tz)) return zone.value();
    }
    if (Result<std::shared_ptr<const Rules>> rules = loadRules("/etc/localtime")) {
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", ec);
        std::string name = ec ? "localtime" : target.string();
        // A link to "/usr/share/zoneinfo/Europe/Berlin" yields "Europe/Berlin"; 9 is the length of
        // "zoneinfo/".
        if (std::size_t at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
        return TimeZone(name, std::move(rules.value()));
    }
    return utc();
}

int TimeZone::offsetAt(std::int64_t utcSeconds) const {
    const auto& transitions = m_rules->transitions;
    // Finds the first transition later than the instant, so a transition applies from its own
    // second: with transitions 100 and 200, 99 gets offsetBefore, and 100 gets offsetAfter[0].
    auto after = std::upper_bound(transitions.begin(), transitions.end(), utcSeconds);
    if (after == transitions.begin()) return m_rules->offsetBefore;
    return m_rules->offsetAfter[static_cast<std::size_t>(after - transitions.begin() - 1)];
}

int TimeZone::offsetAt(WallTime instant) const {
    // Rounds down, not toward zero, so half a second before 1970 counts as second -1.
    return offsetAt(std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count());
}

std::int64_t TimeZone::utcFromLocal(std::int64_t localSeconds) const {
    // Try the offsets in force a day either side; the first that maps back onto the reading wins.
    int earlier = offsetAt(localSeconds - 86400);
    int later = offsetAt(localSeconds + 86400);
    for (int offset : {earlier, later}) {
        if (offsetAt(localSeconds - offset) == offset) return localSeconds - offset;
    }
    // Reached for a skipped reading. Where 02:00 jumps to 03:00 and the offset goes from 3600 to
    // 7200, 02:30 fits neither offset, and the earlier one makes it 01:30 UTC.
    return localSeconds - earlier;
}

}  // namespace platform::foundation
