// The same scaled pattern in every file format the analysis reads gives the same figures.
#include "imaging/BMPExtImage.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "tests/analysis/TestScalers.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ringtide {
namespace {

using namespace scalers;

// Files of every kind holding the same picture.
std::vector<std::uint8_t> PngBytes(int w, int h, int depth, int colourType, const std::function<std::uint16_t(int, int, int)>& at) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The lambda must capture nothing, because libpng takes a plain function pointer. The vector
    // travels as the io pointer instead and is fetched back on each call, and libpng's pieces are
    // appended in the order they come.
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
    }, nullptr);
    // Grey and palette images both hold one sample per pixel. In a palette image that sample is an
    // index, and in grey with alpha, channel 1 is the alpha.
    const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Entry i is the grey (i, i, i), so an index equals the grey it shows, and the row loop
        // below can write palette images just as it writes 8-bit grey.
        for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    // This writes the header and the palette, so both must be set before it, and no row may be
    // written until it is done.
    png_write_info(png, info);
    // The depth must be 8 or 16. A smaller one would give 0 bytes per sample and an empty row.
    const int bytesPerSample = depth / 8;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w * channels * bytesPerSample));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = at(x, y, c);
                const std::size_t i = static_cast<std::size_t>((x * channels + c) * bytesPerSample);
                if (bytesPerSample == 2) {
                    // PNG stores 16-bit samples most significant byte first, whatever the
                    // machine's own order.
                    row[i] = static_cast<std::uint8_t>(v >> 8);
                    row[i + 1] = static_cast<std::uint8_t>(v);
                } else {
                    row[i] = static_cast<std::uint8_t>(v);
                }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// One scaled picture is written as eight files, each is decoded and analysed alike, and the first
// result, from the 8-bit grey PNG, is the reference for the other seven. Differences therefore
// can't add up from one format to the next.
TEST(ImageFormats, TheSameImageGivesTheSameFigures) {
    const auto src = Pattern(600, 600, 3);
    const TTaps t = Bilinear(600, 420);
    const auto scaled = Scale(src, 600, 600, t, t, 2.2, false, 255);
    const int w = 420, h = 420;
    auto grey = [&](int x, int y) { return scaled[static_cast<std::size_t>(y * w + x)]; };

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    files.emplace_back("png8", PngBytes(w, h, 8, PNG_COLOR_TYPE_GRAY, [&](int x, int y, int) { return grey(x, y); }));
    // 257 is 65535 / 255, so each value keeps its share of the maximum: 255 becomes 65535, and 200
    // becomes 51400, or 0xC8C8.
    files.emplace_back("png16", PngBytes(w, h, 16, PNG_COLOR_TYPE_GRAY, [&](int x, int y, int) { return static_cast<std::uint16_t>(grey(x, y) * 257); }));
    files.emplace_back("pngRgb", PngBytes(w, h, 8, PNG_COLOR_TYPE_RGB, [&](int x, int y, int) { return grey(x, y); }));
    // The alpha is 255 throughout, fully opaque, so it gives no reason for the greys to change.
    files.emplace_back("pngGreyAlpha", PngBytes(w, h, 8, PNG_COLOR_TYPE_GRAY_ALPHA, [&](int x, int y, int c) { return c == 1 ? std::uint16_t{255} : grey(x, y); }));
    files.emplace_back("pngPalette", PngBytes(w, h, 8, PNG_COLOR_TYPE_PALETTE, [&](int x, int y, int) { return grey(x, y); }));
    {
        // The comment line in the header makes the reader skip it before the size. The single
        // newline after 255 ends the header, and the samples follow at once.
        std::string header = "P5\n# scaled\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        std::vector<std::uint8_t> pgm(header.begin(), header.end());
        for (std::uint16_t v : scaled) pgm.push_back(static_cast<std::uint8_t>(v));
        files.emplace_back("pgm", pgm);
        // A maximum above 255 means two bytes per sample. Both bytes of v * 257 equal v, so each
        // pixel is v written six times.
        header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
        std::vector<std::uint8_t> ppm(header.begin(), header.end());
        for (std::uint16_t v : scaled)
            for (int c = 0; c < 3; ++c) {
                ppm.push_back(static_cast<std::uint8_t>(v));  // v * 257, most significant byte first
                ppm.push_back(static_cast<std::uint8_t>(v));
            }
        files.emplace_back("ppm16", ppm);
    }
    {
        TExtBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf8bit);
        SetGreyPalette(bitmap);
        bitmap.SetSize(w, h);
        // Each row is asked for by its number, so nothing here relies on how the bitmap pads or
        // orders its rows in memory.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(grey(x, y));
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        files.emplace_back("bmp", stream.Bytes());
    }

    std::optional<TRingAnalysis> first;
    for (const auto& [name, bytes] : files) {
        const TSampleImage image = DecodeImage(bytes);
        ASSERT_EQ(image.Width, w) << name;
        const TRingAnalysis a = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(),
                                                 TAnalysisOptions{600, 600, "option", "2.2"});
        // This also guards the calls to front() below.
        ASSERT_EQ(a.Channels.size(), 1u) << name << ": grey stored as colour is measured as grey";
        if (!first) {
            first = a;
            continue;
        }
        const TChannelAnalysis &x = first->Channels.front(), &y = a.Channels.front();
        EXPECT_NEAR(a.ScaleX, first->ScaleX, 1e-9) << name;
        // The loop below indexes both lists by the length of the first, so unequal lengths must
        // stop the test here.
        ASSERT_EQ(x.Horizontal.size(), y.Horizontal.size()) << name;
        for (std::size_t i = 0; i < x.Horizontal.size(); ++i) EXPECT_NEAR(x.Horizontal[i].A, y.Horizontal[i].A, 1e-4) << name;
        EXPECT_NEAR(x.Alias, y.Alias, 1e-4) << name;
        EXPECT_EQ(x.Verdict, y.Verdict) << name;
    }
}

TEST(ImageFormats, DamagedAndForeignFilesAreRefusedWithAReason) {
    // The half of this file kept below still opens with a valid PNG signature, so refusing it
    // takes more than a look at the first bytes.
    const auto good = PngBytes(40, 40, 8, PNG_COLOR_TYPE_GRAY, [](int x, int, int) { return static_cast<std::uint16_t>(x); });
    // The first PGM promises 4 x 4 samples, 16 bytes, and holds 2. The second has a width of 0.
    // The BMP ends two bytes after its signature.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated png", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"pgm without samples", {'P', '5', '\n', '4', ' ', '4', '\n', '2', '5', '5', '\n', 1, 2}},
        {"pgm of no size", {'P', '5', ' ', '0', ' ', '4', ' ', '2', '5', '5', '\n'}},
        {"bmp header only", {'B', 'M', 0, 0}},
    };
    for (const auto& [name, bytes] : cases) EXPECT_THROW(DecodeImage(bytes), EInvalidGraphic) << name;
}


}  // namespace
}  // namespace ringtide
