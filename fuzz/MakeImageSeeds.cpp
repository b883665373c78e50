// Writes the image fuzzers' seed corpus with the program's own writers: small ring patterns, scaled copies and
// described ones as PNG, PGM, PPM, BMP and JPEG, and a few headers that claim far more than they hold.
#include "fuzz/SeedFolder.h"
#include "imaging/BMPExtImage.h"
#include "imaging/GreyImageFiles.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "platform/Streams.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace ringtide;
using TBytes = std::vector<std::uint8_t>;

struct TGrey {
    int Width = 0, Height = 0;
    TBytes Pixels;
    const std::uint8_t* Row(int r) const { return Pixels.data() + static_cast<std::ptrdiff_t>(r) * Width; }
};

TGrey Pattern(int w, int h, int gammaIndex) {
    TGrey g{w, h, TBytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))};
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return g.Pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr);
    return g;
}

// A bilinear resampling to w x h, pixel centres aligned, as a simple scaler would.
TGrey Scaled(const TGrey& src, int w, int h) {
    TGrey out{w, h, TBytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double sx = std::clamp((x + 0.5) * src.Width / w - 0.5, 0.0, src.Width - 1.0);
            const double sy = std::clamp((y + 0.5) * src.Height / h - 0.5, 0.0, src.Height - 1.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, src.Width - 1), y1 = std::min(y0 + 1, src.Height - 1);
            const double fx = sx - x0, fy = sy - y0;
            const double v = (src.Row(y0)[x0] * (1 - fx) + src.Row(y0)[x1] * fx) * (1 - fy) +
                             (src.Row(y1)[x0] * (1 - fx) + src.Row(y1)[x1] * fx) * fy;
            out.Pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(std::lround(v));
        }
    return out;
}

TBytes Png(const TGrey& g, const std::string& text = {}) {
    TMemoryStream s;
    WritePng(s, g.Width, g.Height, [&](int r) { return g.Row(r); }, text);
    return s.Bytes();
}

TBytes Pgm(const TGrey& g, const std::string& text = {}) {
    TMemoryStream s;
    WritePgm(s, g.Width, g.Height, [&](int r) { return g.Row(r); }, text);
    return s.Bytes();
}

// P6, each grey level as three equal samples, 8 or 16 bits.
TBytes Ppm(const TGrey& g, bool wide) {
    const std::string header = "P6\n" + std::to_string(g.Width) + " " + std::to_string(g.Height) + (wide ? "\n65535\n" : "\n255\n");
    TBytes b(header.begin(), header.end());
    for (const std::uint8_t v : g.Pixels)
        for (int c = 0; c < 3; ++c) {
            b.push_back(v);
            if (wide) b.push_back(v);  // v * 257, most significant byte first
        }
    return b;
}

TBytes Bmp(const TGrey& g) {
    TExtBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(b);
    b.SetSize(g.Width, g.Height);
    for (int r = 0; r < g.Height; ++r) std::copy(g.Row(r), g.Row(r) + g.Width, b.ScanLine(r));
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

// JPEG through libjpeg: grey or the grey as RGB, baseline or progressive.
TBytes Jpeg(const TGrey& g, bool colour, bool progressive, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(g.Width);
    info.image_height = static_cast<JDIMENSION>(g.Height);
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    TBytes row(static_cast<std::size_t>(g.Width) * (colour ? 3u : 1u));
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* grey = g.Row(static_cast<int>(info.next_scanline));
        for (int x = 0; x < g.Width; ++x)
            for (int c = 0; c < (colour ? 3 : 1); ++c) row[static_cast<std::size_t>(x * (colour ? 3 : 1) + c)] = grey[x];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    TBytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

void Put32Be(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    const ringtide::fuzz::TSeedFolder folder(argc, argv);
    if (!folder.Valid()) return 2;
    const char* gammas[] = {"0.67", "1.0", "1.5", "2.2"};
    // The pattern itself, small, in every format; some carry their description.
    for (const auto& [w, h, gamma] : {std::tuple{16, 16, 3}, std::tuple{24, 18, 1}, std::tuple{40, 40, 0}}) {
        const TGrey g = Pattern(w, h, gamma);
        const std::string name = std::to_string(w) + "x" + std::to_string(h) + "-gamma-" + gammas[gamma];
        const std::string description = DescribePattern({w, h, gammas[gamma]});
        folder.Write(name + ".png", Png(g));
        folder.Write(name + "-described.png", Png(g, description));
        folder.Write(name + ".pgm", Pgm(g, w == 16 ? description : std::string()));
        folder.Write(name + ".ppm", Ppm(g, false));
        folder.Write(name + "-16.ppm", Ppm(g, true));
        folder.Write(name + ".bmp", Bmp(g));
        folder.Write(name + ".jpg", Jpeg(g, false, false, 90));
        folder.Write(name + "-rgb-progressive.jpg", Jpeg(g, true, true, 75));
    }
    // Scaled copies of a larger pattern, as a scaler under test gives them.
    const TGrey source = Pattern(64, 64, 3);
    const std::string description = DescribePattern({64, 64, "2.2"});
    for (const auto& [w, h] : {std::pair{48, 48}, std::pair{40, 32}, std::pair{96, 96}}) {
        const TGrey g = Scaled(source, w, h);
        const std::string name = "scaled-64-to-" + std::to_string(w) + "x" + std::to_string(h);
        folder.Write(name + ".png", Png(g, description));
        folder.Write(name + ".pgm", Pgm(g, description));
        folder.Write(name + ".jpg", Jpeg(g, false, true, 95));
    }
    // Headers that claim far more than their files hold.
    TBytes claim = Png(Pattern(8, 8, 1));
    Put32Be(claim, 16, 11585);
    Put32Be(claim, 20, 11585);
    folder.Write("claims-11585.png", claim);  // its header's CRC no longer matches: so be it
    // An interlaced header, whole and checked, and one image data chunk
    // that claims 2 GB and holds four bytes of them.
    TBytes interlaced = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    interlaced.resize(interlaced.size() + 13);
    Put32Be(interlaced, 16, 11585);
    Put32Be(interlaced, 20, 11585);
    interlaced[24] = 16;  // bits a sample
    interlaced[25] = 2;   // RGB
    interlaced[28] = 1;   // Adam7
    const auto crc = static_cast<std::uint32_t>(crc32(0, interlaced.data() + 12, 17));
    interlaced.resize(37);
    Put32Be(interlaced, 29, crc);
    Put32Be(interlaced, 33, 0x7FFFFFF0);
    interlaced.insert(interlaced.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x62, 0x60});
    folder.Write("interlaced-claims-2gb.png", interlaced);
    const std::string ppm = "P6\n11585 11585\n255\n";
    folder.Write("claims-11585.ppm", TBytes(ppm.begin(), ppm.end()));
    TBytes jpeg = Jpeg(Pattern(16, 16, 1), false, true, 50);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = 0x75;  // 30000 x 30000
            jpeg[i + 6] = 0x30;
            jpeg[i + 7] = 0x75;
            jpeg[i + 8] = 0x30;
            break;
        }
    folder.Write("claims-30000.jpg", jpeg);
    return 0;
}
