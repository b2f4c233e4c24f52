#include "platform/zip/ExtractionPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "platform/zip/DosTime.h"
#include "platform/zip/EntryPath.h"
#include "platform/zip/LinkFreePaths.h"
#include "platform/zip/ZipRecords.h"

namespace platform::zip {

namespace {

constexpr std::uint16_t kEncryptedFlag = 1;

// Printable form of a refused name: the NUL that may have caused the refusal would cut a message.
std::string shownName(const std::string& raw)
{
    std::string shown;
    for (char c : raw) {
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    return shown;
}

// Entries whose data runs into the next entry's local header share their bytes with it: a few
// kilobytes built to inflate to gigabytes. One refusal names the first and counts the rest.
void refuseOverlaps(const std::vector<ArchiveEntry>& entries, std::vector<std::string>& refusals)
{
    constexpr std::uint64_t kLocalHeaderSize = 30;
    std::vector<std::size_t> byPlace(entries.size());
    for (std::size_t i = 0; i < byPlace.size(); ++i) {
        byPlace[i] = i;
    }
    std::sort(byPlace.begin(), byPlace.end(),
        [&](std::size_t a, std::size_t b) { return entries[a].headerOffset < entries[b].headerOffset; });
    std::vector<std::size_t> overlapping;
    for (std::size_t i = 1; i < byPlace.size(); ++i) {
        const ArchiveEntry& before = entries[byPlace[i - 1]];
        // Sorted, so the gap is never negative; compared piece by piece, so no recorded size can wrap it.
        const std::uint64_t gap = entries[byPlace[i]].headerOffset - before.headerOffset;
        const std::uint64_t header = kLocalHeaderSize + before.storedNameSize;
        if (gap < header || gap - header < before.compressedSize) {
            overlapping.push_back(byPlace[i]);
        }
    }
    if (overlapping.empty()) {
        return;
    }
    std::sort(overlapping.begin(), overlapping.end());
    std::string refusal = shownName(entries[overlapping.front()].name);
    if (overlapping.size() > 1) {
        refusal += " and " + std::to_string(overlapping.size() - 1) + " more";
    }
    refusals.push_back(refusal + " (data overlaps another entry's: the archive is built to fill the disk)");
}

constexpr std::size_t kLongestName = 255;

// A name longer than a folder on the disk may hold (as a name in code page 437 becomes, two or three
// bytes to a letter once in UTF-8), cut to fit at a letter's boundary, its extension kept.
std::string fitted(std::string_view name)
{
    constexpr std::size_t kLongestKeptExtension = 16;
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension
        ? name.substr(dot) : std::string_view();
    std::size_t cut = kLongestName - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
        --cut;  // a UTF-8 continuation byte: the letter starts before it
    }
    return std::string(name.substr(0, cut)) + std::string(extension);
}

// `relative` with every component too long for the disk cut to fit; unchanged when none is.
std::string fittedPath(const std::string& relative)
{
    std::string fittedPath;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        const std::string_view component(relative.data() + start, slash - start);
        fittedPath += component.size() > kLongestName ? fitted(component) : std::string(component);
        if (slash < relative.size()) {
            fittedPath += '/';
        }
        start = slash + 1;
    }
    return fittedPath;
}

}  // namespace

ExtractionPlan ExtractionPlan::read(const ArchiveDirectory& archive, const std::filesystem::path& root)
{
    ExtractionPlan plan;
    LinkFreePaths inside(root);
    std::unordered_map<std::string, std::size_t> fileIndex;
    // Entries share dates; each conversion asks the C library, which looks at the time zone file again.
    std::unordered_map<std::uint32_t, std::time_t> unixTimes;
    const std::vector<ArchiveEntry>& entries = archive.entries();
    auto modifiedTime = [&unixTimes](const ArchiveEntry& entry) {
        if (entry.modified) {
            return static_cast<std::time_t>(*entry.modified);
        }
        const std::uint32_t stamp = (std::uint32_t{entry.dosDate} << 16) | entry.dosTime;
        auto [time, fresh] = unixTimes.try_emplace(stamp);
        if (fresh) {
            time->second = unixTimeFromDos(entry.dosDate, entry.dosTime);
        }
        return time->second;
    };
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ArchiveEntry& entry = entries[index];
        const std::string& raw = entry.name;
        auto refuse = [&](const std::string& why) { plan.refusals.push_back(shownName(raw) + " (" + why + ")"); };

        const mode_t unixMode = static_cast<mode_t>(entry.externalAttributes >> 16);
        const mode_t type = unixMode & S_IFMT;
        auto path = EntryPath::parse(raw, entry.backslashSeparates);
        std::string shortening;
        if (path) {
            if (std::string fitting = fittedPath(path.value().relative); fitting != path.value().relative) {
                shortening = shownName(raw) + ": unzipped as " + fitting + ", its name being longer than the disk allows";
                path.value().relative = std::move(fitting);
            }
        }
        auto noteShortening = [&] {
            if (!shortening.empty()) {
                plan.shortened.push_back(shortening);
            }
        };
        if (!path) {
            refuse(path.error().message);
        } else if (path.value().relative.empty()) {
            continue;  // "./": the extraction folder itself
        } else if (type == S_IFLNK) {
            plan.leftOut.push_back({shownName(raw), LeftOutEntry::Reason::SymbolicLink});
        } else if (!inside.leadsInside(path.value().relative)) {
            refuse("lands outside the folder");
            plan.throughLinks.push_back(path.value().relative);
        } else if (path.value().isFolder || (type == S_IFDIR && entry.uncompressedSize == 0)) {
            // A name without the closing "/" whose attributes say folder but which carries data is a
            // file, as other tools write it: making it a folder would drop its bytes.
            plan.folders.push_back({path.value().relative, modifiedTime(entry)});
            noteShortening();
        } else if (entry.flags & kEncryptedFlag) {
            plan.leftOut.push_back({shownName(raw), LeftOutEntry::Reason::Encrypted});
        } else if (entry.method != records::kStored && entry.method != records::kDeflated) {
            plan.leftOut.push_back({shownName(raw), LeftOutEntry::Reason::UnsupportedMethod, entry.method});
        } else {
            PlannedFile file;
            file.relative = path.value().relative;
            file.entry = index;
            file.size = entry.uncompressedSize;
            file.modified = modifiedTime(entry);
            noteShortening();
            const mode_t permissions = unixMode & 0777;
            file.mode = permissions != 0 ? permissions : 0666;
            auto [slot, inserted] = fileIndex.try_emplace(file.relative, plan.files.size());
            if (inserted) {
                plan.totalBytes += file.size;
                plan.files.push_back(std::move(file));
            } else {
                PlannedFile& earlier = plan.files[slot->second];
                plan.totalBytes = plan.totalBytes - earlier.size + file.size;
                earlier = std::move(file);
            }
        }
    }
    refuseOverlaps(entries, plan.refusals);
    // Largest first: the threads share out the files in this order, and a large file taken last
    // would keep one thread busy alone while the others stand idle.
    std::stable_sort(plan.files.begin(), plan.files.end(),
        [](const PlannedFile& a, const PlannedFile& b) { return a.size > b.size; });
    return plan;
}

}  // namespace platform::zip
