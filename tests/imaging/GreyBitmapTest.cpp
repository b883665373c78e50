// The grey palette and the BMP file the picture bitmap writes.
#include "imaging/BMPExtImage.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace ringtide {
namespace {

// The size is tested before the entries are indexed, so a null or short palette gives false. Entry
// 200 must be exactly {200, 200, 200, 0}: a nonzero flags byte fails as surely as a tint.
bool IsGreyRamp(HPALETTE palette) {
    if (palette == nullptr || palette->Entries().size() != 256) return false;
    for (std::size_t i = 0; i < 256; ++i)
        if (palette->Entries()[i] != TPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                   static_cast<std::uint8_t>(i), 0})
            return false;
    return true;
}

TEST(SetGreyPalette, ReplacesTheHalftonePaletteAndSurvivesResizing) {
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    ASSERT_NE(bitmap.Palette(), nullptr);
    EXPECT_FALSE(IsGreyRamp(bitmap.Palette())) << "the default 8-bit palette is a colour one";
    SetGreyPalette(bitmap);
    EXPECT_TRUE(IsGreyRamp(bitmap.Palette()));
    // Height passes through zero before it grows, so the palette has to outlast an image with no
    // rows as well as a plain resize.
    bitmap.SetHeight(0);
    bitmap.SetHeight(33);
    bitmap.SetWidth(33);
    EXPECT_TRUE(IsGreyRamp(bitmap.Palette()));
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
}

TEST(SetGreyPalette, LeavesAloneWhatItMustNotTouch) {
    // Twice: the second call changes nothing and notifies nobody.
    TExtBitmap grey;
    grey.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(grey);
    HPALETTE first = grey.Palette();
    int changes = 0;
    // Attached after the first call, so the change that call makes isn't counted.
    grey.OnChange = [&](TObject*) { ++changes; };
    SetGreyPalette(grey);
    EXPECT_EQ(grey.Palette(), first);
    EXPECT_EQ(changes, 0);

    TExtBitmap colour;  // 24 bits per pixel: no palette wanted
    SetGreyPalette(colour);
    EXPECT_EQ(colour.Palette(), nullptr);

    TExtBitmap without;
    without.SetPixelFormat(TPixelFormat::pf8bit);
    // Choosing pf8bit brings a default palette, so it is taken away by hand; SetGreyPalette must
    // not make one where there is none.
    without.SetPalette(nullptr);
    SetGreyPalette(without);
    EXPECT_EQ(without.Palette(), nullptr);
}

// Little-endian whatever the host's byte order: 36 04 00 00 (hex) gives 0x436, which is 1078.
// Nothing checks bounds here, so callers assert the buffer's size first.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}

// A file that can't be opened gives the same empty result as an empty one; callers tell them from
// a good file by asserting the size.
std::vector<std::uint8_t> ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    return {data.begin(), data.end()};
}

// A grey bitmap whose pixel (r, c) is (r * 7 + c * 3) mod 256.
void FillGrey(TExtBitmap& bitmap, int w, int h) {
    // The format has to come first, since SetGreyPalette leaves a 24-bit bitmap alone. The rows
    // are written last, once both dimensions are set.
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(bitmap);
    bitmap.SetHeight(h);
    bitmap.SetWidth(w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) bitmap.ScanLine(r)[c] = static_cast<std::uint8_t>((r * 7 + c * 3) % 256);
}

TEST(SaveToFile, EightBitGreyLayout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The stride is the width rounded up to a multiple of 4: 5 and 7 become 8, with 3 and 1
    // padding bytes, and 256 needs none. The 7 x 3 case would also show width and height swapped.
    struct Case {
        int w, h, stride;
    };
    for (const Case& c : {Case{5, 5, 8}, Case{256, 256, 256}, Case{7, 3, 8}}) {
        TExtBitmap bitmap;
        FillGrey(bitmap, c.w, c.h);
        // Each case saves over the last one's file, so the 7 x 3 image must also leave nothing of
        // the much longer 256 x 256 file behind it.
        const QString path = dir.filePath(QStringLiteral("Ringtide.bmp"));
        bitmap.SaveToFile(path.toStdString());
        const auto b = ReadAll(path);
        const std::uint32_t imageSize = static_cast<std::uint32_t>(c.stride * c.h);
        // 1078 is 14 bytes of file header, 40 of info header and 256 table entries of 4 bytes. A
        // wrong size ends the test here, before the fixed offsets below are indexed.
        ASSERT_EQ(b.size(), 1078u + imageSize) << c.w << "x" << c.h;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 2), 1078u + imageSize);
        EXPECT_EQ(U16(b, 6), 0u);
        EXPECT_EQ(U16(b, 8), 0u);
        EXPECT_EQ(U32(b, 10), 1078u);
        EXPECT_EQ(U32(b, 14), 40u);
        EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.w));
        // A positive height is what declares the rows to be stored bottom-up, as the row loop
        // below expects.
        EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.h));
        EXPECT_EQ(U16(b, 26), 1u);
        EXPECT_EQ(U16(b, 28), 8u);
        EXPECT_EQ(U32(b, 30), 0u);
        EXPECT_EQ(U32(b, 34), imageSize);
        EXPECT_EQ(U32(b, 38), 0u);
        EXPECT_EQ(U32(b, 42), 0u);
        EXPECT_EQ(U32(b, 46), 256u);
        EXPECT_EQ(U32(b, 50), 0u);
        for (std::ptrdiff_t i = 0; i < 256; ++i) {
            const std::uint8_t g = static_cast<std::uint8_t>(i);
            // The table starts at 54, right after the two headers. Its entries are stored blue,
            // green, red, reserved; with three equal channels a swapped order wouldn't show here.
            ASSERT_EQ(std::vector<std::uint8_t>(b.begin() + 54 + 4 * i, b.begin() + 58 + 4 * i),
                      (std::vector<std::uint8_t>{g, g, g, 0}))
                << "colour table entry " << i;
        }
        // Bottom row first; each row padded with zeros to the stride.
        for (int fileRow = 0; fileRow < c.h; ++fileRow) {
            // With 5 rows, file row 0 is bitmap row 4 and file row 4 is bitmap row 0.
            const int r = c.h - 1 - fileRow;
            const std::size_t at = 1078 + static_cast<std::size_t>(fileRow * c.stride);
            EXPECT_EQ(std::memcmp(&b[at], bitmap.ScanLine(r), static_cast<std::size_t>(c.w)), 0) << "row " << r;
            for (int pad = c.w; pad < c.stride; ++pad) EXPECT_EQ(b[at + static_cast<std::size_t>(pad)], 0);
        }
    }
}

TEST(SaveToFile, TwentyFourBitHasNoColourTable) {
    QTemporaryDir dir;
    TExtBitmap bitmap;  // 24 bits per pixel
    TLogPalette grey;
    grey.palPalEntry.assign(16, TPaletteEntry{1, 2, 3, 0});
    // A 24-bit bitmap is handed a palette: neither the file's size and colour count nor the bitmap
    // itself, checked last, may show it.
    bitmap.SetPalette(CreatePalette(grey));
    bitmap.SetSize(3, 2);
    bitmap.ScanLine(0)[0] = 0x11;
    const QString path = dir.filePath(QStringLiteral("colour.bmp"));
    bitmap.SaveToFile(path.toStdString());
    const auto b = ReadAll(path);
    ASSERT_EQ(b.size(), 54u + 12u * 2u);  // stride 12: 9 bytes rounded up
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U16(b, 28), 24u);
    EXPECT_EQ(U32(b, 46), 0u);
    // Rows are 12 bytes apart, so the second stored row, at 66, is bitmap row 0, whose first byte
    // was set above.
    EXPECT_EQ(b[54 + 12], 0x11) << "top row is stored last";
    EXPECT_EQ(bitmap.Palette(), nullptr);
}

TEST(SaveToFile, UncreatableFileRaisesAndWritesNothing) {
    QTemporaryDir dir;
    TExtBitmap bitmap;
    FillGrey(bitmap, 5, 5);
    // A folder of that name stands in the way.
    const QString blocked = dir.filePath(QStringLiteral("Ringtide.bmp"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/Ringtide.bmp"));
    // Two separate causes, a name already taken by a folder and a parent that doesn't exist, must
    // give the same exception and wording.
    for (const QString& path : {blocked, missing}) {
        try {
            bitmap.SaveToFile(path.toStdString());
            ADD_FAILURE() << "saved to " << path.toStdString();
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file " + path.toStdString());
        }
    }
    // QDir::Files passes over the folder made above, so the expected count is zero; Hidden brings
    // in temporary files whose names start with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "a temporary file was left behind";
}

TEST(SaveToFile, FailedWriteKeepsThePreviousFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ringtide.bmp"));
    TExtBitmap small;
    FillGrey(small, 5, 5);
    small.SaveToFile(path.toStdString());
    const auto before = ReadAll(path);
    // 1118 bytes, under the limit set below. This also proves the read worked, so the later
    // comparison can't pass on two empty results.
    ASSERT_EQ(before.size(), 1078u + 40u);

    // Files may not grow past 2000 bytes: the 256 x 256 image fails part-way,
    // as on a full disk.
    TExtBitmap large;
    // The whole file would take 66614 bytes, so a 2000-byte limit falls after the headers and
    // table, among the pixel rows.
    FillGrey(large, 256, 256);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error instead, so it must be set before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Copying the saved limits keeps the hard limit as it was, and so the soft one can be raised
    // again afterwards.
    rlimit limited = saved;
    limited.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        large.SaveToFile(path.toStdString());
    } catch (const EStreamError& e) {
        message = e.Message();
    }
    // The limit holds for the whole process, so it is lifted before anything is checked or
    // reported, and the signal handler goes back only after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // A prefix test: rfind from position 0 matches at the start or not at all, leaving the rest of
    // the message free. If nothing was thrown, message is still empty and this fails.
    EXPECT_EQ(message.rfind("Cannot write file " + path.toStdString(), 0), 0u) << message;
    EXPECT_EQ(ReadAll(path), before) << "the previous file was damaged";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left behind";
}

// ImageMagick, as a user would open the file, reads it as an 8-bit palette
// grey image with our pixels.
TEST(SaveToFile, IndependentReaderSeesTheSameGreyImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ringtide.bmp"));
    TExtBitmap bitmap;
    // A width of 37 makes a stride of 40, so a reader that misjudged the 3 padding bytes would
    // shift the rows.
    FillGrey(bitmap, 37, 21);
    bitmap.SaveToFile(path.toStdString());

    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        // A program that can't start or takes over 20 seconds fails here without ending the test;
        // the comparisons on its output then fail too.
        EXPECT_TRUE(p.waitForFinished(20000)) << program.toStdString();
        return p.readAllStandardOutput();
    };
    // BMP3: the Windows 3 layout with its 40-byte info header; PseudoClass: palette-indexed.
    EXPECT_EQ(QString::fromLatin1(run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m|%w|%h|%z|%[type]|%r"), path}))
                  .simplified()
                  .toStdString(),
              "BMP3|37|21|8|Grayscale|PseudoClass Gray");
    // Raw grey output has no header and no row padding, top row first, so row r starts at r * 37
    // and the whole is 777 bytes.
    const QByteArray grey = run(QStringLiteral("convert"), {path, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("gray:-")});
    ASSERT_EQ(grey.size(), 37 * 21);
    for (int r = 0; r < 21; ++r)
        EXPECT_EQ(std::memcmp(grey.constData() + r * 37, bitmap.ScanLine(r), 37), 0) << "row " << r;
}

}  // namespace
}  // namespace ringtide
