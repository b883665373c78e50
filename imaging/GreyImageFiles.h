// Writers for 8-bit grey images besides BMP: PNG and binary PGM.
#pragma once

#include <cstdint>
#include <functional>

namespace ringtide {

class TStream;

// Row r of the image, r = 0 at the top, with at least width bytes.
using TGreyRows = std::function<const std::uint8_t*(int row)>;

// Binary PGM (P5), maxval 255: each byte is written as it is.
void WritePgm(TStream& stream, int width, int height, const TGreyRows& row);

// PNG, 8-bit greyscale, without gamma, chromaticity or colour profile chunks,
// so that a viewer shows each value as it is.
void WritePng(TStream& stream, int width, int height, const TGreyRows& row);

}  // namespace ringtide
