/*
 * Compresses a picture to JPEG in memory, asking the painter for one RGBA row at a time and
 * passing it to libjpeg, so the uncompressed picture is never held whole.
 */
#include "jpeg-writer/JpegWriter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace jpeg_writer {

std::vector<std::uint8_t> encode(int width, int height, int quality, const RowPainter& paint, Channels channels) {
    const bool grey = channels == Channels::Grey;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard handler ends the process on a fatal libjpeg error, so encode has no failure
    // result.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGBA;
    // Reads in_color_space, so it has to follow the input fields and precede the quality.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Four bytes per pixel even for grey, because the painter writes RGBA either way.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    while (info.next_scanline < info.image_height) {
        paint(static_cast<int>(info.next_scanline), row.data());
        // A grey row is the painted reds, packed at the row's start.
        for (int x = 0; grey && x < width; ++x) row[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(x) * 4];
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress; libjpeg allocated the memory, and
    // the caller frees it.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace jpeg_writer
