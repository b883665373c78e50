// Loading BMP files: the reader, its corrections for two 8-bit variants, the picture tables, damaged files.
#include "imaging/BMPExtImage.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace ringtide {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Builds BMP files in memory from bitmaps with known pixels, patches header fields or cuts bytes,
// and checks what loading makes of them. The patches use fixed offsets: 54 bytes of headers, then
// a colour table of 256 four-byte entries, then pixels from byte 1078, in rows padded to a
// multiple of four and stored bottom row first. Load turns the bytes back into a bitmap, and
// ExpectSamePixels compares it with one computed separately. The picture-table tests share one set
// of registrations, so a test that removes a class has to put it back.
void Put32(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Low byte first, as BMP fields are stored: 300 becomes 2C 01. Bits above the sixteenth are
// dropped.
void Put16(TBytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// An 8-bit grey bitmap with pixel (r, c) = (r * 31 + c * 7) mod 200.
std::unique_ptr<TExtBitmap> GreyBitmap(int w, int h) {
    auto b = std::make_unique<TExtBitmap>();
    // Set before any pixel is written, since the loop below stores one byte per pixel.
    b->SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(*b);
    b->SetSize(w, h);
    // The remainder keeps each pixel below 200, so a 200-entry palette still covers the whole
    // image. At row 4, column 4 the value is 124 + 28 = 152.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) b->ScanLine(r)[c] = static_cast<std::uint8_t>((r * 31 + c * 7) % 200);
    return b;
}

// Takes a plain reference, yet Saved(*GreyBitmap(5, 5)) works: the temporary pointer keeps its
// bitmap alive until the full expression ends. For that bitmap the result is 1078 + 5 * 8 = 1118
// bytes.
TBytes Saved(TBitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

// Has to be declared before the template: the call inside it finds this overload only by ordinary
// lookup at that point, as argument-dependent lookup does not look into an unnamed namespace.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b, const std::string& what);
// Accepts owning pointers to different bitmap classes. Both are dereferenced, so neither may be
// null.
template <class A, class B>
void ExpectSamePixels(const std::unique_ptr<A>& a, const std::unique_ptr<B>& b, const std::string& what) {
    ExpectSamePixels(*a, *b, what);
}

// Palettes are not compared; tests that care check them separately. A failed assertion leaves only
// this helper, and the calling test goes on.
void ExpectSamePixels(const TBitmap& a, const TBitmap& b, const std::string& what) {
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << what;
    // Counts pixel bytes without the row padding, whose content is not part of the image: 3 pixels
    // of 24 bits give 9 bytes, though the stored row has 12.
    const auto rowBytes = static_cast<std::size_t>(a.Width() * a.BitsPerPixel() / 8);
    for (int r = 0; r < a.Height(); ++r) ASSERT_EQ(std::memcmp(a.ScanLine(r), b.ScanLine(r), rowBytes), 0) << what << " row " << r;
}

// Reading starts at position, so a file can be loaded from the middle of a larger buffer. Errors
// from the reader pass through to the test.
std::unique_ptr<TExtBitmap> Load(const TBytes& bytes, std::int64_t position = 0) {
    TMemoryStream s(bytes);
    s.SetPosition(position);
    auto b = std::make_unique<TExtBitmap>();
    b->LoadFromStream(s);
    return b;
}

TEST(BmpRead, RoundTripsEightAndTwentyFourBitImages) {
    // The widths need 3, 1, 3 and 0 bytes of padding per row, so both padded and unpadded rows are
    // covered.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{5, 5}, {7, 3}, {1, 1}, {256, 17}}) {
        const auto grey = GreyBitmap(w, h);
        const auto back = Load(Saved(*grey));
        ExpectSamePixels(grey, back, "8-bit " + std::to_string(w) + "x" + std::to_string(h));
        ASSERT_NE(back->Palette(), nullptr);
        EXPECT_EQ(back->Palette()->Entries().size(), 256u);
        EXPECT_EQ(back->Palette()->Entries()[77], (TPaletteEntry{77, 77, 77, 0}));
    }
    TExtBitmap colour;
    // No pixel format is set here: a new bitmap has 24 bits per pixel, hence 9 bytes in a row of
    // three.
    colour.SetSize(3, 2);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 9; ++i) colour.ScanLine(r)[i] = static_cast<std::uint8_t>(r * 40 + i);
    const auto back = Load(Saved(colour));
    ExpectSamePixels(colour, *back, "24-bit");
    EXPECT_EQ(back->Palette(), nullptr);
}

TEST(BmpRead, TopDownRowsAndTrailingBytes) {
    const auto grey = GreyBitmap(6, 4);
    TBytes bytes = Saved(*grey);
    // Negative height: the same rows, stored top row first.
    TBytes topDown = bytes;
    // Stored as FFFFFFFC, the two's complement of 4.
    Put32(topDown, 22, static_cast<std::uint32_t>(-4));
    for (int fileRow = 0; fileRow < 4; ++fileRow)
        std::memcpy(&topDown[1078 + static_cast<std::size_t>(fileRow) * 8], grey->ScanLine(fileRow), 6);
    ExpectSamePixels(grey, Load(topDown), "top-down");
    // More bytes than the rows need are left where they are.
    bytes.insert(bytes.end(), 10, 0xAB);
    ExpectSamePixels(grey, Load(bytes), "trailing bytes");
}

// A 5 x 5 file with a 256-entry table whose entries from 200 on are not grey
// but (blue 1, green 2, red 3), and colours used = colours important = n.
TBytes ShortPaletteFile(std::uint32_t n, std::uint32_t important) {
    TBytes b = Saved(*GreyBitmap(5, 5));
    // Only the entries from n on are spoiled, and their fourth byte keeps its saved value. Pixels
    // stay below 200, so none of them refers to a spoiled entry.
    for (std::size_t i = n; i < 256; ++i) {
        b[54 + 4 * i] = 1;
        b[55 + 4 * i] = 2;
        b[56 + 4 * i] = 3;
    }
    // The table keeps its full length while the header claims n entries. For n = 200, a reader
    // that believes the header starts on the pixels at 54 + 800 = 854, which is 224 bytes too
    // early.
    Put32(b, 46, n);
    Put32(b, 50, important);
    return b;
}

TEST(BmpCorrections, ShortPaletteIsReadFromAFullTable) {
    for (std::uint32_t n : {200u, 224u}) {
        const auto back = Load(ShortPaletteFile(n, n));
        ExpectSamePixels(GreyBitmap(5, 5), back, "colours used " + std::to_string(n));
        ASSERT_NE(back->Palette(), nullptr);
        // The correction skips the surplus entries but does not add them to the palette, which
        // ends at the last grey one.
        ASSERT_EQ(back->Palette()->Entries().size(), n);
        EXPECT_EQ(back->Palette()->Entries()[n - 1], (TPaletteEntry{static_cast<std::uint8_t>(n - 1), static_cast<std::uint8_t>(n - 1),
                                                                   static_cast<std::uint8_t>(n - 1), 0}));
    }
}

TEST(BmpCorrections, ShortPaletteWithoutImportantColoursIsReadUnchanged) {
    // Stored compactly (200 entries, pixels right after): only the normal read gets it right.
    TBytes compact = ShortPaletteFile(200, 0);
    // Removes entries 200 to 255, 224 bytes in all, so the pixels follow at 854 and the file
    // shrinks from 1118 to 894 bytes. The size and pixel-offset fields below are brought into
    // line.
    compact.erase(compact.begin() + 54 + 800, compact.begin() + 1078);
    Put32(compact, 2, static_cast<std::uint32_t>(compact.size()));
    Put32(compact, 10, 854);
    ExpectSamePixels(GreyBitmap(5, 5), Load(compact), "compact 200-entry table");
}

TEST(BmpCorrections, StreamNotAtItsStartIsReadUnchanged) {
    const auto grey = GreyBitmap(5, 5);
    TBytes embedded(10, 0x55);
    const TBytes plain = Saved(*grey);
    embedded.insert(embedded.end(), plain.begin(), plain.end());
    // The ten filler bytes would be taken for a header if the reader went back to the start of the
    // stream.
    ExpectSamePixels(grey, Load(embedded, 10), "embedded at 10");

    // The short-palette file, embedded: no correction, so the "pixels" are
    // the table entries after the first 200, (1, 2, 3, 0) repeated.
    TBytes shortPalette(10, 0x55);
    const TBytes file = ShortPaletteFile(200, 200);
    shortPalette.insert(shortPalette.end(), file.begin(), file.end());
    const auto back = Load(shortPalette, 10);
    const std::uint8_t* bottomRow = back->ScanLine(4);  // stored first
    // Five pixels cover one whole entry and the first byte of the next, which shows that reading
    // began right after entry 199.
    EXPECT_EQ(TBytes(bottomRow, bottomRow + 5), (TBytes{1, 2, 3, 0, 1}));
}

// Changes only the image-size field; the pixel data stays complete. Rows of 2079 and 2080 pixels
// both take 2080 bytes, so the two widths differ in the header and not in the amount of data.
TBytes WideFile(int width, int height, std::uint32_t imageSize) {
    TBytes bytes = Saved(*GreyBitmap(width, height));
    Put32(bytes, 34, imageSize);
    return bytes;
}

TEST(BmpCorrections, WrongImageSizeIsMendedAt2080PixelsWide) {
    const auto expected = GreyBitmap(2080, 1000);
    ExpectSamePixels(expected, Load(WideFile(2080, 1000, 0)), "2080, size 0");
    ExpectSamePixels(expected, Load(WideFile(2080, 1000, 12345)), "2080, size 12345");
    // A size of 0 is worked out from the dimensions at this width too, so only a wrong non-zero
    // size tells the two widths apart.
    ExpectSamePixels(GreyBitmap(2079, 1000), Load(WideFile(2079, 1000, 0)), "2079, size 0");
    // 2079 wide is not mended: only the stated 12345 bytes are read (rows of
    // 2080 bytes, bottom row first), the rest is zero.
    const auto partly = GreyBitmap(2079, 1000);
    for (int fileRow = 0; fileRow < 1000; ++fileRow)
        for (int c = 0; c < 2079; ++c)
            if (fileRow * 2080 + c >= 12345) partly->ScanLine(999 - fileRow)[c] = 0;
    ExpectSamePixels(partly, Load(WideFile(2079, 1000, 12345)), "2079, size 12345");
}

TEST(PictureTables, BmpFilesAreReadByTExtBitmapAndNoClassTakesTheClipboard) {
    EXPECT_EQ(TPicture::FileFormatClass("bmp"), TExtBitmap::ClassInfo());
    EXPECT_EQ(TPicture::FileFormatClass("BMP"), TExtBitmap::ClassInfo());
    EXPECT_EQ(TPicture::FileFormatDescription("bmp"), "Windows bitmap");
    EXPECT_EQ(TPicture::FileFormatClass("dib"), nullptr) << "TBitmap's other extension went with it";
    EXPECT_EQ(TPicture::ClipboardFormatClass(CF_BITMAP), nullptr);
    EXPECT_EQ(TPicture::ClipboardFormatClass(CF_DIB), nullptr);

    QTemporaryDir dir;
    const auto grey = GreyBitmap(5, 5);
    // Serves as a probe: its pixels come out right only if the correcting reader is the one the
    // picture tables choose.
    const TBytes shortPalette = ShortPaletteFile(200, 200);
    for (const char* name : {"a.bmp", "b.BMP"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(shortPalette.data()), static_cast<qint64>(shortPalette.size()));
        f.close();
        TPicture picture;
        picture.LoadFromFile(path.toStdString());
        auto* loaded = dynamic_cast<TExtBitmap*>(picture.Graphic());
        ASSERT_NE(loaded, nullptr) << name;
        ExpectSamePixels(*grey, *loaded, name);  // corrected on the way
    }
    TPicture picture;
    try {
        // No such file was created, so the expected message also shows that the extension is
        // judged before the file is opened.
        picture.LoadFromFile(dir.filePath(QStringLiteral("c.png")).toStdString());
        ADD_FAILURE() << "loaded a .png";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.png)");
    }
    TMemoryStream stream(shortPalette);
    // The name only supplies the extension, here in mixed case; the data comes from the stream.
    picture.LoadFromStream(stream, "from-memory.Bmp");
    EXPECT_NE(dynamic_cast<TExtBitmap*>(picture.Graphic()), nullptr);
}

TEST(PictureTables, UnregisteringAClassTakesItsDescendantsToo) {
    // Static because the tables are given its address, which has to stay valid while it is
    // registered.
    static const TGraphicClassInfo derived{"TDerived", TExtBitmap::ClassInfo(),
                                           +[]() -> std::unique_ptr<TGraphic> { return std::make_unique<TExtBitmap>(); }};
    TPicture::RegisterFileFormat("drv", "Derived", &derived);
    TPicture::RegisterClipboardFormat(99, &derived);
    // Removes three entries at once: the class's own bmp, and the descendant's drv and clipboard
    // format 99.
    TPicture::UnregisterGraphicClass(TExtBitmap::ClassInfo());
    EXPECT_EQ(TPicture::FileFormatClass("drv"), nullptr);
    EXPECT_EQ(TPicture::ClipboardFormatClass(99), nullptr);
    EXPECT_EQ(TPicture::FileFormatClass("bmp"), nullptr);
    // Restores the entry for other tests in the same process. Registered in capitals and looked up
    // in small letters, it also shows that case does not matter.
    TPicture::RegisterFileFormat("BMP", "Windows bitmap", TExtBitmap::ClassInfo());
    EXPECT_EQ(TPicture::FileFormatClass("bmp"), TExtBitmap::ClassInfo());
}

TEST(BmpRead, ShortPixelDataLoadsWhatIsThereAndTheRestIsZero) {
    const auto source = GreyBitmap(6, 4);  // rows of 8 bytes, 32 in all
    const TBytes good = Saved(*source);
    struct Case {
        const char* what;
        std::function<void(TBytes&)> apply;
        std::int64_t present;  // pixel bytes read, in file order
        int width, height;
    };
    // The bytes read are the smaller of what the size field asks for and what the file holds: 32 -
    // 3 = 29, then 5, then 32 although 1000 are claimed. In the last case the size is 0, so 4000 x
    // 3000 calls for 12,000,000 bytes, of which 32 exist.
    const std::vector<Case> cases{
        {"file cut by 3 bytes", [](TBytes& b) { b.resize(b.size() - 3); }, 29, 6, 4},
        {"image-size field 5", [](TBytes& b) { Put32(b, 34, 5); }, 5, 6, 4},
        {"image-size field beyond the file", [](TBytes& b) { Put32(b, 34, 1000); }, 32, 6, 4},
        {"no pixels at all", [](TBytes& b) { b.resize(1078); }, 0, 6, 4},
        {"dimensions larger than the data", [](TBytes& b) { Put32(b, 18, 4000); Put32(b, 22, 3000); Put32(b, 34, 0); }, 32, 4000, 3000},
    };
    for (const Case& c : cases) {
        TBytes bytes = good;
        c.apply(bytes);
        const auto loaded = Load(bytes);
        ASSERT_EQ(loaded->Width(), c.width) << c.what;
        ASSERT_EQ(loaded->Height(), c.height) << c.what;
        const std::int64_t stride = loaded->BytesPerLine();
        // Mismatches are counted and reported once, as the largest case compares twelve million
        // pixels.
        int wrong = 0;
        for (int fileRow = 0; fileRow < c.height; ++fileRow)
            for (int col = 0; col < c.width; ++col) {
                // The position in the file includes the padding. With 29 bytes present, the last
                // file row starts at 24, so its columns 0 to 4 are read and column 5, at 29, has
                // to be zero.
                const std::int64_t at = fileRow * stride + col;
                const std::uint8_t expected = at < c.present ? good[static_cast<std::size_t>(1078 + at)] : 0;
                if (loaded->ScanLine(c.height - 1 - fileRow)[col] != expected) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// One way to spoil a good file: apply edits a fresh copy, and message has to occur in the
// resulting error, so a refusal for some other reason does not pass.
struct Damage {
    const char* what;
    std::function<void(TBytes&)> apply;
    const char* message;  // part of the error's text
};

TEST(BmpRead, DamagedFilesAreRefusedWithAReasonAndChangeNothing) {
    const TBytes good = Saved(*GreyBitmap(6, 4));
    // Some cases sit on an edge. 0x40000001 entries of four bytes wrap to 4 in 32 bits, so the
    // count itself has to be checked. 16384 x 16384 is exactly 2^28 pixels and passes that limit,
    // but needs three times 256 MiB at 24 bits. 2080 x 2^21 wraps to 67,108,864. The short palette
    // cut at 1000 bytes has its 200 entries, which end at 854, but not the full table up to 1078.
    const std::vector<Damage> cases{
        {"ten bytes", [](TBytes& b) { b.resize(10); }, "too short for its headers"},
        {"53 bytes", [](TBytes& b) { b.resize(53); }, "too short for its headers"},
        {"headers only", [](TBytes& b) { b.resize(54); }, "colour table is cut short"},
        {"magic", [](TBytes& b) { b[1] = 'X'; }, "does not begin with \"BM\""},
        {"core header", [](TBytes& b) { Put32(b, 14, 12); }, "info header of 12 bytes"},
        {"v5 header", [](TBytes& b) { Put32(b, 14, 124); }, "info header of 124 bytes"},
        {"planes", [](TBytes& b) { Put16(b, 26, 2); }, "2 planes"},
        {"1 bit", [](TBytes& b) { Put16(b, 28, 1); }, "1 bits per pixel"},
        {"32 bits", [](TBytes& b) { Put16(b, 28, 32); }, "32 bits per pixel"},
        {"RLE8", [](TBytes& b) { Put32(b, 30, 1); }, "compressed"},
        {"bit fields", [](TBytes& b) { Put32(b, 30, 3); }, "compressed"},
        {"width 0", [](TBytes& b) { Put32(b, 18, 0); }, "width 0"},
        {"width negative", [](TBytes& b) { Put32(b, 18, static_cast<std::uint32_t>(-6)); }, "width -6"},
        {"width huge", [](TBytes& b) { Put32(b, 18, 70000); }, "width 70000"},
        {"height 0", [](TBytes& b) { Put32(b, 22, 0); }, "height 0"},
        {"most negative height", [](TBytes& b) { Put32(b, 22, 0x80000000u); }, "height -2147483648"},
        {"height huge", [](TBytes& b) { Put32(b, 22, 70000); }, "height 70000"},
        {"too many pixels", [](TBytes& b) { Put32(b, 18, 65535); Put32(b, 22, 65535); }, "larger than 2^28"},
        {"colour count", [](TBytes& b) { Put32(b, 46, 300); }, "300 entries"},
        {"colour count wraps", [](TBytes& b) { Put32(b, 46, 0x40000001u); }, "entries is longer than 256"},
        {"table cut", [](TBytes& b) { b.resize(100); }, "colour table is cut short"},
        {"claims more than 256 MiB", [](TBytes& b) { Put16(b, 28, 24); Put32(b, 18, 16384); Put32(b, 22, 16384); }, "more than 256 MiB"},
        {"short palette, short file", [](TBytes& b) { Put32(b, 46, 200); Put32(b, 50, 200); b.resize(1000); }, "colour table is cut short"},
        {"2080 wide, wrapping product", [](TBytes& b) { Put32(b, 18, 2080); Put32(b, 22, 1u << 21); }, "height 2097152 is out of range"},
    };
    for (const Damage& d : cases) {
        TBytes bytes = good;
        d.apply(bytes);
        // The target already holds an image, so a reader that changes its size or pixels before it
        // fails is caught by the comparison below.
        const auto target = GreyBitmap(3, 3);
        const auto before = GreyBitmap(3, 3);
        TMemoryStream s(bytes);
        try {
            target->LoadFromStream(s);
            ADD_FAILURE() << d.what << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find(d.message), std::string::npos) << d.what << ": " << e.Message();
        } catch (const std::exception& e) {
            // Any other exception, such as a failed allocation, counts as a failure: damaged input
            // has to end in EInvalidGraphic.
            ADD_FAILURE() << d.what << ": unexpected " << e.what();
        }
        ExpectSamePixels(before, target, d.what);
    }
}

}  // namespace
}  // namespace ringtide
