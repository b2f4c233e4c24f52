/*
 * Extracts an archive in stages: the plan decides what to write, folders are made on the calling
 * thread, worker threads extract the files, and folder times are set last. The workers and the
 * calling thread meet in one ExtractionRun, from which the workers take file indexes and in which
 * they count bytes and collect errors. The calling thread waits on it to report progress and pass
 * on a cancel. Problems with single entries don't stop the run; they are gathered and told in one
 * failure at the end. open must succeed before extractTo or checkEntries.
 */
#include "platform/zip/ZipArchiveReader.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/zip/EntryExtractor.h"
#include "platform/zip/ExtractionPlan.h"
#include "platform/zip/WorkerCount.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

constexpr auto kCancelPoll = std::chrono::milliseconds(50);
constexpr std::uint64_t kProgressSteps = 500;
// What the threads' whole-entry buffers (compressed and inflated) may hold together, and the bounds
// of one thread's limit: larger entries are streamed.
constexpr std::size_t kWholeEntryBudget = 32 << 20;
constexpr std::size_t kMinWholeEntry = 1 << 20;
constexpr std::size_t kMaxWholeEntry = 4 << 20;

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        text += text.empty() ? item : "; " + item;
    }
    return text;
}

// Shared by the extraction threads and the calling thread that reports their progress.
struct ExtractionRun {
    // Not owned: the plan must outlive the threads. While they run, the other fields are read and
    // written only under the mutex; before they start and after they are joined, the calling
    // thread uses them alone.
    const ExtractionPlan& plan;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextFile = 0;
    std::uint64_t bytesDone = 0;
    // The progress shown moves in steps of this many bytes, or at each poll.
    std::uint64_t wakeStep = 0;
    std::uint64_t wakeAt = 0;
    unsigned running = 0;
    bool stopped = false;
    std::vector<foundation::Error> errors;

    void fail(foundation::Error error)
    {
        std::lock_guard lock(mutex);
        errors.push_back(std::move(error));
    }
};

void extractFiles(ExtractionRun& run, const ArchiveDirectory& archive, const std::filesystem::path& root, std::size_t wholeEntryLimit)
{
    auto extractor = EntryExtractor::open(archive, root, wholeEntryLimit);
    // A thread without an extractor takes no file but still counts itself out below; otherwise the
    // calling thread would wait for it for ever.
    if (!extractor) {
        run.fail(extractor.error());
    }
    while (extractor) {
        std::size_t index = 0;
        {
            std::lock_guard lock(run.mutex);
            if (run.stopped || run.nextFile >= run.plan.files.size()) {
                break;
            }
            index = run.nextFile++;
        }
        auto onChunk = [&run](std::uint64_t bytes) {
            std::lock_guard lock(run.mutex);
            run.bytesDone += bytes;
            // Thousands of small entries would otherwise wake the reporting thread for each one.
            if (run.bytesDone >= run.wakeAt) {
                run.wakeAt = run.bytesDone + run.wakeStep;
                run.changed.notify_all();
            }
            // Handed back to extract with each chunk, so a cancel can reach a thread in the middle
            // of a large file and not only between files.
            return !run.stopped;
        };
        auto status = extractor.value().extract(run.plan.files[index], onChunk);
        // A cancel is told once by extractTo, not as a failure of each file it cut short.
        if (!status && status.error().code != static_cast<int>(ZipErrorCode::Cancelled)) {
            run.fail(status.error());
        }
    }
    std::lock_guard lock(run.mutex);
    --run.running;
    run.changed.notify_all();
}

std::string shownBytes(std::uint64_t bytes)
{
    constexpr double kMegabyte = 1024.0 * 1024.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMegabyte);
    return text;
}

}  // namespace

foundation::Status checkRoom(const std::filesystem::path& folder, std::uint64_t needed)
{
    // The folder may not be made yet: the disk is the one its nearest existing parent is on.
    std::filesystem::path existing = folder;
    std::error_code error;
    // For a relative out/new with neither part made, this goes to out and then to the empty path,
    // for which statvfs is given the current folder; an absolute path stops at the root at the
    // latest.
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path() && existing != existing.parent_path()) {
        existing = existing.parent_path();
    }
    struct statvfs disk {};
    if (::statvfs(existing.empty() ? "." : existing.c_str(), &disk) != 0) {
        return foundation::Status::success();  // unknown: the writes themselves will tell
    }
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (needed <= free) {
        return foundation::Status::success();
    }
    return zipError(ZipErrorCode::NoRoom, "its files take " + shownBytes(needed) + " and the disk has only "
        + shownBytes(free) + " free");
}

foundation::Status ZipArchiveReader::open(const std::filesystem::path& archive)
{
    // Closed first, so a failed open leaves the reader with no archive rather than the earlier
    // one.
    close();
    auto directory = ArchiveDirectory::open(archive);
    if (!directory) {
        return directory.error();
    }
    m_path = archive;
    // Counted before the directory is moved away.
    m_entryCount = directory.value().entries().size();
    m_archive.emplace(std::move(directory.value()));
    return foundation::Status::success();
}

void ZipArchiveReader::close()
{
    m_archive.reset();
    m_entryCount = 0;
    m_path.clear();
    m_leftOut.clear();
}

foundation::Status ZipArchiveReader::checkEntries(const std::filesystem::path& folder) const {
    if (!m_archive) {
        return zipError(ZipErrorCode::NotOpen, "no archive is open");
    }
    std::vector<std::string> refusals = ExtractionPlan::read(*m_archive, folder).refusals;
    if (refusals.empty()) {
        return {};
    }
    std::sort(refusals.begin(), refusals.end());
    return zipError(ZipErrorCode::RefusedEntries, "refused entries: " + joined(refusals));
}

ExtractionPlan ZipArchiveReader::plan(const std::filesystem::path& folder) const
{
    return m_archive ? ExtractionPlan::read(*m_archive, folder) : ExtractionPlan{};
}

foundation::Status ZipArchiveReader::extractTo(const std::filesystem::path& folder, const ZipProgress& progress, unsigned threads)
{
    m_leftOut.clear();
    if (!m_archive) {
        return zipError(ZipErrorCode::NotOpen, "no archive is open");
    }
    if (m_entryCount == 0) {
        return zipError(ZipErrorCode::EmptyArchive, m_path.string() + ": the archive has no entries");
    }
    // Told before the folder is made: a refused unzip leaves nothing behind.
    const ExtractionPlan plan = ExtractionPlan::read(*m_archive, folder);
    // Kept before the checks that can end the call, so leftOut() answers after a NoRoom failure
    // too.
    m_leftOut = plan.leftOut;
    if (auto room = checkRoom(folder, plan.totalBytes); !room) {
        return room;
    }
    auto rootFolder = ContainedFolder::open(folder);
    if (!rootFolder) {
        return rootFolder.error();
    }

    ExtractionRun run{plan};
    std::vector<std::string> refusals = plan.refusals;
    std::vector<const PlannedFolder*> madeFolders;
    for (const PlannedFolder& planned : plan.folders) {
        if (auto made = rootFolder.value().makeFolder(planned.relative); !made) {
            run.errors.push_back(made.error());
        } else {
            madeFolders.push_back(&planned);
        }
    }

    const std::uint64_t total = plan.totalBytes;
    // A total of 1,000,000,000 bytes gives steps of 2,000,000. Below 500 bytes the step is 0, and
    // each chunk wakes the calling thread.
    run.wakeStep = total / kProgressSteps;
    const unsigned wanted = zipWorkerCount(threads);
    const auto count = static_cast<unsigned>(std::min<std::size_t>(wanted, plan.files.size()));
    // Half the budget is shared out because an entry needs a compressed and an inflated buffer: 8
    // threads get 2 MiB each, while 2 threads would get 8 and are held to 4. The max keeps a plan
    // without files from dividing by zero.
    const std::size_t wholeEntryLimit = std::clamp(kWholeEntryBudget / 2 / std::max(1U, count), kMinWholeEntry, kMaxWholeEntry);
    run.running = count;
    progress.report(0, total);
    {
        // This block ends by joining the threads, after the lock declared later in it has been
        // released, so the code below reads the run without locking.
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < count; ++i) {
            workers.emplace_back(extractFiles, std::ref(run), std::cref(*m_archive), std::cref(folder), wholeEntryLimit);
        }
        std::unique_lock lock(run.mutex);
        std::uint64_t reported = 0;
        bool finished = false;
        while (!finished) {
            // Read before the wait, so the last turn skips the wait but still reports the bytes
            // counted since the previous report. With no files it is true at once.
            finished = run.running == 0;
            if (!finished) {
                run.changed.wait_for(lock, kCancelPoll);
            }
            run.stopped = run.stopped || progress.cancelled();
            if (run.bytesDone != reported) {
                reported = run.bytesDone;
                // Released while the caller's code runs, so a slow report doesn't hold up the
                // threads.
                lock.unlock();
                progress.report(reported, total);
                lock.lock();
            }
        }
    }

    // Files already extracted stay, and errors gathered so far are dropped in favour of the
    // cancel.
    if (run.stopped || progress.cancelled()) {
        return zipError(ZipErrorCode::Cancelled, "extraction cancelled");
    }
    // Only now: every file written into a folder changed its time.
    for (const PlannedFolder* planned : madeFolders) {
        if (auto stamped = rootFolder.value().setFolderTime(planned->relative, planned->modified); !stamped) {
            run.errors.push_back(stamped.error());
        }
    }
    std::vector<std::string> leftOut;
    for (const LeftOutEntry& entry : plan.leftOut) {
        leftOut.push_back(entry.text());
    }
    std::vector<std::string> failures;
    for (const foundation::Error& error : run.errors) {
        (error.code == static_cast<int>(ZipErrorCode::RefusedEntries) ? refusals : failures).push_back(error.message);
    }
    // Threads finish in no fixed order; sorting keeps the message from depending on it.
    std::sort(refusals.begin(), refusals.end());
    std::sort(leftOut.begin(), leftOut.end());
    std::sort(failures.begin(), failures.end());
    std::vector<std::string> parts;
    if (!refusals.empty()) {
        parts.push_back("refused entries: " + joined(refusals));
    }
    if (!leftOut.empty()) {
        parts.push_back("left out: " + joined(leftOut));
    }
    if (!failures.empty()) {
        parts.push_back("failed entries: " + joined(failures));
    }
    if (!plan.shortened.empty()) {
        parts.push_back("names shortened: " + joined(plan.shortened));
    }
    if (parts.empty()) {
        return foundation::Status::success();
    }
    // One refusal decides the code whatever else went wrong. Left-out entries or shortened names
    // alone also give FailedEntries, though the rest was extracted.
    return zipError(refusals.empty() ? ZipErrorCode::FailedEntries : ZipErrorCode::RefusedEntries, joined(parts));
}

}  // namespace platform::zip
