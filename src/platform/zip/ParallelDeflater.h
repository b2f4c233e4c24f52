#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/zip/DeflateBlock.h"

namespace platform::zip {

// A file to put into an archive and the entry name it goes under.
struct SourceFile {
    std::filesystem::path path;
    std::string entryName;
};

// Reads source files slice by slice on a reader thread and compresses the slices on worker
// threads, handing them back in order. Each file is read up to the size it had when it was opened,
// in whole slices, however much is written into it meanwhile (its last slice says whether it grew);
// anything but a regular file (a pipe,
// a device) is refused at the open, which never waits. Only a bounded number of bytes is in flight, so memory
// stays small however large the files are; full-size buffers are used again once a slice is
// written. Small files travel in runs: a worker is woken for about a slice's worth of them and
// compresses them in one go, since waking a thread per file of a few kilobytes cost as much as
// compressing it. The ParallelDeflater owns its threads and every slice until next() hands it out.
class ParallelDeflater {
public:
    static constexpr std::size_t kBlockSize = 256 * 1024;

    ParallelDeflater(const std::vector<SourceFile>& sources, unsigned threads);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    // The next slice in order, once compressed; null after the last one. A slice carrying an
    // error ends the sequence. The caller lets go of a slice before asking for the next, whose
    // buffers the slice's then serve.
    std::shared_ptr<DeflateBlock> next();

    // Abandons the remaining work; next() then answers null.
    void stop();

private:
    void readSources();
    // False when the run must end: the source failed or the run was stopped.
    bool readSource(std::size_t index);
    bool push(std::shared_ptr<DeflateBlock> block);
    // A full-size buffer from `spares` for a full-size slice, else an empty one: allocating and
    // faulting in fresh megabytes per slice cost more than reading them. Small slices get buffers
    // of their own size, so a spare's capacity never sits idle under a file of a few kilobytes.
    // Both are called with the mutex held.
    ByteBuffer takeSpare(std::vector<ByteBuffer>& spares, bool fullSize);
    void keepSpare(std::vector<ByteBuffer>& spares, ByteBuffer buffer);
    // Claims consecutive slices up to about one full slice of input; false when the run must end.
    bool claimRun(std::vector<std::shared_ptr<DeflateBlock>>& run);
    void compressBlocks();

    const std::vector<SourceFile>& m_sources;
    std::size_t m_maxInFlightBytes;
    std::size_t m_maxInFlightBlocks;
    std::size_t m_inFlightBytes = 0;
    std::size_t m_unclaimedBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_spaceFree;
    std::condition_variable m_workReady;
    std::condition_variable m_blockDone;
    std::deque<std::shared_ptr<DeflateBlock>> m_queue;
    std::size_t m_claimed = 0;
    std::shared_ptr<DeflateBlock> m_handedOut;
    std::vector<ByteBuffer> m_spareInputs;
    std::vector<ByteBuffer> m_spareOutputs;
    bool m_readingDone = false;
    bool m_stopped = false;
    std::vector<std::jthread> m_threads;
};

}  // namespace platform::zip
