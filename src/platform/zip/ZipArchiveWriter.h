#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "platform/foundation/Error.h"
#include "platform/zip/ArchiveOutput.h"
#include "platform/zip/ParallelDeflater.h"
#include "platform/zip/WholeArchive.h"
#include "platform/zip/ZipProgress.h"

namespace platform::zip {

// A folder's own entry ("<entryName>/"), which keeps it when empty and keeps its time and mode.
struct FolderEntry {
    std::string entryName;
    std::time_t modified = 0;
    mode_t mode = 0755;
};

// A symbolic link's entry: the link's target as its data, marked a link by its Unix mode.
struct LinkEntry {
    std::string entryName;
    std::string target;
    std::time_t modified = 0;
};

// Builds an archive under a temporary name beside its destination and hands it over whole once
// finished (finish), or names it where the destination name is free (close), so a failed or cancelled
// zip never leaves half an archive, and the writer never replaces anything. Entries are deflated at the default level, stamped with the source's
// modification time (as DOS time and as UTC seconds), marked as made on Unix with their Unix modes,
// with zip64 fields for every entry whose written form could pass 4 GiB (put right after close where
// the archive library leaves them wrong: see Zip64Mending), and zip64 end records once the entries
// pass 65,535. The writer owns the archive's file and its temporary name until finish(), close() or
// discard().
class ZipArchiveWriter {
public:
    ZipArchiveWriter() = default;
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    foundation::Status open(const std::filesystem::path& archive);
    bool isOpen() const { return m_zip != nullptr; }

    foundation::Status addFile(const std::filesystem::path& source, const std::string& entryName, const ZipProgress& progress = {});
    // Compresses the files on several threads (`threads` 0: one per core, up to a few) and
    // writes them in the given order. A failure inside an entry spoils the archive: close()
    // then discards it.
    foundation::Status addFiles(const std::vector<SourceFile>& sources, const ZipProgress& progress = {}, unsigned threads = 0);

    foundation::Status addFolder(const FolderEntry& folder);
    foundation::Status addLink(const LinkEntry& link);

    // Finishes the archive and hands it over whole, still under its temporary name.
    foundation::Result<WholeArchive> finish();
    // Finishes the archive and gives it its destination name, only while nothing has that name.
    foundation::Status close();
    // Drops the unfinished archive; the destination is left as it was.
    void discard();

private:
    foundation::Status openEntry(const SourceFile& source, const SourceFacts& facts);
    // A stored entry of `data`, written whole.
    foundation::Status addStored(const std::string& name, const zip_fileinfo& info, std::time_t modified, const std::string& data);
    foundation::Status spoil(foundation::Error error);
    // A write of the archive that failed, with the errno its file gave when there was one.
    foundation::Error writeFailure(const std::string& what) const;

    ArchiveOutput m_output;
    zipFile m_zip = nullptr;
    std::filesystem::path m_destination;
    std::filesystem::path m_temporary;
    bool m_spoiled = false;
    std::uint64_t m_entryCount = 0;
    // Some entry was given zip64 fields: its records are mended once the archive is closed.
    bool m_zip64Entries = false;
};

}  // namespace platform::zip
