#include "platform/media/JpegCodec.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>
// After jpeglib.h, which it extends.
#include <jerror.h>

#include "platform/media/ImageCodec.h"
#include "platform/media/RowShrinker.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

namespace {

// libjpeg's default error handler ends the process; ours jumps back to the decoder with the text.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr, int) {}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Owns the compressor and the library's output buffer, which is malloc'ed and grown by libjpeg.
struct Compressor {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(output);
    }
};

// Feeds the decoder from an open file a block at a time, so a large photo passes through one small
// buffer instead of being held whole in memory. Owns the buffer; the caller owns the descriptor. As
// with a picture in memory, a file that ends early ends the picture (the rest decodes grey). The
// decoder's source is this object's own base, so its callbacks find the whole object from it.
class FileSource : private jpeg_source_mgr {
public:
    // The decoder takes its fast path only while a few KiB of input are left in the block, so every
    // block's end is decoded the slow way: 256 KiB keeps that to about 1% of a photo (64 KiB: 5%)
    // while the block still sits in the core's cache.
    static constexpr std::size_t kBlock = 256 * 1024;

    explicit FileSource(int fd)
        : jpeg_source_mgr{}, m_fd(fd), m_block(std::make_unique_for_overwrite<JOCTET[]>(kBlock)) {
        init_source = [](j_decompress_ptr) {};
        fill_input_buffer = &FileSource::fill;
        skip_input_data = &FileSource::skip;
        resync_to_restart = jpeg_resync_to_restart;
        term_source = [](j_decompress_ptr) {};
    }

    void attach(j_decompress_ptr info) { info->src = this; }

private:
    static FileSource& of(j_decompress_ptr info) { return static_cast<FileSource&>(*info->src); }

    static boolean fill(j_decompress_ptr info) {
        static constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
        FileSource& self = of(info);
        ssize_t got = 0;
        do {
            got = ::read(self.m_fd, self.m_block.get(), kBlock);
        } while (got < 0 && errno == EINTR);
        if (got < 0) ERREXIT(info, JERR_FILE_READ);
        if (got == 0) {
            WARNMS(info, JWRN_JPEG_EOF);
            self.next_input_byte = kEndOfImage;
            self.bytes_in_buffer = sizeof kEndOfImage;
            return TRUE;
        }
        self.next_input_byte = self.m_block.get();
        self.bytes_in_buffer = static_cast<std::size_t>(got);
        return TRUE;
    }

    static void skip(j_decompress_ptr info, long count) {
        if (count <= 0) return;
        FileSource& source = of(info);
        auto remaining = static_cast<std::size_t>(count);
        while (remaining > source.bytes_in_buffer) {
            remaining -= source.bytes_in_buffer;
            fill(info);
        }
        source.next_input_byte += remaining;
        source.bytes_in_buffer -= remaining;
    }

    int m_fd;
    // Read into before the decoder looks at it, so never cleared.
    std::unique_ptr<JOCTET[]> m_block;
};

// The decoding shared by pictures in memory and in files; `attachSource` gives the decoder its input.
// With `fitSide` > 0 the decoded rows are shrunk as they come to fit in fitSide x fitSide, so only one
// row of the decoded picture is held at a time.
template <typename AttachSource>
Result<Bitmap> decodeFrom(AttachSource attachSource, int minSide, int fitSide = 0) {
    Decompressor d;
    Bitmap bitmap;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onError;
    d.errors.base.emit_message = onMessage;
    if (setjmp(d.errors.jump)) {
        return Error{ImageCodec::kErrorDomain, 2, std::string("The JPEG picture cannot be read: ") + d.errors.message};
    }
    jpeg_create_decompress(&d.info);
    attachSource(&d.info);
    jpeg_read_header(&d.info, TRUE);

    if (static_cast<long long>(d.info.image_width) * d.info.image_height > ImageCodec::kMaxPixels) {
        return Error{ImageCodec::kErrorDomain, 3, "The JPEG picture is too large."};
    }
    d.info.scale_num = 1;
    d.info.scale_denom = 1;
    if (minSide > 0) {
        const unsigned longer = std::max(d.info.image_width, d.info.image_height);
        for (unsigned denom : {8u, 4u, 2u}) {
            if (longer / denom >= static_cast<unsigned>(minSide)) {
                d.info.scale_denom = denom;
                break;
            }
        }
    }
    jpeg_calc_output_dimensions(&d.info);
    const int width = static_cast<int>(d.info.output_width);
    const int height = static_cast<int>(d.info.output_height);
    std::optional<RowShrinker> shrinker;
    if (fitSide > 0) shrinker.emplace(width, height, fitSide, fitSide, RowShrinker::Pixels::OpaqueRgb);
    if (shrinker && !shrinker->sourceFits()) {
        // Rows only passed to the shrinker come as RGB: a JPEG has no transparency, and its colours
        // are the same as in RGBA.
        d.info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d.info);
        std::vector<std::uint8_t> decodedRow(static_cast<std::size_t>(width) * 3);
        while (d.info.output_scanline < d.info.output_height) {
            JSAMPROW row = decodedRow.data();
            jpeg_read_scanlines(&d.info, &row, 1);
            shrinker->addRow(decodedRow.data());
        }
        jpeg_finish_decompress(&d.info);
        return shrinker->take();
    }
    d.info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    bitmap = Bitmap(width, height);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = bitmap.pixel(0, static_cast<int>(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return bitmap;
}

}  // namespace

bool JpegCodec::looksLikeJpeg(std::span<const std::uint8_t> data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Result<Bitmap> JpegCodec::decode(std::span<const std::uint8_t> data, int minSide) {
    if (!looksLikeJpeg(data)) return Error{ImageCodec::kErrorDomain, 1, "The data is not a JPEG picture."};
    return decodeFrom([data](j_decompress_ptr info) { jpeg_mem_src(info, data.data(), static_cast<unsigned long>(data.size())); },
                      minSide);
}

Result<Bitmap> JpegCodec::decodeFileToFit(int fd, int maxSide) {
    FileSource source(fd);
    return decodeFrom([&source](j_decompress_ptr info) { source.attach(info); }, maxSide, maxSide);
}

Result<std::vector<std::uint8_t>> JpegCodec::encode(const Bitmap& bitmap, int quality) {
    if (bitmap.isEmpty()) return Error{ImageCodec::kErrorDomain, 11, "There is no picture to encode."};
    Compressor c;
    c.info.err = jpeg_std_error(&c.errors.base);
    c.errors.base.error_exit = onError;
    c.errors.base.emit_message = onMessage;
    if (setjmp(c.errors.jump)) {
        return Error{ImageCodec::kErrorDomain, 12, std::string("The picture cannot be written as JPEG: ") + c.errors.message};
    }
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.output, &c.outputSize);
    c.info.image_width = static_cast<JDIMENSION>(bitmap.width());
    c.info.image_height = static_cast<JDIMENSION>(bitmap.height());
    c.info.input_components = 4;
    c.info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // libjpeg takes rows as writable pointers but only reads them.
        JSAMPROW row = const_cast<std::uint8_t*>(bitmap.pixel(0, static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return std::vector<std::uint8_t>(c.output, c.output + c.outputSize);
}

}  // namespace platform::media
