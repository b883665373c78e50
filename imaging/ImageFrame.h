// The frame of an image file, walked before any pixel is decoded: which format it is, how far the
// format goes, and what its header claims, checked against the limits as soon as it is read.
#pragma once

#include "platform/BitmapHeaders.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// The largest image measured: a side, and the pixels in all.
inline constexpr std::int64_t MaxImageSide = 65535;
inline constexpr std::int64_t MaxImagePixels = std::int64_t{1} << 27;
// A progressive JPEG has about ten scans; decoding costs a pass over the
// whole image per scan, so a file that repeats its scans is refused.
inline constexpr int MaxJpegScans = 100;
// Corrupt-data warnings a JPEG may raise before it is called damaged.
inline constexpr int MaxJpegWarnings = 20;
// Deflate expands at most 1032 times: 258 bytes from a one-bit length code
// and a one-bit distance code. Compressed data smaller than the rows need by
// this factor cannot hold them.
inline constexpr std::uint64_t MaxDeflateRatio = 1032;

// The bytes of an image as far as they are wanted: from a file, read on
// demand, so that nothing beyond what the format can use is waited for or
// kept and the buffer grows with what arrives, never with what a header
// claims; or given whole in memory.
class TImageBytes {
public:
    TImageBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    // A pipe or device opened without blocking is waited for in poll
    // before each read (waitInPoll), which gives up with EImageReadCancelled
    // once cancel is set.
    TImageBytes(int handle, const std::string& fileName, bool waitInPoll = false, const std::atomic<bool>* cancel = nullptr)
        : FHandle(handle), FFileName(&fileName), FWaitInPoll(waitInPoll), FCancel(cancel) {}

    // Reads until the first n bytes are there or the input ends; returns
    // how many of the first n there are.
    std::size_t Fill(std::uint64_t n) {
        while (FHandle >= 0 && FRead.size() < n && !FEnded) ReadSome(n);
        return Have(n);
    }
    // Reads towards n once, taking what a pipe holds without waiting for
    // more once something is there; as Fill, how many of the first n there are.
    std::size_t FillSome(std::uint64_t n) {
        if (FHandle >= 0 && FRead.size() < n && !FEnded) ReadSome(n);
        return Have(n);
    }
    std::size_t Size() const { return FHandle >= 0 ? FRead.size() : FSize; }
    const std::uint8_t* Data() const { return FHandle >= 0 ? FRead.data() : FData; }
    std::uint8_t operator[](std::size_t i) const { return Data()[i]; }
    std::vector<std::uint8_t> Take() { return std::move(FRead); }

private:
    std::size_t Have(std::uint64_t n) const { return static_cast<std::size_t>(std::min<std::uint64_t>(n, Size())); }

    // One read towards n, of a few kilobytes at least, as a buffered file
    // reads: the system hands over what has come without waiting for all of
    // it, so the read-ahead costs no wait on a pipe.
    void ReadSome(std::uint64_t n);

    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    int FHandle = -1;
    const std::string* FFileName = nullptr;
    bool FWaitInPoll = false;
    const std::atomic<bool>* FCancel = nullptr;
    std::vector<std::uint8_t> FRead;
    bool FEnded = false;
};

enum class TImageKind { Png, Bmp, Pnm, Jpeg };

// What the format says of the file before any pixel is decoded: its kind
// and how many of its bytes it uses.
struct TFrame {
    TImageKind Kind;
    std::size_t Used;
};

// BMP: the headers, the colour table and the rows right after it, as the
// program's own bitmap reader takes them. Headers that reader refuses are
// left to it to say why.
struct TBmpLayout {
    TBitmapHeaderBytes Bytes{};
    std::int64_t Width = 0, Rows = 0;
    bool TopDown = false;
    int BitCount = 0;
    std::int64_t Colours = 0;       // the colour table's entries in use
    std::int64_t PixelStart = 0;    // where the rows begin
    std::int64_t Stride = 0;        // bytes a row, padded to four
    bool Valid = false;
};

// The BMP's layout from its headers; not Valid where the bitmap reader would refuse them.
TBmpLayout BmpLayout(TImageBytes& in);

// Binary PGM (P5) and PPM (P6): the header's fields, its comments, and
// where the samples begin.
struct TPnmHeader {
    bool Colour = false;
    const char* Format = "PGM";
    std::int64_t Width = 0, Height = 0, MaxValue = 0;
    std::size_t DataStart = 0;
    std::uint64_t DataBytes = 0;
    std::optional<std::string> Comments;
};

// A PGM or PPM header, read byte by byte up to the samples; its size is
// checked as soon as its fields are there.
TPnmHeader ParsePnmHeader(TImageBytes& in);

// The format from the first bytes, not from a name, and how much of the
// input it uses: the input is read no further than that.
TFrame FrameImage(TImageBytes& in);

}  // namespace ringtide
