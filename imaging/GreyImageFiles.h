// Writers for 8-bit grey images besides BMP: PNG and binary PGM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ringtide {

class TStream;

// Row r of the image, r = 0 at the top, with at least width bytes.
using TGreyRows = std::function<const std::uint8_t*(int row)>;

// The text an image carries (the pattern's description) is one line of
// printable ASCII; an empty text writes none, and anything else raises.

// Binary PGM (P5), maxval 255: each byte is written as it is. A text goes
// into a comment line after the magic number, "# <text>".
void WritePgm(TStream& stream, int width, int height, const TGreyRows& row, const std::string& text = {});

// PNG, 8-bit greyscale, without gamma, chromaticity or colour profile chunks,
// so that a viewer shows each value as it is. A text goes into one tEXt
// chunk with the keyword Comment before the image data: ImageMagick carries
// that keyword on as the image's comment when it scales the file into PNG,
// PGM or JPEG.
void WritePng(TStream& stream, int width, int height, const TGreyRows& row, const std::string& text = {});

}  // namespace ringtide
