#include "platform/zip/ParallelDeflater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// Full slices in flight per worker: enough that a worker never waits for the reader.
constexpr std::size_t kBlocksPerThread = 4;
// Small files in flight per worker, whatever their bytes: a bound on the slices' bookkeeping.
constexpr std::size_t kSmallFilesPerThread = 256;

// Reads until `buffer` is full or the file ends; a negative answer is a read error.
ssize_t readFull(int fd, ByteBuffer& buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return got;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace

ParallelDeflater::ParallelDeflater(const std::vector<SourceFile>& sources, unsigned threads)
    : m_sources(sources),
      m_maxInFlightBytes(std::max(1U, threads) * kBlocksPerThread * kBlockSize),
      m_maxInFlightBlocks(std::max(1U, threads) * kSmallFilesPerThread)
{
    m_threads.emplace_back([this] { readSources(); });
    for (unsigned i = 0; i < std::max(1U, threads); ++i) {
        m_threads.emplace_back([this] { compressBlocks(); });
    }
}

ParallelDeflater::~ParallelDeflater()
{
    stop();
}

void ParallelDeflater::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_spaceFree.notify_all();
    m_workReady.notify_all();
    m_blockDone.notify_all();
}

bool ParallelDeflater::push(std::shared_ptr<DeflateBlock> block)
{
    const std::size_t bytes = block->input.size();
    std::unique_lock lock(m_mutex);
    auto roomForIt = [&] {
        return m_stopped || m_queue.empty() || (m_inFlightBytes + bytes <= m_maxInFlightBytes && m_queue.size() < m_maxInFlightBlocks);
    };
    if (!roomForIt()) {
        // What is gathered goes to the workers before the reader sleeps, even short of a full run.
        m_workReady.notify_all();
        m_spaceFree.wait(lock, roomForIt);
    }
    if (m_stopped) {
        return false;
    }
    m_queue.push_back(std::move(block));
    m_inFlightBytes += bytes;
    m_unclaimedBytes += bytes;
    if (m_unclaimedBytes >= kBlockSize) {
        m_workReady.notify_one();
    }
    return true;
}

void ParallelDeflater::readSources()
{
    for (std::size_t index = 0; index < m_sources.size(); ++index) {
        if (!readSource(index)) {
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    m_readingDone = true;
    m_workReady.notify_all();
    m_blockDone.notify_all();
}

bool ParallelDeflater::readSource(std::size_t index)
{
    const SourceFile& source = m_sources[index];
    auto failed = [&](int errnum) {
        auto block = std::make_shared<DeflateBlock>();
        block->source = index;
        block->first = true;
        block->error = zipSourceError(source.entryName, errnum);
        push(std::move(block));
        return false;
    };

    if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, source.path)) {
        return failed(refused);
    }
    // Opened without waiting: a pipe put under the name since it was listed would hold the open until
    // something wrote into it. Only a regular file is read.
    foundation::UniqueFd file(::open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        return failed(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(EINVAL);
    }
    SourceFacts facts{info.st_mtime, static_cast<std::uint64_t>(info.st_size), static_cast<mode_t>(info.st_mode & 0777)};
    bool first = true;
    std::uint64_t offset = 0;
    for (;;) {
        // The entry holds the file as far as it reached when it was opened: what is written after
        // that, by a program still writing it, is the next zip's. The entry's header (its zip64
        // fields) was decided by that size, and a file that grows as fast as it is read never ends.
        const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, facts.size - offset));
        auto block = std::make_shared<DeflateBlock>();
        {
            std::lock_guard lock(m_mutex);
            block->input = takeSpare(m_spareInputs, capacity >= kBlockSize);
        }
        block->input.resize(capacity);
        const ssize_t got = readFull(file.get(), block->input);
        if (got < 0) {
            return failed(errno);
        }
        block->input.resize(static_cast<std::size_t>(got));
        block->source = index;
        block->first = first;
        // A file cut short meanwhile ends where its bytes end.
        offset += block->input.size();
        block->last = block->input.size() < capacity || offset == facts.size;
        block->facts = facts;
        if (block->last && got == static_cast<ssize_t>(capacity)) {
            struct stat now {};
            block->grew = ::fstat(file.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) > facts.size;
        }
        const bool last = block->last;
        if (!push(std::move(block))) {
            return false;
        }
        if (last) {
            return true;
        }
        first = false;
    }
}

bool ParallelDeflater::claimRun(std::vector<std::shared_ptr<DeflateBlock>>& run)
{
    std::unique_lock lock(m_mutex);
    m_workReady.wait(lock, [this] { return m_stopped || m_claimed < m_queue.size() || (m_readingDone && m_claimed == m_queue.size()); });
    if (m_stopped || m_claimed == m_queue.size()) {
        return false;
    }
    std::size_t bytes = 0;
    while (m_claimed < m_queue.size() && (run.empty() || bytes + m_queue[m_claimed]->input.size() <= kBlockSize)) {
        std::shared_ptr<DeflateBlock> block = m_queue[m_claimed++];
        bytes += block->input.size();
        block->output = takeSpare(m_spareOutputs, block->input.size() >= kBlockSize);
        run.push_back(std::move(block));
    }
    m_unclaimedBytes -= bytes;
    if (m_unclaimedBytes >= kBlockSize) {
        m_workReady.notify_one();
    }
    return true;
}

void ParallelDeflater::compressBlocks()
{
    BlockDeflater deflater;
    std::vector<std::shared_ptr<DeflateBlock>> run;
    for (;;) {
        run.clear();
        if (!claimRun(run)) {
            return;
        }
        for (const auto& block : run) {
            if (!block->error) {
                deflater.compress(*block);
            }
        }
        std::lock_guard lock(m_mutex);
        for (const auto& block : run) {
            block->compressed = true;
        }
        if (!m_queue.empty() && m_queue.front()->compressed) {
            m_blockDone.notify_one();
        }
    }
}

ByteBuffer ParallelDeflater::takeSpare(std::vector<ByteBuffer>& spares, bool fullSize)
{
    if (!fullSize || spares.empty()) {
        return {};
    }
    ByteBuffer spare = std::move(spares.back());
    spares.pop_back();
    return spare;
}

void ParallelDeflater::keepSpare(std::vector<ByteBuffer>& spares, ByteBuffer buffer)
{
    if (buffer.capacity() >= kBlockSize && spares.size() < m_maxInFlightBytes / kBlockSize) {
        spares.push_back(std::move(buffer));
    }
}

std::shared_ptr<DeflateBlock> ParallelDeflater::next()
{
    std::unique_lock lock(m_mutex);
    if (m_handedOut && m_handedOut.use_count() == 1) {
        keepSpare(m_spareInputs, std::move(m_handedOut->input));
        keepSpare(m_spareOutputs, std::move(m_handedOut->output));
    }
    m_handedOut.reset();
    m_blockDone.wait(lock, [this] {
        return m_stopped || (!m_queue.empty() && m_queue.front()->compressed) || (m_readingDone && m_queue.empty());
    });
    if (m_stopped || m_queue.empty()) {
        return nullptr;
    }
    auto block = std::move(m_queue.front());
    m_queue.pop_front();
    --m_claimed;
    m_inFlightBytes -= block->input.size();
    // The reader is let go only once half the room is free, so it refills in one stretch instead
    // of being woken for every slice written.
    if (m_inFlightBytes <= m_maxInFlightBytes / 2 && m_queue.size() <= m_maxInFlightBlocks / 2) {
        m_spaceFree.notify_one();
    }
    m_handedOut = block;
    return block;
}

}  // namespace platform::zip
