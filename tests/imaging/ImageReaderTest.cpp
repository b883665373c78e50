// The image reader's bounds: a file read no further than its format ends, BMP read as the bitmap reader
// reads it, interlaced PNG alike with plain, and JPEG cut short refused.
#include "imaging/BMPExtImage.h"
#include "imaging/GreyImageFiles.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {
namespace {

using TBytes = std::vector<std::uint8_t>;

std::uint8_t Level(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 31) % 251); }

TBytes PngOf(int w, int h) {
    TBytes pixels(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y * w + x)] = Level(x, y);
    TMemoryStream s;
    WritePng(s, w, h, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; });
    return s.Bytes();
}

TBytes PgmOf(int w, int h) {
    TBytes pixels(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y * w + x)] = Level(x, y);
    TMemoryStream s;
    WritePgm(s, w, h, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, "a comment");
    return s.Bytes();
}

TBytes JpegOf(int w, int h) {
    QImage picture(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.scanLine(y)[x] = Level(x, y);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return TBytes(jpeg.begin(), jpeg.end());
}

TBytes BmpOf(TBitmap& bitmap) {
    TMemoryStream s;
    bitmap.SaveToStream(s);
    return s.Bytes();
}

TBytes GreyBmp(int w, int h) {
    TExtBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(b);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = Level(x, y);
    return BmpOf(b);
}

// The formats the reader knows, each a small image of its own.
std::vector<std::pair<std::string, TBytes>> Files() {
    std::vector<std::pair<std::string, TBytes>> files = {{"PNG", PngOf(37, 21)}, {"PGM", PgmOf(37, 21)}, {"BMP", GreyBmp(37, 21)}};
    if (CanReadJpeg()) files.emplace_back("JPEG", JpegOf(37, 21));
    return files;
}

void ExpectSameImage(const TSampleImage& a, const TSampleImage& b, const std::string& what) {
    EXPECT_EQ(a.Width, b.Width) << what;
    EXPECT_EQ(a.Height, b.Height) << what;
    EXPECT_EQ(a.Channels, b.Channels) << what;
    EXPECT_EQ(a.MaxValue, b.MaxValue) << what;
    EXPECT_TRUE(a.Samples == b.Samples) << what;
    EXPECT_EQ(a.Texts, b.Texts) << what;
}

// A writer that keeps its end of a FIFO open after the file: a reader that
// wanted more than the format holds would wait for it, so the reader must
// be done while the writer still holds the pipe.
TEST(ImageReader, AFileIsReadNoFurtherThanItsFormatEnds) {
    // The reader may be done and gone before the writer's last write.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, bytes] : Files()) {
        const std::string fifo = dir.filePath(QString::fromStdString(name)).toStdString();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::promise<void> read;
        std::atomic<bool> closed{false};
        std::thread writer([&, data = bytes] {
            const int out = open(fifo.c_str(), O_WRONLY);
            if (out < 0) return;
            const TBytes tail(4096, 0x5A);  // more bytes follow at once, and then none for a while
            if (write(out, data.data(), data.size()) == static_cast<ssize_t>(data.size())) (void)!write(out, tail.data(), tail.size());
            read.get_future().wait_for(std::chrono::seconds(20));
            closed = true;
            close(out);
        });
        TSampleImage fromPipe;
        try {
            fromPipe = ReadImageFile(fifo);
        } catch (const Exception& e) {
            ADD_FAILURE() << name << ": " << e.Message();
        }
        EXPECT_FALSE(closed) << name << ": the reader waited for the writer to finish";
        read.set_value();
        writer.join();
        ExpectSameImage(fromPipe, DecodeImage(bytes), name);
        EXPECT_EQ(fromPipe.Format, name);
        EXPECT_EQ(fromPipe.Width, 37) << name;
    }
}

// What follows the format's end changes nothing; what is cut short of it is refused.
TEST(ImageReader, BytesAfterTheEndAreIgnoredAndACutFileRefused) {
    for (const auto& [name, bytes] : Files()) {
        TBytes longer = bytes;
        longer.resize(bytes.size() + (1 << 20), 0xFF);
        ExpectSameImage(DecodeImage(longer), DecodeImage(bytes), name);
        const TBytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3));
        try {
            DecodeImage(cut);
            ADD_FAILURE() << name << ": a file cut to two thirds was read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find("truncated"), std::string::npos) << name << ": " << e.Message();
        }
    }
}

// A JPEG whose end marker is missing is whole otherwise: read as it is.
TEST(ImageReader, AJpegWithoutItsEndMarkerIsRead) {
    if (!CanReadJpeg()) GTEST_SKIP() << "this build reads no JPEG";
    const TBytes whole = JpegOf(40, 24);
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole[whole.size() - 1], 0xD9);
    const TBytes open(whole.begin(), whole.end() - 2);
    ExpectSameImage(DecodeImage(open), DecodeImage(whole), "without EOI");
}

// The analysis reads BMP straight into samples: the same values the
// program's bitmap reader gives, through its colour table; an 8-bit file
// with a grey table is one channel.
TEST(ImageReader, BmpIsReadAsTheBitmapReaderReadsIt) {
    TExtBitmap colour;
    colour.SetSize(9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 27; ++x) colour.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 9 + y * 40);
    TBytes tinted = GreyBmp(6, 4);
    tinted[54 + 4 * Level(2, 1) + 2] = 200;  // one used entry's red
    const auto put32 = [](TBytes& b, std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    TBytes partTable = GreyBmp(5, 4);  // colours used: 200 of a 256-entry table
    put32(partTable, 46, 200);
    put32(partTable, 50, 200);
    TBytes wide = GreyBmp(2080, 2);
    put32(wide, 34, 7);  // an image size that is not the rows'
    TBytes topDown = GreyBmp(7, 6);
    put32(topDown, 22, static_cast<std::uint32_t>(-6));
    const struct {
        const char* Name;
        TBytes File;
        int Channels;
    } cases[] = {
        {"grey", GreyBmp(13, 7), 1}, {"top-down", topDown, 1}, {"tinted table", tinted, 3},
        {"200 colours used", partTable, 1}, {"2080 wide, wrong image size", wide, 1}, {"24-bit", BmpOf(colour), 3},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.File);
        TExtBitmap bitmap;
        bitmap.LoadFromStream(stream);
        const TSampleImage image = DecodeImage(c.File);
        ASSERT_EQ(image.Width, bitmap.Width()) << c.Name;
        ASSERT_EQ(image.Height, bitmap.Height()) << c.Name;
        ASSERT_EQ(image.Channels, c.Channels) << c.Name;
        std::array<TPaletteEntry, 256> table{};
        if (bitmap.PixelFormat() == TPixelFormat::pf8bit) GetPaletteEntries(bitmap.Palette(), 0, 256, table.data());
        int wrong = 0;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const std::uint8_t* line = bitmap.ScanLine(y);
                const std::array<int, 3> rgb = bitmap.PixelFormat() == TPixelFormat::pf8bit
                                                   ? std::array<int, 3>{table[line[x]].peRed, table[line[x]].peGreen, table[line[x]].peBlue}
                                                   : std::array<int, 3>{line[3 * x + 2], line[3 * x + 1], line[3 * x]};
                for (int ch = 0; ch < image.Channels; ++ch) wrong += image.At(x, y, ch) != rgb[static_cast<std::size_t>(ch)];
            }
        EXPECT_EQ(wrong, 0) << c.Name;
    }
}

// Interlaced PNG, 8 and 16 bits, grey and colour: the samples a plain file of the same pixels gives.
TBytes PngThroughLibpng(int w, int h, int depth, int colourType, int interlace) {
    TBytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<TBytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
    }, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colourType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const int sampleBytes = depth / 8;
    std::vector<TBytes> rows(static_cast<std::size_t>(h), TBytes(static_cast<std::size_t>(w * channels * sampleBytes)));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * channels * sampleBytes; ++i)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Level(i, y) ^ (i % 3));
        pointers.push_back(rows[static_cast<std::size_t>(y)].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

TEST(ImageReader, InterlacedPngGivesThePlainFilesSamples) {
    for (const int depth : {8, 16})
        for (const int colourType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
            const std::string what = std::to_string(depth) + "-bit, colour type " + std::to_string(colourType);
            const TSampleImage plain = DecodeImage(PngThroughLibpng(23, 19, depth, colourType, PNG_INTERLACE_NONE));
            const TSampleImage interlaced = DecodeImage(PngThroughLibpng(23, 19, depth, colourType, PNG_INTERLACE_ADAM7));
            EXPECT_EQ(plain.MaxValue, depth == 16 ? 65535 : 255) << what;
            EXPECT_EQ(plain.Samples.size(), 23u * 19u * (colourType == PNG_COLOR_TYPE_RGB ? 3u : 1u)) << what;
            ExpectSameImage(interlaced, plain, what);
        }
}

}  // namespace
}  // namespace ringtide
