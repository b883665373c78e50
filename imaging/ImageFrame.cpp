// The frame walk of each format: how far a file goes, what its header
// claims, and what it may hold besides its pixels' data.
#include "imaging/ImageFrame.h"

#include "imaging/BMPExtImage.h"
#include "imaging/ImageReader.h"
#include "imaging/ImageTexts.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ringtide {

namespace {

// What a file may hold besides its pixels' data (headers, tables, texts,
// profiles) before it is called damaged: far more than any writer puts there.
constexpr std::uint64_t MetadataAllowance = std::uint64_t{16} << 20;
// A PGM or PPM header longer than this is no header.
constexpr std::uint64_t MaxPnmHeader = std::uint64_t{1} << 20;

}  // namespace

void CheckImageSize(std::int64_t width, std::int64_t height, const char* format) {
    if (width < 1 || height < 1) throw EInvalidGraphic(std::string("the ") + format + " image has no pixels");
    if (width > MaxImageSide || height > MaxImageSide || width * height > MaxImagePixels)
        throw EInvalidGraphic(std::string("the ") + format + " image is " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels, too large to measure: the limit is " +
                              std::to_string(MaxImageSide) + " pixels a side and " + std::to_string(MaxImagePixels) + " pixels in all");
}

// One read towards n, of a few kilobytes at least, as a buffered file
// reads: the system hands over what has come without waiting for all of
// it, so the read-ahead costs no wait on a pipe.
void TImageBytes::ReadSome(std::uint64_t n) {
    const auto want = static_cast<std::size_t>(std::clamp<std::uint64_t>(n - FRead.size(), 4096, std::uint64_t{1} << 20));
    const std::size_t old = FRead.size();
    FRead.resize(old + want);  // the vector's own geometric growth
#ifdef _WIN32
    const int got = _read(FHandle, FRead.data() + old, static_cast<unsigned>(want));
#else
    // A pipe is read once it holds data or its writer has gone (a FIFO
    // nobody opened yet reads as ended, but polls as waiting), looking at
    // the cancel flag ten times a second meanwhile.
    ssize_t got = 0;
    for (bool wait = FWaitInPoll;;) {
        while (wait) {
            pollfd readable{FHandle, POLLIN, 0};
            const int polled = poll(&readable, 1, FCancel != nullptr ? 100 : -1);
            if (FCancel != nullptr && FCancel->load()) {
                FRead.resize(old);
                throw EImageReadCancelled();
            }
            wait = polled == 0 || (polled < 0 && errno == EINTR);
        }
        got = read(FHandle, FRead.data() + old, want);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        wait = errno != EINTR;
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

TBmpLayout BmpLayout(TImageBytes& in) {
    TBmpLayout b;
    if (in.Fill(BitmapHeadersSize) < static_cast<std::size_t>(BitmapHeadersSize)) return b;
    std::copy(in.Data(), in.Data() + BitmapHeadersSize, b.Bytes.begin());
    const TBitmapHeaders h(b.Bytes);
    if (!h.IsBitmap || h.InfoSize != 40 || h.Planes != 1 || (h.BitCount != 8 && h.BitCount != 24) || h.Compression != 0) return b;
    b.Width = h.Width;
    b.Rows = std::abs(static_cast<std::int64_t>(h.Height));
    if (b.Width < 1 || b.Width > MaxImageSide || b.Rows < 1 || b.Rows > MaxImageSide) return b;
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

namespace {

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
        const bool data = std::memcmp(in.Data() + at + 4, "IDAT", 4) == 0;
        const std::uint64_t end = at + std::uint64_t{12} + length;
        if (!HaveWithin(in, end, limit, "PNG")) {
            // libpng allocates any other chunk's claimed length before it
            // reads a byte of it: one the file cannot hold is refused here.
            // Image data that ends early the decoder reads as far as it goes,
            // and only the bytes that are there count towards the rows.
            if (!data) throw EInvalidGraphic("the PNG file is truncated");
            imageData += in.Size() - std::min<std::size_t>(in.Size(), at + 8);
            used = in.Size();
            break;
        }
        if (data) imageData += length;
        at = static_cast<std::size_t>(end);
        if (last) {
            used = at;
            break;
        }
    }
    if (leastRaw > 0 && (imageData + 64) * MaxDeflateRatio < leastRaw) throw EInvalidGraphic("the PNG file is truncated");
    return {TImageKind::Png, used};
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

}  // namespace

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

}  // namespace ringtide
