// The texts an image file carries beside its pixels, read from its raw bytes alike on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// At most this many texts are kept from one file, each of at most
// MaxImageTextBytes (after decompression); longer ones are ignored, so that a
// hostile file cannot make the reader allocate more than a little.
inline constexpr std::size_t MaxImageTexts = 16;
inline constexpr std::size_t MaxImageTextBytes = 64 * 1024;

// What a PNG's chunks tell before its pixels are decoded.
struct TPngChunks {
    // The header's size, when the file begins with a complete IHDR chunk.
    std::optional<std::uint32_t> Width, Height;
    // tEXt, zTXt and iTXt texts whose keyword is Comment or Description (in
    // any case), as UTF-8, in the file's order. Chunks that are damaged
    // (bad CRC, no keyword, compressed text that does not inflate) are skipped.
    std::vector<std::string> Texts;
};

// Walks the chunks after the signature: length, type, data, CRC. A length
// that runs beyond the data ends the walk, as does IEND; nothing here
// raises, the decoder says what is wrong with a damaged file.
TPngChunks ScanPngChunks(const std::vector<std::uint8_t>& bytes);

// The COM segments of a JPEG before its first scan.
std::vector<std::string> JpegComments(const std::vector<std::uint8_t>& bytes);

}  // namespace ringtide
