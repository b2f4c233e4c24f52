#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Pictures for the tests and the benchmarks, written as JPEG with libjpeg; the program only reads JPEG.
namespace jpeg_writer {

// Paints row `y` into `rgba`: width * 4 bytes of red, green, blue and alpha (alpha is not stored).
using RowPainter = std::function<void(int y, std::uint8_t* rgba)>;

// How the file stores the picture: in colour, or as one grey channel (the red of each painted pixel),
// as a black-and-white camera writes it.
enum class Channels { Colour, Grey };

// The picture of `width` x `height` that `paint` draws row by row, at `quality` (1 to 100).
std::vector<std::uint8_t> encode(int width, int height, int quality, const RowPainter& paint,
                                 Channels channels = Channels::Colour);

}  // namespace jpeg_writer
