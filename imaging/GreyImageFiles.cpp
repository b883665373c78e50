// PNG and PGM writing for grey images.
#include "imaging/GreyImageFiles.h"

#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace ringtide {

namespace {

// A PGM comment ends at the line's end and a PNG tEXt is Latin-1 without
// NUL: printable ASCII on one line fits both and reads the same everywhere.
void CheckText(const std::string& text) {
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        throw Exception("An image's text must be one line of printable ASCII");
}

}  // namespace

void WritePgm(TStream& stream, int width, int height, const TGreyRows& row, const std::string& text) {
    CheckText(text);
    const std::string comment = text.empty() ? std::string() : "# " + text + "\n";
    const std::string header = "P5\n" + comment + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    stream.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
    for (int r = 0; r < height; ++r) stream.WriteBuffer(row(r), width);
}

namespace {

void PutBe32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, and the CRC of type and data.
void WriteChunk(TStream& stream, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 8> head{};
    PutBe32(head.data(), static_cast<std::uint32_t>(size));
    std::copy(type, type + 4, head.begin() + 4);
    uLong crc = crc32(0, head.data() + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::array<std::uint8_t, 4> tail{};
    PutBe32(tail.data(), static_cast<std::uint32_t>(crc));
    stream.WriteBuffer(head.data(), 8);
    if (size > 0) stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    stream.WriteBuffer(tail.data(), 4);
}

// The image data: rows with filter type 0, deflated, in chunks of up to 256 KiB.
class TImageData {
public:
    explicit TImageData(TStream& stream) : FStream(stream), FOut(std::size_t{1} << 18) {
        // Fastest compression: the pattern's fine rings leave little for a
        // slower level to gain.
        if (deflateInit(&FZ, Z_BEST_SPEED) != Z_OK) throw EOutOfResources("Not enough memory to compress the image");
        FZ.next_out = FOut.data();
        FZ.avail_out = static_cast<uInt>(FOut.size());
    }
    ~TImageData() { deflateEnd(&FZ); }
    TImageData(const TImageData&) = delete;
    TImageData& operator=(const TImageData&) = delete;

    void Add(const std::uint8_t* data, std::size_t size) { Deflate(data, size, Z_NO_FLUSH); }
    void Finish() { Deflate(nullptr, 0, Z_FINISH); }

private:
    void Deflate(const std::uint8_t* data, std::size_t size, int flush) {
        FZ.next_in = const_cast<Bytef*>(data);
        FZ.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int result = deflate(&FZ, flush);
            if (result == Z_STREAM_ERROR) throw EWriteError("Image compression failed");
            if (FZ.avail_out == 0 || (result == Z_STREAM_END && FZ.avail_out < FOut.size())) {
                WriteChunk(FStream, "IDAT", FOut.data(), FOut.size() - FZ.avail_out);
                FZ.next_out = FOut.data();
                FZ.avail_out = static_cast<uInt>(FOut.size());
            }
            if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && FZ.avail_in == 0 && FZ.avail_out > 0)) return;
        }
    }

    TStream& FStream;
    std::vector<std::uint8_t> FOut;
    z_stream FZ{};
};

}  // namespace

void WritePng(TStream& stream, int width, int height, const TGreyRows& row, const std::string& text) {
    CheckText(text);
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    stream.WriteBuffer(Signature, sizeof Signature);
    // Width, height, 8 bits, colour type 0 (grey), deflate, adaptive filtering, no interlace.
    std::array<std::uint8_t, 13> header{};
    PutBe32(header.data(), static_cast<std::uint32_t>(width));
    PutBe32(header.data() + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;
    WriteChunk(stream, "IHDR", header.data(), header.size());
    if (!text.empty()) {
        // Keyword, a NUL, then the text itself without a terminator.
        static constexpr char Keyword[] = "Comment";
        std::vector<std::uint8_t> chunk(Keyword, Keyword + sizeof Keyword);
        chunk.insert(chunk.end(), text.begin(), text.end());
        WriteChunk(stream, "tEXt", chunk.data(), chunk.size());
    }
    TImageData data(stream);
    const std::uint8_t none = 0;
    for (int r = 0; r < height; ++r) {
        data.Add(&none, 1);
        data.Add(row(r), static_cast<std::size_t>(width));
    }
    data.Finish();
    WriteChunk(stream, "IEND", nullptr, 0);
}

}  // namespace ringtide
