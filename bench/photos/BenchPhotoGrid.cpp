// How long an album of 1,000 photos of 12 megapixels takes to open to its first screen of drawn tiles
// in the photo grid, against decoding the pictures of those visible tiles alone at 1/8 scale with
// libjpeg, in the same run. The grid reads the head of the album, builds the first screen's tiles and
// makes their thumbnails on the usable cores (the rest of the album and its tiles follow, timed apart
// and finished before the anchor starts); the anchor reads each file once and decodes it, on as many
// threads as the grid uses, and nothing more.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "jpeg-writer/JpegWriter.h"
#include "photos/PhotoClasses.h"
#include "photos/photoInsideAlbum.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UsableCores.h"
#include "platform/media/PhotoAsset.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Device.h"
#include "platform/ui/ScrollView.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 1000;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A 12-megapixel picture with detail everywhere, so the decoder has real work.
std::vector<unsigned char> twelveMegapixelJpeg() {
    return jpeg_writer::encode(kWidth, kHeight, 90, [](int y, std::uint8_t* rgba) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
            pixel[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
            pixel[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            pixel[2] = static_cast<std::uint8_t>((x * y) >> 8 & 0xFF);
            pixel[3] = 0xFF;
        }
    });
}

struct FileBytes {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// The whole file with one read into a buffer of its size, not cleared first: the read fills it.
FileBytes readOnce(const fs::path& file) {
    FileBytes data;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        data.bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(info.st_size));
        const ssize_t got = ::read(fd, data.bytes.get(), static_cast<std::size_t>(info.st_size));
        data.size = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    ::close(fd);
    return data;
}

// The anchor's work for one photo: read the file once and decode it at 1/8 scale, nothing more.
void decodeAtOneEighth(const fs::path& file) {
    const FileBytes data = readOnce(file);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.bytes.get(), static_cast<unsigned long>(data.size));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(static_cast<std::size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time of every thread of the process so far, user and system: on a shared machine a side's
// wall time says as much about the neighbours as about its work, its CPU time much less.
double processCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main() {
    const fs::path home = fs::temp_directory_path() / ("bench-photos-" + std::to_string(::getpid()));
    foundation::AppHome::setCurrent(std::make_shared<foundation::AppHome>(home));
    if (auto prepared = foundation::AppHome::current().prepare(); !prepared) {
        std::fprintf(stderr, "bench_photos: %s\n", prepared.error().message.c_str());
        return 1;
    }
    // The real clock, as in the program: the thumbnails are made on background threads while the grid
    // is built, and the grid is open once every tile in view is drawn.
    auto loop = std::make_shared<foundation::RunLoop>(std::make_shared<foundation::RealClock>());
    foundation::RunLoop::setMain(loop);
    ui::Device::setProfile(ui::DeviceProfile::iPad());
    registerPhotoClasses();

    const fs::path album = foundation::AppHome::current().photoLibrary() / "Big Trip";
    fs::create_directories(album);
    {
        const std::vector<unsigned char> jpeg = twelveMegapixelJpeg();
        std::ofstream(album / "IMG_0000.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                     static_cast<std::streamsize>(jpeg.size()));
        std::printf("picture: %dx%d, %zu bytes as JPEG\n", kWidth, kHeight, jpeg.size());
    }
    // The same bytes under 1,000 names; each file is still read and decoded on its own.
    for (int i = 1; i < kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        std::error_code ec;
        fs::create_hard_link(album / "IMG_0000.jpg", album / name, ec);
        if (ec) fs::copy_file(album / "IMG_0000.jpg", album / name);
    }

    auto albums = media::PhotoLibrary().albums();
    if (!albums || albums.value().empty()) {
        std::fprintf(stderr, "bench_photos: the album was not found\n");
        return 1;
    }
    albums.value()[0]->setAssetsFilter(media::AssetsFilter::AllPhotos);

    // Each side three times, alternating, and the best of each counts: on a shared machine a single run
    // says more about the neighbours than about the code.
    constexpr int kRounds = 3;
    const unsigned threads = platform::foundation::usableCores();
    double gridMs = 1e12;
    double peerMs = 1e12;
    double gridCpuMs = 1e12;
    double wholeMs = 1e12;
    double wholeCpuMs = 1e12;
    double peerCpuMs = 1e12;
    std::size_t tileCount = 0;
    std::vector<fs::path> drawn;
    std::shared_ptr<photos::photoInsideAlbum> grid;
    for (int round = 0; round < kRounds; ++round) {
        grid.reset();
        loop->runUntilIdle();
        const auto gridStart = Clock::now();
        const double gridCpuStart = processCpuMilliseconds();
        grid = std::make_shared<photos::photoInsideAlbum>();
        grid->setAssetGroup(albums.value()[0]);
        grid->loadViewIfNeeded();
        grid->viewWillAppear(false);
        // The tiles in view and the row below them, as the grid counts them.
        const auto inView = [&grid] {
            std::size_t count = 0;
            const auto& visible = grid->scrollView()->bounds();
            for (const auto& tile : grid->tiles()) {
                if (tile->frame().y <= visible.y + visible.height + photos::photoInsideAlbum::kTileSide + 10) ++count;
            }
            return count;
        };
        const auto drawnCount = [&grid] {
            std::size_t count = 0;
            for (const auto& tile : grid->tiles()) count += tile->hasThumbnail() ? 1 : 0;
            return count;
        };
        const bool opened = loop->runUntil([&] { return grid->scrollView() && drawnCount() > 0 && drawnCount() >= inView(); },
                                           foundation::Seconds{120});
        gridMs = std::min(gridMs, millisecondsSince(gridStart));
        gridCpuMs = std::min(gridCpuMs, processCpuMilliseconds() - gridCpuStart);
        if (!opened) {
            std::fprintf(stderr, "bench_photos: the grid did not draw its tiles in view\n");
            return 1;
        }

        drawn.clear();
        for (const auto& tile : grid->tiles()) {
            if (tile->hasThumbnail()) drawn.push_back(tile->asset()->path());
        }
        // The rest of the opening (the whole album read, every tile built) is let finish before the
        // anchor starts, so none of it runs beside the anchor's decodes; timed apart.
        const bool whole = loop->runUntil([&] { return grid->tiles().size() >= static_cast<std::size_t>(kPhotos); },
                                          foundation::Seconds{120});
        wholeMs = std::min(wholeMs, millisecondsSince(gridStart));
        wholeCpuMs = std::min(wholeCpuMs, processCpuMilliseconds() - gridCpuStart);
        if (!whole) {
            std::fprintf(stderr, "bench_photos: the grid did not build a tile for every photo\n");
            return 1;
        }
        loop->runUntilIdle();
        tileCount = grid->tiles().size();
        const auto peerStart = Clock::now();
        const double peerCpuStart = processCpuMilliseconds();
        {
            std::atomic<std::size_t> next{0};
            std::vector<std::jthread> workers;
            for (unsigned t = 0; t < std::min<std::size_t>(threads, drawn.size()); ++t) {
                workers.emplace_back([&] {
                    for (std::size_t i = next++; i < drawn.size(); i = next++) decodeAtOneEighth(drawn[i]);
                });
            }
        }
        peerMs = std::min(peerMs, millisecondsSince(peerStart));
        peerCpuMs = std::min(peerCpuMs, processCpuMilliseconds() - peerCpuStart);
    }

    std::printf("grid: %zu tiles, %zu drawn, first screen in %.1f ms (best of %d); thumbnails kept %zu (at most %zu)\n",
                tileCount, drawn.size(), gridMs, kRounds, grid->thumbnailCache().size(), grid->thumbnailCache().capacity());
    std::printf("grid: every tile built in %.1f ms, CPU %.1f ms (best of %d; after the first screen, not compared)\n",
                wholeMs, wholeCpuMs, kRounds);
    std::printf("anchor: read + libjpeg 1/8-scale decode of the %zu drawn tiles on %u threads: %.1f ms (best of %d)\n",
                drawn.size(), threads, peerMs, kRounds);
    std::printf("ratio: %.2f (goal: at most 1.0)\n", peerMs > 0 ? gridMs / peerMs : 0.0);
    std::printf("CPU time: grid %.1f ms, anchor %.1f ms, ratio %.2f (best of %d each)\n", gridCpuMs, peerCpuMs,
                peerCpuMs > 0 ? gridCpuMs / peerCpuMs : 0.0, kRounds);
    grid.reset();
    loop->shutDown();
    fs::remove_all(home);
    return 0;
}
