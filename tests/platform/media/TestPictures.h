#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/media/Bitmap.h"

namespace velt::testing {

// Pictures made on the spot: the left half red, the right half blue, so a decoder that mixes up
// rows, columns or channels is caught.
platform::media::Bitmap splitPicture(int width, int height);
std::vector<std::uint8_t> jpegOf(const platform::media::Bitmap& bitmap, int quality = 95);
std::vector<std::uint8_t> pngOf(const platform::media::Bitmap& bitmap);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace velt::testing
