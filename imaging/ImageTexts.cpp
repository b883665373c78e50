// PNG text chunks and JPEG comment segments, walked with every length checked against the bytes that are there.
#include "imaging/ImageTexts.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ringtide {

namespace {

std::uint32_t Be32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

bool IsDescriptionKeyword(const std::uint8_t* keyword, std::size_t size) {
    for (const char* wanted : {"comment", "description"}) {
        if (size != std::strlen(wanted)) continue;
        if (std::equal(keyword, keyword + size, wanted,
                       [](std::uint8_t a, char b) { return std::tolower(a) == static_cast<unsigned char>(b); }))
            return true;
    }
    return false;
}

// tEXt and zTXt hold Latin-1.
std::string Latin1ToUtf8(const std::uint8_t* text, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A zlib stream's whole content when it ends within MaxImageTextBytes.
std::optional<std::string> Inflate(const std::uint8_t* data, std::size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out(MaxImageTextBytes + 1, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);  // a chunk's length is below 2^31
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (result != Z_STREAM_END || produced > MaxImageTextBytes) return std::nullopt;
    out.resize(produced);
    return out;
}

// Compressed texts inflated from one file, kept or not: many small ones, each
// inflating to the limit, would cost far more time than the file's size.
constexpr std::size_t MaxInflations = 4 * MaxImageTexts;

// A compressed text's content, while the file's allowance of inflations lasts.
std::optional<std::string> InflateCounted(const std::uint8_t* data, std::size_t size, std::size_t& inflations) {
    if (inflations >= MaxInflations) return std::nullopt;
    ++inflations;
    return Inflate(data, size);
}

// The text of one tEXt, zTXt or iTXt chunk's data when its keyword is one we read.
std::optional<std::string> ChunkText(const char* type, const std::uint8_t* data, std::size_t size, std::size_t& inflations) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* nul = std::find(data, end, 0);
    // PNG keywords are 1 to 79 bytes.
    if (nul == end || nul == data || nul - data > 79 || !IsDescriptionKeyword(data, static_cast<std::size_t>(nul - data)))
        return std::nullopt;
    const std::uint8_t* rest = nul + 1;
    if (std::memcmp(type, "tEXt", 4) == 0) {
        if (static_cast<std::size_t>(end - rest) > MaxImageTextBytes) return std::nullopt;
        return Latin1ToUtf8(rest, static_cast<std::size_t>(end - rest));
    }
    if (std::memcmp(type, "zTXt", 4) == 0) {
        // The compression method (0, deflate), then the stream.
        if (rest == end || *rest != 0) return std::nullopt;
        const auto text = InflateCounted(rest + 1, static_cast<std::size_t>(end - rest - 1), inflations);
        if (!text) return std::nullopt;
        return Latin1ToUtf8(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    }
    // iTXt: compression flag and method, language tag, translated keyword, then UTF-8.
    if (end - rest < 2) return std::nullopt;
    const std::uint8_t compressed = rest[0], method = rest[1];
    rest += 2;
    for (int field = 0; field < 2; ++field) {
        rest = std::find(rest, end, 0);
        if (rest == end) return std::nullopt;
        ++rest;
    }
    if (compressed == 0) {
        if (static_cast<std::size_t>(end - rest) > MaxImageTextBytes) return std::nullopt;
        return std::string(rest, end);
    }
    if (compressed != 1 || method != 0) return std::nullopt;
    return InflateCounted(rest, static_cast<std::size_t>(end - rest), inflations);
}

}  // namespace

TPngChunks ScanPngChunks(const std::vector<std::uint8_t>& bytes) {
    TPngChunks result;
    std::size_t at = 8;  // after the signature
    bool first = true;
    std::size_t inflations = 0;
    // Each step moves on by at least the 12 bytes of a chunk's frame.
    while (at <= bytes.size() && bytes.size() - at >= 12) {
        const std::uint32_t length = Be32(bytes.data() + at);
        // Lengths above 2^31 - 1 are not PNG; one beyond the data is a truncated file.
        if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) break;
        char type[4];
        std::memcpy(type, bytes.data() + at + 4, 4);
        const std::uint8_t* data = bytes.data() + at + 8;
        if (first && std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            result.Width = Be32(data);
            result.Height = Be32(data + 4);
        }
        first = false;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        const bool isText = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
        if (isText && result.Texts.size() < MaxImageTexts) {
            const uLong crc = crc32(crc32(0, bytes.data() + at + 4, 4), data, static_cast<uInt>(length));
            if (crc == Be32(data + length))
                if (auto text = ChunkText(type, data, length, inflations)) result.Texts.push_back(std::move(*text));
        }
        at += std::size_t{12} + length;
    }
    return result;
}

std::vector<std::string> JpegComments(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> comments;
    std::size_t at = 2;  // after SOI
    while (at + 2 <= bytes.size()) {
        if (bytes[at] != 0xFF) break;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        at += 2;
        // Markers without a segment: TEM, RSTn, a second SOI.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // The first scan, or the end: comments are looked for only in the header.
        if (marker == 0xDA || marker == 0xD9) break;
        if (bytes.size() - at < 2) break;
        const std::size_t length = static_cast<std::size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2 || length > bytes.size() - at) break;
        if (marker == 0xFE && comments.size() < MaxImageTexts) {
            std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            // Some writers end the comment with a NUL, as a C string.
            while (!text.empty() && text.back() == '\0') text.pop_back();
            comments.push_back(std::move(text));
        }
        at += length;
    }
    return comments;
}

}  // namespace ringtide
