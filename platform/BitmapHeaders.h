// The two headers that open a BMP file: 14-byte file header and 40-byte info header, little-endian.
#pragma once

#include <array>
#include <cstdint>

namespace ringtide {

inline constexpr std::int64_t BitmapHeadersSize = 14 + 40;
using TBitmapHeaderBytes = std::array<std::uint8_t, BitmapHeadersSize>;

// Byte offsets of the fields within the headers.
enum TBitmapField : std::size_t {
    bfType = 0, bfFileSize = 2, bfPixelOffset = 10, biSize = 14, biWidth = 18, biHeight = 22, biPlanes = 26,
    biBitCount = 28, biCompression = 30, biImageSize = 34, biXResolution = 38, biYResolution = 42,
    biColoursUsed = 46, biColoursImportant = 50,
};

inline std::uint32_t GetLe16(const TBitmapHeaderBytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
inline std::uint32_t GetLe32(const TBitmapHeaderBytes& b, std::size_t at) {
    return GetLe16(b, at) | GetLe16(b, at + 2) << 16;
}
inline void PutLe16(TBitmapHeaderBytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(TBitmapHeaderBytes& b, std::size_t at, std::uint32_t v) {
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}

// The fields the reader and its corrections look at.
struct TBitmapHeaders {
    explicit TBitmapHeaders(const TBitmapHeaderBytes& b)
        : IsBitmap(b[0] == 'B' && b[1] == 'M'), InfoSize(GetLe32(b, biSize)),
          Width(static_cast<std::int32_t>(GetLe32(b, biWidth))), Height(static_cast<std::int32_t>(GetLe32(b, biHeight))),
          Planes(GetLe16(b, biPlanes)), BitCount(GetLe16(b, biBitCount)), Compression(GetLe32(b, biCompression)),
          ImageSize(GetLe32(b, biImageSize)), ColoursUsed(GetLe32(b, biColoursUsed)),
          ColoursImportant(GetLe32(b, biColoursImportant)) {}

    bool IsBitmap;  // begins with "BM"
    std::uint32_t InfoSize;
    std::int32_t Width, Height;  // a negative height: rows stored top row first
    std::uint32_t Planes, BitCount, Compression, ImageSize, ColoursUsed, ColoursImportant;
};

}  // namespace ringtide
