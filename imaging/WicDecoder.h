// PNG and JPEG on Windows through the Windows Imaging Component, the
// system's own decoders, into the same samples the other readers give.
#pragma once

#include "imaging/ImageReader.h"

#include <cstdint>
#include <cstddef>

namespace ringtide {

// PNG: grey and grey with alpha give one channel, everything else three;
// 16-bit files keep 16 bits; alpha, transparency and gamma chunks are
// ignored, palettes expanded. JPEG: one channel or three, 8 bits, Lossy.
// Raises EInvalidGraphic with the reason when the file cannot be decoded.
// The caller has checked the size the file's header claims.
TSampleImage DecodeWithWic(const std::uint8_t* data, std::size_t size, bool jpeg);

}  // namespace ringtide
