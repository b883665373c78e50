// Image reading for measurement: libpng and libjpeg (on Windows the system's
// imaging component), the program's own BMP reading, and PGM/PPM by hand.
#include "imaging/ImageReader.h"

#include "imaging/BMPExtImage.h"
#include "imaging/ImageTexts.h"
#include "platform/BitmapHeaders.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#ifndef _WIN32
#include <png.h>
#endif
#ifdef _WIN32
#include "imaging/WicDecoder.h"
#include "platform/win32/WideStrings.h"
#endif
#ifdef RINGTIDE_HAVE_JPEG
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <csetjmp>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

namespace ringtide {

namespace {

constexpr std::int64_t MaxSide = 65535;
constexpr std::int64_t MaxPixels = std::int64_t{1} << 27;

// What a file may hold besides its pixels' data (headers, tables, texts,
// profiles) before it is called damaged: far more than any writer puts there.
constexpr std::uint64_t MetadataAllowance = std::uint64_t{16} << 20;
// A PGM or PPM header longer than this is no header.
constexpr std::uint64_t MaxPnmHeader = std::uint64_t{1} << 20;
// Deflate expands at most 1032 times: 258 bytes from a one-bit length code
// and a one-bit distance code. Compressed data smaller than the rows need by
// this factor cannot hold them.
constexpr std::uint64_t MaxDeflateRatio = 1032;
// A progressive JPEG has about ten scans; decoding costs a pass over the
// whole image per scan, so a file that repeats its scans is refused.
constexpr int MaxJpegScans = 100;
// Corrupt-data warnings a JPEG may raise before it is called damaged.
constexpr int MaxJpegWarnings = 20;

}  // namespace

void CheckImageSize(std::int64_t width, std::int64_t height, const char* format) {
    if (width < 1 || height < 1) throw EInvalidGraphic(std::string("the ") + format + " image has no pixels");
    if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
        throw EInvalidGraphic(std::string("the ") + format + " image is " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels, too large to measure: the limit is " +
                              std::to_string(MaxSide) + " pixels a side and " + std::to_string(MaxPixels) + " pixels in all");
}

namespace {

// The bytes of an image as far as they are wanted: from a file, read on
// demand, so that nothing beyond what the format can use is waited for or
// kept and the buffer grows with what arrives, never with what a header
// claims; or given whole in memory.
class TImageBytes {
public:
    TImageBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    TImageBytes(int handle, const std::string& fileName) : FHandle(handle), FFileName(&fileName) {}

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
    void ReadSome(std::uint64_t n) {
        const auto want = static_cast<std::size_t>(std::clamp<std::uint64_t>(n - FRead.size(), 4096, std::uint64_t{1} << 20));
        const std::size_t old = FRead.size();
        FRead.resize(old + want);  // the vector's own geometric growth
#ifdef _WIN32
        const int got = _read(FHandle, FRead.data() + old, static_cast<unsigned>(want));
#else
        ssize_t got;
        while ((got = read(FHandle, FRead.data() + old, want)) < 0 && errno == EINTR) {
        }
#endif
        if (got < 0) {
            const int error = errno;
            FRead.resize(old);
            throw EReadError(*FFileName + ": " + std::strerror(error));
        }
        FRead.resize(old + static_cast<std::size_t>(got));
        if (got == 0) FEnded = true;
    }

    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    int FHandle = -1;
    const std::string* FFileName = nullptr;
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

std::uint32_t Be16(const TImageBytes& in, std::size_t at) { return static_cast<std::uint32_t>(in[at]) << 8 | in[at + 1]; }
std::uint32_t Be32(const TImageBytes& in, std::size_t at) { return Be16(in, at) << 16 | Be16(in, at + 2); }

// Reads up to n bytes within the format's limit: false when the input ends
// first (the decoder then says it is truncated); a file that goes on past
// the limit is refused as damaged.
bool HaveWithin(TImageBytes& in, std::uint64_t n, std::uint64_t limit, const char* format) {
    if (n > limit) {
        if (in.Fill(limit + 1) > limit)
            throw EInvalidGraphic(std::string("the ") + format + " file is damaged: it holds more data than its pixels can use");
        return false;
    }
    return in.Fill(n) >= n;
}

// PNG: the chunks up to IEND. The header's size is checked as soon as it
// is there, so that a valid but large file is called large, not damaged (a
// size no PNG can have is left to the decoder to call damaged); the file
// may hold its rows' data and a fixed allowance, and must hold image data
// enough to inflate to its rows.
TFrame FramePng(TImageBytes& in) {
    std::uint64_t limit = MetadataAllowance;
    std::uint64_t leastRaw = 0;  // the pixels' bytes, which the image data must inflate to
    std::uint64_t imageData = 0;
    std::size_t at = 8;
    std::size_t used = 0;
    for (bool first = true;; first = false) {
        if (!HaveWithin(in, at + 8, limit, "PNG")) {
            used = in.Size();
            break;
        }
        const std::uint32_t length = Be32(in, at);
        if (length > 0x7FFFFFFFu) return {TImageKind::Png, at + 8};  // the decoder says why
        const bool header = first && length == 13 && std::memcmp(in.Data() + at + 4, "IHDR", 4) == 0;
        if (header && HaveWithin(in, at + 8 + 13, limit, "PNG")) {
            const std::uint32_t width = Be32(in, at + 8), height = Be32(in, at + 12);
            const int depth = in[at + 16], colourType = in[at + 17];
            if (width >= 1 && height >= 1 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu) {
                CheckImageSize(width, height, "PNG");
                const int samples = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4;
                const int bits = depth >= 1 && depth <= 16 ? depth : 16;
                const std::uint64_t rowBytes = (std::uint64_t{width} * static_cast<std::uint64_t>(samples * bits) + 7) / 8;
                leastRaw = rowBytes * height;
                // Interlaced rows carry up to seven filter bytes where a plain row carries one.
                const std::uint64_t raw = leastRaw + std::uint64_t{height} * 8;
                limit = MetadataAllowance + raw + raw / 4;
            }
        }
        const bool last = std::memcmp(in.Data() + at + 4, "IEND", 4) == 0;
        if (std::memcmp(in.Data() + at + 4, "IDAT", 4) == 0) imageData += length;
        const std::uint64_t end = at + std::uint64_t{12} + length;
        if (!HaveWithin(in, end, limit, "PNG")) {
            // libpng allocates any other chunk's claimed length before it
            // reads a byte of it: one the file cannot hold is refused here.
            // Image data that ends early the decoder reads as far as it goes.
            if (std::memcmp(in.Data() + at + 4, "IDAT", 4) != 0) throw EInvalidGraphic("the PNG file is truncated");
            used = in.Size();
            break;
        }
        at = static_cast<std::size_t>(end);
        if (last) {
            used = at;
            break;
        }
    }
    if (leastRaw > 0 && (imageData + 64) * MaxDeflateRatio < leastRaw) throw EInvalidGraphic("the PNG file is truncated");
    return {TImageKind::Png, used};
}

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

TBmpLayout BmpLayout(TImageBytes& in) {
    TBmpLayout b;
    if (in.Fill(BitmapHeadersSize) < static_cast<std::size_t>(BitmapHeadersSize)) return b;
    std::copy(in.Data(), in.Data() + BitmapHeadersSize, b.Bytes.begin());
    const TBitmapHeaders h(b.Bytes);
    if (!h.IsBitmap || h.InfoSize != 40 || h.Planes != 1 || (h.BitCount != 8 && h.BitCount != 24) || h.Compression != 0) return b;
    b.Width = h.Width;
    b.Rows = std::abs(static_cast<std::int64_t>(h.Height));
    if (b.Width < 1 || b.Width > MaxSide || b.Rows < 1 || b.Rows > MaxSide) return b;
    b.TopDown = h.Height < 0;
    b.BitCount = static_cast<int>(h.BitCount);
    b.Colours = h.ColoursUsed == 0 && h.BitCount == 8 ? 256 : h.ColoursUsed;
    if (b.Colours > 256) return b;
    // A 256-entry table of which "colours used" (200 or 224) are in use:
    // the rows follow the whole table.
    const bool partTable = (h.ColoursUsed == 200 || h.ColoursUsed == 224) && h.ColoursImportant == h.ColoursUsed;
    b.PixelStart = BitmapHeadersSize + 4 * (partTable ? 256 : b.Colours);
    b.Stride = (b.Width * b.BitCount + 31) / 32 * 4;
    b.Valid = true;
    return b;
}

TFrame FrameBmp(TImageBytes& in) {
    const TBmpLayout b = BmpLayout(in);
    if (!b.Valid) {
        // The bitmap reader's own sentence for what it refuses.
        const std::size_t headers = in.Fill(BitmapHeadersSize);
        TMemoryStream stream(std::vector<std::uint8_t>(in.Data(), in.Data() + headers));
        TExtBitmap bitmap;
        bitmap.LoadFromStream(stream);
        throw EInvalidGraphic("the BMP header is damaged");
    }
    CheckImageSize(b.Width, b.Rows, "BMP");
    const std::uint64_t end = static_cast<std::uint64_t>(b.PixelStart + b.Stride * b.Rows);
    if (in.Fill(end) < end) throw EInvalidGraphic("the BMP file is truncated");
    return {TImageKind::Bmp, static_cast<std::size_t>(end)};
}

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

TPnmHeader ParsePnmHeader(TImageBytes& in) {
    TPnmHeader p;
    p.Colour = in[1] == '6';
    p.Format = p.Colour ? "PPM" : "PGM";
    const auto damaged = [&] { return EInvalidGraphic(std::string("the ") + p.Format + " header is damaged"); };
    // The byte at i, or -1 past the end; the header is read byte by byte so
    // that nothing after it is read before its size is known.
    const auto at = [&](std::size_t i) -> int {
        if (i >= MaxPnmHeader) throw damaged();
        return in.Fill(i + 1) > i ? in[i] : -1;
    };
    std::size_t i = 2;
    std::int64_t fields[3] = {0, 0, 0};
    std::string comments;
    bool commented = false;
    for (std::int64_t& field : fields) {
        // Whitespace and comments before each number.
        for (int c = at(i); c >= 0; c = at(i)) {
            if (c == '#') {
                const std::size_t start = ++i;
                for (c = at(i); c >= 0 && c != '\n' && c != '\r'; c = at(i)) ++i;
                // The text after "#" and its blanks; the lines joined as one text, kept while it is short.
                std::size_t from = start;
                while (from < i && (in[from] == ' ' || in[from] == '\t')) ++from;
                if (comments.size() + (i - from) < MaxImageTextBytes) {
                    if (commented) comments += '\n';
                    comments.append(in.Data() + from, in.Data() + i);
                    commented = true;
                }
            } else if (std::isspace(c) != 0) {
                ++i;
            } else {
                break;
            }
        }
        if (at(i) < 0 || std::isdigit(at(i)) == 0) throw damaged();
        for (int c = at(i); c >= 0 && std::isdigit(c) != 0; c = at(i)) {
            field = field * 10 + (c - '0');
            if (field > 1'000'000) throw damaged();
            ++i;
        }
    }
    if (at(i) < 0 || std::isspace(at(i)) == 0) throw damaged();
    p.DataStart = i + 1;  // after the single whitespace before the samples
    CheckImageSize(fields[0], fields[1], p.Format);
    p.Width = fields[0];
    p.Height = fields[1];
    p.MaxValue = fields[2];
    if (p.MaxValue < 1 || p.MaxValue > 65535)
        throw EInvalidGraphic(std::string("the ") + p.Format + " maximum value " + std::to_string(p.MaxValue) + " is not 1 to 65535");
    p.DataBytes = static_cast<std::uint64_t>(p.Width * p.Height * (p.Colour ? 3 : 1) * (p.MaxValue < 256 ? 1 : 2));
    if (commented) p.Comments = std::move(comments);
    return p;
}

TFrame FramePnm(TImageBytes& in) {
    const TPnmHeader p = ParsePnmHeader(in);
    const std::uint64_t end = p.DataStart + p.DataBytes;
    if (in.Fill(end) < end) throw EInvalidGraphic(std::string("the ") + p.Format + " file is truncated");
    return {TImageKind::Pnm, static_cast<std::size_t>(end)};
}

// JPEG: the segments up to EOI, the entropy-coded data after each scan
// walked to the next marker. The frame's size is checked as soon as its
// header is there; the file may hold a generous eight bytes a sample and a
// fixed allowance, and a bounded number of scans. Huffman coding spends at
// least one bit on each block's DC coefficient, so a file whose coded data
// is shorter than that is truncated, and is refused before a progressive
// decoder allocates its coefficients for the whole image.
TFrame FrameJpeg(TImageBytes& in) {
    std::uint64_t limit = MetadataAllowance;
    bool sized = false;
    std::uint64_t leastCodedBits = 0;
    std::uint64_t coded = 0;
    int scans = 0;
    const auto checked = [&](std::size_t used) {
        if (coded * 8 < leastCodedBits) throw EInvalidGraphic("the JPEG file is truncated");
        return TFrame{TImageKind::Jpeg, used};
    };
    // The next marker's 0xFF at or after at, passing over stuffed bytes and
    // restart markers; nothing when the input ends first.
    const auto nextMarker = [&](std::size_t at) -> std::optional<std::size_t> {
        for (;;) {
            const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), limit + 1));
            while (at + 1 < have) {
                const auto* ff = static_cast<const std::uint8_t*>(std::memchr(in.Data() + at, 0xFF, have - 1 - at));
                if (ff == nullptr) {
                    at = have - 1;
                    break;
                }
                at = static_cast<std::size_t>(ff - in.Data());
                const std::uint8_t next = in[at + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    at += 2;
                } else if (next == 0xFF) {
                    at += 1;
                } else {
                    return at;
                }
            }
            if (have > limit) throw EInvalidGraphic("the JPEG file is damaged: it holds more data than its pixels can use");
            // More of the coded data, as much as has come: a pipe is not
            // waited on for bytes that may lie beyond the end marker.
            if (in.FillSome(std::min<std::uint64_t>(std::uint64_t{have} + (std::uint64_t{1} << 16), limit + 1)) <= have)
                return std::nullopt;
        }
    };
    std::size_t at = 2;
    for (;;) {
        if (!HaveWithin(in, at + 2, limit, "JPEG")) return checked(in.Size());
        if (in[at] != 0xFF || in[at + 1] == 0xFF) {
            // Bytes between segments, or fill bytes before a marker: passed over as the decoder does.
            const std::optional<std::size_t> marker = nextMarker(at);
            if (!marker) return checked(in.Size());
            at = *marker;
        }
        const std::uint8_t marker = in[at + 1];
        at += 2;
        if (marker == 0xD9) return checked(at);
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (!HaveWithin(in, at + 2, limit, "JPEG")) return checked(in.Size());
        const std::uint32_t length = Be16(in, at);
        if (length < 2) return {TImageKind::Jpeg, at + 2};  // the decoder says why
        const std::uint64_t end = at + std::uint64_t{length};
        if (!HaveWithin(in, end, limit, "JPEG")) return checked(in.Size());
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !sized && length >= 8) {
            const std::int64_t height = Be16(in, at + 3), width = Be16(in, at + 5);
            CheckImageSize(width, height, "JPEG");
            const int components = in[at + 7];
            limit = MetadataAllowance + 8 * static_cast<std::uint64_t>(width * height * std::clamp(components, 1, 4));
            sized = true;
            // Each component's blocks, by its sampling factors against the largest.
            const bool huffman = marker <= 0xC7;
            if (huffman && length >= 8u + 3u * static_cast<std::uint32_t>(components)) {
                int maxH = 1, maxV = 1;
                for (int c = 0; c < components; ++c) {
                    const std::uint8_t factors = in[at + 9 + 3 * static_cast<std::size_t>(c)];
                    maxH = std::max(maxH, factors >> 4);
                    maxV = std::max(maxV, factors & 15);
                }
                for (int c = 0; c < components; ++c) {
                    const std::uint8_t factors = in[at + 9 + 3 * static_cast<std::size_t>(c)];
                    const std::int64_t h = std::max(factors >> 4, 1), v = std::max(factors & 15, 1);
                    const std::int64_t columns = (width * h + maxH - 1) / maxH, rows = (height * v + maxV - 1) / maxV;
                    leastCodedBits += static_cast<std::uint64_t>((columns + 7) / 8 * ((rows + 7) / 8));
                }
            }
        }
        at = static_cast<std::size_t>(end);
        if (marker == 0xDA) {
            if (++scans > MaxJpegScans)
                throw EInvalidGraphic("the JPEG file is damaged: it has more than " + std::to_string(MaxJpegScans) + " scans");
            const std::optional<std::size_t> next = nextMarker(at);
            coded += (next ? *next : in.Size()) - at;
            if (!next) return checked(in.Size());
            at = *next;
        }
    }
}

// The format from the first bytes, not from a name, and how much of the input it uses.
TFrame FrameImage(TImageBytes& in) {
    static constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::size_t head = in.Fill(8);
    if (head >= 8 && std::equal(PngSignature, PngSignature + 8, in.Data())) return FramePng(in);
    if (head >= 2 && in[0] == 'B' && in[1] == 'M') return FrameBmp(in);
    if (head >= 3 && in[0] == 'P' && (in[1] == '5' || in[1] == '6') && std::isspace(in[2]) != 0) return FramePnm(in);
    if (head >= 3 && in[0] == 0xFF && in[1] == 0xD8 && in[2] == 0xFF) {
        if (!CanReadJpeg()) throw EInvalidGraphic("JPEG images cannot be read by this build");
        return FrameJpeg(in);
    }
    if (head == 0) throw EInvalidGraphic("the file is empty");
    throw EInvalidGraphic("not an image Ringtide reads (PNG, BMP, PGM, PPM or JPEG)");
}

TSampleImage Describe(int width, int height, int channels, int maxValue, const char* format) {
    TSampleImage image;
    image.Width = width;
    image.Height = height;
    image.Channels = channels;
    image.MaxValue = maxValue;
    image.Format = format;
    return image;
}

// Room for one more row: the samples grow geometrically as rows arrive,
// never beyond the image's whole size, so that memory follows the data
// that has been decoded rather than what the header claims.
[[maybe_unused]] void GrowForRow(std::vector<std::uint16_t>& samples, std::size_t row, std::size_t total) {
    const std::size_t need = samples.size() + row;
    if (need > samples.capacity()) samples.reserve(std::min(total, std::max(need, 2 * samples.capacity())));
}

#ifndef _WIN32
// PNG through libpng, read from memory; errors come back through longjmp
// and leave as exceptions only after libpng's structures are released.
struct TPngSource {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
};

constexpr const char* PngTruncated = "the PNG file is truncated";

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (count > source->Size - source->Position) png_error(png, PngTruncated);
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

TSampleImage DecodePng(const std::uint8_t* data, std::size_t size) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr) throw EOutOfResources("Not enough memory to read the PNG image");
    png_infop info = png_create_info_struct(png);
    TPngSource source{data, size, 0};
    TSampleImage image;
    // Everything with a destructor lives outside the jump's reach.
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint16_t> wide;
    volatile bool failed = false;
    if (setjmp(png_jmpbuf(png)) != 0) {
        failed = true;
    } else {
        if (info == nullptr) png_error(png, "not enough memory");
        png_set_read_fn(png, &source, PngRead);
        png_set_user_limits(png, static_cast<png_uint_32>(MaxSide), static_cast<png_uint_32>(MaxSide));
        png_read_info(png, info);
        const auto width = static_cast<std::int64_t>(png_get_image_width(png, info));
        const auto height = static_cast<std::int64_t>(png_get_image_height(png, info));
        if (width * height > MaxPixels) png_error(png, "too many pixels");
        const int colorType = png_get_color_type(png, info);
        const int depth = png_get_bit_depth(png, info);
        // Everything becomes 8 or 16-bit grey or RGB: palettes and low bit
        // depths expanded, alpha and transparency dropped, 16-bit samples
        // in the machine's order.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
        if (depth == 16) png_set_swap(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const int outDepth = png_get_bit_depth(png, info);
        if (channels != 1 && channels != 3) png_error(png, "unexpected channel layout");
        image = Describe(static_cast<int>(width), static_cast<int>(height), channels, outDepth == 16 ? 65535 : 255, "PNG");
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
        const std::size_t total = rowSamples * static_cast<std::size_t>(height);
        if (passes > 1) {
            // Each interlace pass visits every row: the whole image at once,
            // 16-bit rows straight into the samples.
            if (outDepth == 16) {
                image.Samples.resize(total);
            } else {
                buffer.resize(rowBytes * static_cast<std::size_t>(height));
            }
            auto* base = outDepth == 16 ? reinterpret_cast<std::uint8_t*>(image.Samples.data()) : buffer.data();
            rows.resize(static_cast<std::size_t>(height));
            for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = base + r * rowBytes;
            png_read_image(png, rows.data());
            if (outDepth != 16) image.Samples.assign(buffer.begin(), buffer.end());
        } else if (outDepth == 16) {
            wide.resize(rowSamples);
            for (std::int64_t y = 0; y < height; ++y) {
                png_read_row(png, reinterpret_cast<png_bytep>(wide.data()), nullptr);
                GrowForRow(image.Samples, rowSamples, total);
                image.Samples.insert(image.Samples.end(), wide.begin(), wide.end());
            }
        } else {
            buffer.resize(rowBytes);
            for (std::int64_t y = 0; y < height; ++y) {
                png_read_row(png, buffer.data(), nullptr);
                GrowForRow(image.Samples, rowSamples, total);
                image.Samples.insert(image.Samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(rowSamples));
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (failed) {
        if (error == PngTruncated) throw EInvalidGraphic(error);
        throw EInvalidGraphic("the PNG file is damaged: " + error);
    }
    return image;
}
#endif  // _WIN32

TSampleImage DecodePnm(const std::uint8_t* data, std::size_t size) {
    TImageBytes in(data, size);
    TPnmHeader p = ParsePnmHeader(in);
    if (size - p.DataStart < p.DataBytes) throw EInvalidGraphic(std::string("the ") + p.Format + " file is truncated");
    TSampleImage image = Describe(static_cast<int>(p.Width), static_cast<int>(p.Height), p.Colour ? 3 : 1,
                                  static_cast<int>(p.MaxValue), p.Format);
    if (p.Comments) image.Texts.push_back(std::move(*p.Comments));
    const bool wide = p.MaxValue >= 256;
    const std::size_t count = static_cast<std::size_t>(p.DataBytes) / (wide ? 2 : 1);
    // The samples are all there: the frame read them before this allocates.
    image.Samples.resize(count);
    const std::uint8_t* s = data + p.DataStart;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = wide ? static_cast<std::uint16_t>(s[2 * i] << 8 | s[2 * i + 1]) : s[i];
        if (v > p.MaxValue)
            throw EInvalidGraphic(std::string("the ") + p.Format + " file holds a sample above its maximum value");
        image.Samples[i] = v;
    }
    return image;
}

// BMP as the program's bitmap reader lays it out, straight into samples:
// an 8-bit image with a grey colour table gives one channel, others three.
TSampleImage DecodeBmp(const std::uint8_t* data, std::size_t size) {
    TImageBytes in(data, size);
    const TBmpLayout b = BmpLayout(in);
    if (!b.Valid || static_cast<std::uint64_t>(b.PixelStart + b.Stride * b.Rows) > size) throw EInvalidGraphic("the BMP file is truncated");
    // Entries beyond the table are black, as in the bitmap's palette.
    std::array<std::array<std::uint8_t, 3>, 256> table{};
    for (std::int64_t i = 0; i < std::min<std::int64_t>(b.Colours, 256); ++i) {
        const std::uint8_t* e = data + BitmapHeadersSize + 4 * i;
        table[static_cast<std::size_t>(i)] = {e[2], e[1], e[0]};
    }
    bool grey = b.BitCount == 8;
    for (const auto& e : table) grey = grey && e[0] == e[1] && e[1] == e[2];
    const int channels = grey ? 1 : 3;
    TSampleImage image = Describe(static_cast<int>(b.Width), static_cast<int>(b.Rows), channels, 255, "BMP");
    const auto width = static_cast<std::size_t>(b.Width);
    image.Samples.resize(width * static_cast<std::size_t>(b.Rows) * static_cast<std::size_t>(channels));
    for (std::int64_t fileRow = 0; fileRow < b.Rows; ++fileRow) {
        // Rows are stored bottom row first unless the height is negative.
        const std::int64_t y = b.TopDown ? fileRow : b.Rows - 1 - fileRow;
        const std::uint8_t* line = data + b.PixelStart + fileRow * b.Stride;
        std::uint16_t* out = image.Samples.data() + static_cast<std::size_t>(y) * width * static_cast<std::size_t>(channels);
        for (std::size_t x = 0; x < width; ++x) {
            if (b.BitCount == 8) {
                const auto& e = table[line[x]];
                if (grey) {
                    *out++ = e[0];
                } else {
                    *out++ = e[0];
                    *out++ = e[1];
                    *out++ = e[2];
                }
            } else {
                *out++ = line[3 * x + 2];
                *out++ = line[3 * x + 1];
                *out++ = line[3 * x];
            }
        }
    }
    return image;
}

#ifdef RINGTIDE_HAVE_JPEG
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool DataEnded = false;
    int Warnings = 0;
};

TJpegError& ErrorOf(j_common_ptr info) { return *reinterpret_cast<TJpegError*>(info->err); }

void JpegExit(j_common_ptr info) {
    TJpegError& error = ErrorOf(info);
    info->err->format_message(info, error.Message);
    std::longjmp(error.Jump, 1);
}

// libjpeg goes on after corrupt data with a warning and fills in what is
// missing: a file whose coded data ends before its pixels do is refused at
// once, one that keeps raising warnings once they are many. The input's end
// alone is not: a file without its end marker is whole otherwise, and what
// the decoder then lacks says whether it was cut short.
void JpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    TJpegError& error = ErrorOf(info);
    if (info->err->msg_code == JWRN_JPEG_EOF) return;
    if (info->err->msg_code == JWRN_HIT_MARKER) {
        error.DataEnded = true;
        info->err->format_message(info, error.Message);
        std::longjmp(error.Jump, 1);
    }
    if (++error.Warnings > MaxJpegWarnings) {
        std::snprintf(error.Message, sizeof error.Message, "it has more than %d places of corrupt data", MaxJpegWarnings);
        std::longjmp(error.Jump, 1);
    }
}

// The decoder calls this as it goes through the input, scan by scan.
void JpegProgress(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxJpegScans) {
        TJpegError& error = ErrorOf(info);
        std::snprintf(error.Message, sizeof error.Message, "it has more than %d scans", MaxJpegScans);
        std::longjmp(error.Jump, 1);
    }
}

// The steps that call libjpeg, each under its error handler: false when
// libjpeg gave up, its message in error. Nothing here has a destructor, so
// the jump back leaves nothing behind.
bool JpegHeader(jpeg_decompress_struct& info, TJpegError& error, const std::uint8_t* data, std::size_t size) {
    if (setjmp(error.Jump) != 0) return false;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    return true;
}

bool JpegStart(jpeg_decompress_struct& info, TJpegError& error) {
    if (setjmp(error.Jump) != 0) return false;
    if (info.num_components != 1) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    return true;
}

bool JpegRead(jpeg_decompress_struct& info, TJpegError& error, std::uint8_t* row, std::vector<std::uint16_t>& samples) {
    if (setjmp(error.Jump) != 0) return false;
    const std::size_t rowSamples = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
    const std::size_t total = rowSamples * info.output_height;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        GrowForRow(samples, rowSamples, total);
        samples.insert(samples.end(), row, row + rowSamples);
    }
    jpeg_finish_decompress(&info);
    return true;
}

TSampleImage DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegExit;
    error.Manager.emit_message = JpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    jpeg_create_decompress(&info);
    info.progress = &progress;
    const auto fail = [&] {
        jpeg_destroy_decompress(&info);
        // Coded data that ends with the file is a file cut short; before a
        // marker, it is damaged.
        const bool endMarker = size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
        if (error.DataEnded && !endMarker) throw EInvalidGraphic("the JPEG file is truncated");
        throw EInvalidGraphic(std::string("the JPEG file is damaged: ") + error.Message);
    };
    if (!JpegHeader(info, error, data, size)) fail();
    try {
        // Before the decoder allocates for the whole image.
        CheckImageSize(info.image_width, info.image_height, "JPEG");
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    if (!JpegStart(info, error)) fail();
    TSampleImage image;
    std::vector<std::uint8_t> row;
    try {
        if (info.output_components != 1 && info.output_components != 3) throw EInvalidGraphic("the JPEG image has neither grey nor RGB pixels");
        image = Describe(static_cast<int>(info.output_width), static_cast<int>(info.output_height), info.output_components == 1 ? 1 : 3, 255,
                         "JPEG");
        row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    image.Lossy = true;
    if (!JpegRead(info, error, row.data(), image.Samples)) fail();
    jpeg_destroy_decompress(&info);
    return image;
}
#endif

TSampleImage DecodeFramed(const std::vector<std::uint8_t>& bytes, const TFrame& frame) {
    const std::uint8_t* data = bytes.data();
    switch (frame.Kind) {
    case TImageKind::Png: {
        TPngChunks chunks = ScanPngChunks(bytes);
#ifdef _WIN32
        TSampleImage image = DecodeWithWic(data, frame.Used, false);
#else
        TSampleImage image = DecodePng(data, frame.Used);
#endif
        image.Texts = std::move(chunks.Texts);
        return image;
    }
    case TImageKind::Bmp:
        return DecodeBmp(data, frame.Used);
    case TImageKind::Pnm:
        return DecodePnm(data, frame.Used);
    case TImageKind::Jpeg: {
#ifdef RINGTIDE_HAVE_JPEG
        TSampleImage image = DecodeJpeg(data, frame.Used);
#elif defined(_WIN32)
        TSampleImage image = DecodeWithWic(data, frame.Used, true);
#else
        TSampleImage image;
        throw EInvalidGraphic("JPEG images cannot be read by this build");
#endif
        image.Texts = JpegComments(bytes);
        return image;
    }
    }
    throw EInvalidGraphic("not an image Ringtide reads (PNG, BMP, PGM, PPM or JPEG)");
}

}  // namespace

bool CanReadJpeg() {
#if defined(RINGTIDE_HAVE_JPEG) || defined(_WIN32)
    return true;
#else
    return false;
#endif
}

TSampleImage DecodeImage(const std::vector<std::uint8_t>& bytes) {
    TImageBytes in(bytes.data(), bytes.size());
    const TFrame frame = FrameImage(in);
    return DecodeFramed(bytes, frame);
}

TSampleImage ReadImageFile(const std::string& fileName) {
#ifdef _WIN32
    const int handle = _wopen(Utf16(fileName).c_str(), _O_RDONLY | _O_BINARY);
#else
    const int handle = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (handle < 0) throw EFOpenError(fileName + ": " + std::strerror(errno));
    struct TCloser {
        int Handle;
        ~TCloser() {
#ifdef _WIN32
            _close(Handle);
#else
            close(Handle);
#endif
        }
    } closer{handle};
    try {
        // Only as much of the file as its format uses is read: a device, a
        // pipe or a huge file is read no further than its header allows.
        TImageBytes in(handle, fileName);
        const TFrame frame = FrameImage(in);
        return DecodeFramed(in.Take(), frame);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(fileName + ": " + e.Message());
    }
}

}  // namespace ringtide
