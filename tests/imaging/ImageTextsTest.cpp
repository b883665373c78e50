// The texts images carry: written by the PNG and PGM writers, read back from PNG, PGM/PPM and JPEG, kept through ImageMagick, and hostile chunks.
#include "imaging/GreyImageFiles.h"
#include "imaging/ImageReader.h"
#include "imaging/ImageTexts.h"
#include "pattern/PatternDescription.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ringtide {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The ImageMagick test parses this text and describes it again, expecting the same string, so it
// must stay exactly in the form DescribePattern gives. It is 48 characters long, which the worked
// offsets below rely on.
const std::string Description = "Ringtide ring pattern, 64 x 48 pixels, gamma 2.2";

// A w x h ramp, value (3x + 5y) mod 256, row by row.
TBytes Ramp(int w, int h) {
    // Both factors are widened before the product, so the size is computed in size_t and not in
    // int.
    TBytes pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(3 * x + 5 * y);
    return pixels;
}

// The writer asks for rows by number, and the lambda points it into pixels, w bytes a row, without
// copying. pixels must therefore hold w * h bytes. An empty text gives a file with no text chunk.
TBytes PngOf(const TBytes& pixels, int w, int h, const std::string& text) {
    TMemoryStream stream;
    WritePng(stream, w, h, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, text);
    return stream.Bytes();
}

// The same row access as in PngOf, so both formats are fed identical pixels. An empty text leaves
// out the comment line.
TBytes PgmOf(const TBytes& pixels, int w, int h, const std::string& text) {
    TMemoryStream stream;
    WritePgm(stream, w, h, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, text);
    return stream.Bytes();
}

// Reads four bytes, most significant first, as PNG stores lengths and CRCs: 00 00 00 38 gives 56.
// The casts come before the shifts because a byte promotes to int, where a top byte of 0x80 or
// more would not fit after << 24. There is no bounds check: at + 3 must lie inside b.
std::uint32_t Be32(const TBytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Shifts of 24, 16, 8 and 0 put the top byte first, and the cast keeps the low eight bits of each:
// 0x80000000 goes out as 80 00 00 00.
void PutBe32(TBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Copies by the string's length and not up to a terminator, so the NUL separators inside chunk
// bodies survive.
TBytes BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A chunk with its length and CRC as they should be, unless told otherwise.
TBytes Chunk(const char* type, const TBytes& data, std::optional<std::uint32_t> length = {}, bool badCrc = false) {
    TBytes out;
    // A given length replaces the true one in this field alone. The data and the CRC below still
    // follow the real bytes, so a test can make the field claim more than the chunk holds.
    PutBe32(out, length.value_or(static_cast<std::uint32_t>(data.size())));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // PNG's CRC covers the type and the data but not the length field, so the type goes in first
    // and the data continues the running value.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    // Flipping the lowest bit is enough to make the stored CRC differ from the computed one.
    PutBe32(out, static_cast<std::uint32_t>(crc) ^ (badCrc ? 1u : 0u));
    return out;
}

// Gives a zlib stream, the form zTXt and compressed iTXt chunks hold. The buffer starts at the
// worst-case size; compress then sets size to the bytes really written, and the resize drops the
// unused end.
TBytes Deflated(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    TBytes out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// The PNG's signature and header (33 bytes), then the chunks given, then the rest.
TBytes WithChunksAfterHeader(const TBytes& png, const std::vector<TBytes>& chunks) {
    // 33 is the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13 of data and
    // 4 of CRC. The input must be at least that long.
    TBytes out(png.begin(), png.begin() + 33);
    for (const TBytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// libpng's own view of the file: its texts as keyword=text, and the pixels.
std::pair<std::vector<std::string>, TBytes> ReadWithLibpng(const TBytes& bytes) {
    std::vector<std::string> texts;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct TSource {
        const TBytes* Bytes;
        std::size_t At;
    } source{&bytes, 0};
    TBytes pixels;
    // libpng reports an error by jumping back here with a nonzero value, which leads to the else
    // branch. The jump buffer must be set before the first call that can fail in this way.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
            auto* s = static_cast<TSource*>(png_get_io_ptr(p));
            // At does not pass the size, so the subtraction cannot wrap. Asking for more than is
            // left becomes a libpng error instead of a read past the vector.
            if (n > s->Bytes->size() - s->At) png_error(p, "truncated");
            std::memcpy(out, s->Bytes->data() + s->At, n);
            s->At += n;
        });
        // Reads the whole file through its end chunk, so texts after the image data are found too.
        // No transformation is asked for, and the rows come back as stored.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_textp text = nullptr;
        const int count = png_get_text(png, info, &text, nullptr);
        // The keys, texts and rows belong to the libpng structures, so they are copied before
        // those are destroyed below.
        for (int i = 0; i < count; ++i) texts.push_back(std::string(text[i].key) + "=" + std::string(text[i].text, text[i].text_length));
        const png_bytepp rows = png_get_rows(png, info);
        const auto w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // Takes one byte per pixel, which fits the 8-bit grey images given here; another depth or
        // channel count would need another row length.
        for (png_uint_32 r = 0; r < h; ++r) pixels.insert(pixels.end(), rows[r], rows[r] + w);
    } else {
        // A text no test expects, so a failed read shows up as a mismatch and not as an image
        // without texts.
        texts = {"libpng failed"};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return {texts, pixels};
}

TEST(GreyImageFiles, PngCarriesTheTextInOneCommentChunkBeforeTheData) {
    const TBytes pixels = Ramp(64, 48);
    const TBytes plain = PngOf(pixels, 64, 48, "");
    const TBytes png = PngOf(pixels, 64, 48, Description);
    // Signature and IHDR are 33 bytes; the text chunk follows, then the data.
    const std::size_t length = Be32(png, 33);
    // An assertion that ends the test, because the offsets below build on this length. Here it is
    // 7 + 1 + 48 = 56.
    ASSERT_EQ(length, std::strlen("Comment") + 1 + Description.size());
    EXPECT_EQ(std::memcmp(png.data() + 37, "tEXt", 4), 0);
    EXPECT_EQ(std::string(png.begin() + 41, png.begin() + 41 + static_cast<std::ptrdiff_t>(length)),
              std::string("Comment") + '\0' + Description);
    // The CRC runs over type and data, 4 + 56 = 60 bytes from offset 37, and is stored right
    // behind them at 41 + 56 = 97. The next chunk starts at 101, with its type at 105.
    const uLong crc = crc32(0, png.data() + 37, static_cast<uInt>(4 + length));
    EXPECT_EQ(Be32(png, 41 + length), static_cast<std::uint32_t>(crc));
    EXPECT_EQ(std::memcmp(png.data() + 45 + length + 4, "IDAT", 4), 0);
    // Without a text the file is the same less that chunk: nothing else moved.
    TBytes without(png.begin(), png.begin() + 33);
    // Leaves out the whole text chunk, 12 + 56 = 68 bytes from offset 33: the length, type and CRC
    // fields as well as the data.
    without.insert(without.end(), png.begin() + 45 + static_cast<std::ptrdiff_t>(length), png.end());
    EXPECT_TRUE(without == plain);
    const std::string_view text = "tEXt";
    EXPECT_EQ(std::search(plain.begin(), plain.end(), text.begin(), text.end()), plain.end());

    // An independent reader finds the same text and pixels.
    const auto [texts, decoded] = ReadWithLibpng(png);
    EXPECT_EQ(texts, std::vector<std::string>{"Comment=" + Description});
    EXPECT_TRUE(decoded == pixels);
    const TSampleImage image = DecodeImage(png);
    // DecodeImage gives the text without its keyword, unlike the keyword=text form of
    // ReadWithLibpng.
    EXPECT_EQ(image.Texts, std::vector<std::string>{Description});
    EXPECT_TRUE(std::equal(image.Samples.begin(), image.Samples.end(), pixels.begin(), pixels.end()));
    EXPECT_TRUE(DecodeImage(plain).Texts.empty());
}

TEST(GreyImageFiles, PgmCarriesTheTextInACommentLineAfterTheMagicNumber) {
    const TBytes pixels = Ramp(7, 5);
    const TBytes pgm = PgmOf(pixels, 7, 5, Description);
    // The comment stands between the magic number and the size, and the pixels start right after
    // the newline that follows 255. Comparing whole files pins down every separator.
    TBytes expected = BytesOf("P5\n# " + Description + "\n7 5\n255\n");
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_TRUE(pgm == expected);
    TBytes plain = BytesOf("P5\n7 5\n255\n");
    plain.insert(plain.end(), pixels.begin(), pixels.end());
    EXPECT_TRUE(PgmOf(pixels, 7, 5, "") == plain);
    const TSampleImage image = DecodeImage(pgm);
    EXPECT_EQ(image.Texts, std::vector<std::string>{Description});
    EXPECT_TRUE(std::equal(image.Samples.begin(), image.Samples.end(), pixels.begin(), pixels.end()));
    EXPECT_TRUE(DecodeImage(plain).Texts.empty());
}

// A text that would end a PGM comment early or break a tEXt chunk is refused, in both formats.
TEST(GreyImageFiles, TextsThatAreNotOnePrintableLineAreRefused) {
    const TBytes pixels = Ramp(5, 5);
    // The explicit length 10 keeps the NUL and what follows it. Without it the string would end at
    // "nul", an ordinary printable text. The last entry is e acute as two UTF-8 bytes, which is
    // refused as well.
    for (const std::string& text : {std::string("two\nlines"), std::string("cr\r"), std::string("nul\0inside", 10),
                                   std::string("tab\there"), std::string("caf\xC3\xA9")}) {
        EXPECT_THROW(PngOf(pixels, 5, 5, text), Exception) << text;
        EXPECT_THROW(PgmOf(pixels, 5, 5, text), Exception) << text;
    }
}

// Each kind of PNG text chunk, keywords in any case; other keywords are not ours.
TEST(ImageReaderTexts, PngTextChunksOfEveryKind) {
    const TBytes base = PngOf(Ramp(16, 16), 16, 16, "");
    // Adds the terminator as a character. Appending the literal "\0" would add nothing, since it
    // reads as an empty C string.
    const auto nul = [](const std::string& s) { return std::string(s) + '\0'; };
    // The literal is split before the e because a hexadecimal escape takes every hex digit that
    // follows, and \x9Fe would be one escape.
    const TBytes utf8Text = BytesOf("gr\xC3\xBC\xC3\x9F" "e");
    // An iTXt body is keyword, NUL, compression flag, compression method, language tag, NUL,
    // translated keyword, NUL, then the text. Flag 1 with method 0 announces a zlib stream. The
    // length 2 is given because the literal itself contains a NUL.
    TBytes itxtCompressed = BytesOf(nul("Description") + std::string("\x01\x00", 2) + nul("de") + nul("Beschreibung"));
    const TBytes deflated = Deflated("compressed \xC3\xBC");
    itxtCompressed.insert(itxtCompressed.end(), deflated.begin(), deflated.end());
    // A zTXt body is keyword, NUL, one method byte, here 0 for deflate, then the zlib stream.
    TBytes ztxt = BytesOf(nul("comment") + std::string(1, '\0'));
    // The text inside zTXt is Latin-1: the single byte E9 must come out as the two UTF-8 bytes C3
    // A9. In iTXt the text is UTF-8 already and must come out unchanged.
    const TBytes deflatedLatin1 = Deflated("z \xE9");
    ztxt.insert(ztxt.end(), deflatedLatin1.begin(), deflatedLatin1.end());
    TBytes itxt = BytesOf(nul("COMMENT") + std::string("\x00\x00", 2) + nul("") + nul(""));
    itxt.insert(itxt.end(), utf8Text.begin(), utf8Text.end());

    // Texts lists what DecodeImage must return, in file order and in UTF-8. An empty list means
    // that the file is read but its keyword is not one that counts; "Comments" shows that the
    // whole keyword must match, not just its beginning.
    const struct {
        const char* Name;
        std::vector<TBytes> Chunks;
        std::vector<std::string> Texts;
    } cases[] = {
        {"tEXt Comment", {Chunk("tEXt", BytesOf(nul("Comment") + "one"))}, {"one"}},
        {"tEXt description", {Chunk("tEXt", BytesOf(nul("description") + "two"))}, {"two"}},
        {"tEXt Latin-1", {Chunk("tEXt", BytesOf(nul("Comment") + "caf\xE9"))}, {"caf\xC3\xA9"}},
        {"tEXt Title", {Chunk("tEXt", BytesOf(nul("Title") + "not ours"))}, {}},
        {"tEXt Comments", {Chunk("tEXt", BytesOf(nul("Comments") + "not ours"))}, {}},
        {"zTXt", {Chunk("zTXt", ztxt)}, {"z \xC3\xA9"}},
        {"iTXt", {Chunk("iTXt", itxt)}, {"gr\xC3\xBC\xC3\x9F" "e"}},
        {"iTXt compressed", {Chunk("iTXt", itxtCompressed)}, {"compressed \xC3\xBC"}},
        {"in order", {Chunk("tEXt", BytesOf(nul("Comment") + "first")), Chunk("tEXt", BytesOf(nul("Author") + "x")),
                      Chunk("tEXt", BytesOf(nul("Description") + "second"))}, {"first", "second"}},
    };
    for (const auto& c : cases) {
        const TSampleImage image = DecodeImage(WithChunksAfterHeader(base, c.Chunks));
        EXPECT_EQ(image.Texts, c.Texts) << c.Name;
        EXPECT_EQ(image.Width, 16) << c.Name;
    }
    // After the image data too, where some writers put their texts.
    TBytes late(base.begin(), base.end() - 12);
    // The last 12 bytes of the file are the IEND chunk, which has no data, so this chunk goes
    // between the image data and the end.
    const TBytes tail = Chunk("tEXt", BytesOf(nul("Comment") + "late"));
    late.insert(late.end(), tail.begin(), tail.end());
    late.insert(late.end(), base.end() - 12, base.end());
    EXPECT_EQ(DecodeImage(late).Texts, std::vector<std::string>{"late"});
}

// Hostile or damaged text chunks: the file is refused with a reason, or read
// with the chunk ignored; never a crash or an allocation the file cannot justify.
TEST(ImageReaderTexts, HostileTextChunksAreRefusedOrIgnored) {
    const TBytes base = PngOf(Ramp(16, 16), 16, 16, "");
    const auto nul = [](const std::string& s) { return std::string(s) + '\0'; };
    // 56 bytes of data and 12 around them make 68 bytes, the size that the cuts below count from.
    const TBytes good = Chunk("tEXt", BytesOf(nul("Comment") + Description));
    TBytes bomb = BytesOf(nul("Comment") + std::string(1, '\0'));
    const TBytes zeros = Deflated(std::string(1 << 20, 'x'));  // a megabyte from a kilobyte
    bomb.insert(bomb.end(), zeros.begin(), zeros.end());
    TBytes garbage = BytesOf(nul("Comment") + std::string(1, '\0') + "not a zlib stream");
    TBytes itxtShort = BytesOf(nul("Comment") + std::string("\x00\x00", 2) + "no terminators");
    // More texts than the reader keeps: the case expects exactly MaxImageTexts copies and the file
    // still read.
    std::vector<TBytes> many(20, good);
    // Failed inflations count against the file: past the allowance a good compressed text is not looked at.
    TBytes ztxtGood = BytesOf(nul("Comment") + std::string(1, '\0'));
    const TBytes deflatedGood = Deflated(Description);
    ztxtGood.insert(ztxtGood.end(), deflatedGood.begin(), deflatedGood.end());
    std::vector<TBytes> bombsFirst(100, Chunk("zTXt", bomb));
    // If this one were still inflated, the case would give two descriptions instead of one. The
    // plain tEXt chunk added after it needs no inflation and must still be read.
    bombsFirst.push_back(Chunk("zTXt", ztxtGood));
    bombsFirst.push_back(good);
    const TBytes withGood = WithChunksAfterHeader(base, {good});
    // Keeps the first size bytes; size must not exceed the input. 33 + 30 = 63 ends the file 22
    // bytes into the text chunk's data, and 33 + 68 - 2 = 99 leaves two of the four CRC bytes.
    const auto Cut = [](const TBytes& bytes, std::size_t size) { return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); };

    // An empty optional stands for a refused file. It differs from an optional holding an empty
    // list, which means the file is read and its text ignored.
    const std::optional<std::vector<std::string>> refused;
    // The two largest lengths lie above PNG's limit of 2^31 - 1. For 2^32 - 1, adding a chunk's 12
    // other bytes in 32 bits would wrap to 11, which looks like a small chunk that fits.
    const struct {
        const char* Name;
        TBytes File;
        std::optional<std::vector<std::string>> Texts;  // nothing: refused
    } cases[] = {
        {"length 2^32 - 1", WithChunksAfterHeader(base, {Chunk("tEXt", {}, 0xFFFFFFFFu)}), refused},
        {"length 2^31", WithChunksAfterHeader(base, {Chunk("tEXt", {}, 0x80000000u)}), refused},
        {"length beyond the file", WithChunksAfterHeader(base, {Chunk("tEXt", BytesOf(nul("Comment")), 1u << 20)}), refused},
        {"cut inside the text", Cut(withGood, 33 + 30), refused},
        {"cut before its CRC", Cut(withGood, 33 + good.size() - 2), refused},
        {"bad CRC", WithChunksAfterHeader(base, {Chunk("tEXt", BytesOf(nul("Comment") + "x"), {}, true)}), std::vector<std::string>{}},
        {"no keyword", WithChunksAfterHeader(base, {Chunk("tEXt", BytesOf(nul("") + "x"))}), std::vector<std::string>{}},
        {"no separator", WithChunksAfterHeader(base, {Chunk("tEXt", BytesOf("Comment"))}), std::vector<std::string>{}},
        {"empty chunk", WithChunksAfterHeader(base, {Chunk("tEXt", {})}), std::vector<std::string>{}},
        {"zTXt that is no stream", WithChunksAfterHeader(base, {Chunk("zTXt", garbage)}), std::vector<std::string>{}},
        {"zTXt of a megabyte", WithChunksAfterHeader(base, {Chunk("zTXt", bomb)}), std::vector<std::string>{}},
        {"iTXt without its fields", WithChunksAfterHeader(base, {Chunk("iTXt", itxtShort)}), std::vector<std::string>{}},
        {"twenty texts", WithChunksAfterHeader(base, many), std::vector<std::string>(MaxImageTexts, Description)},
        {"a hundred bombs", WithChunksAfterHeader(base, bombsFirst), std::vector<std::string>{Description}},
    };
    for (const auto& c : cases) {
        // The chunk walk alone, whatever the decoder makes of the file.
        const TPngChunks chunks = ScanPngChunks(c.File);
        // Called outside the try block, so the walk must cope with every file here without
        // throwing, even those DecodeImage refuses.
        EXPECT_LE(chunks.Texts.size(), MaxImageTexts) << c.Name;
        try {
            const TSampleImage image = DecodeImage(c.File);
            // Must end the test when no texts are expected, because the next line dereferences the
            // optional.
            ASSERT_TRUE(c.Texts.has_value()) << c.Name << ": read, expected refused";
            EXPECT_EQ(image.Texts, *c.Texts) << c.Name;
        } catch (const EInvalidGraphic& e) {
            // Catches only the refusal meant for bad images; an exception of another type fails
            // the test. The message must also name the format.
            EXPECT_FALSE(c.Texts.has_value()) << c.Name << ": refused: " << e.Message();
            EXPECT_NE(e.Message().find("PNG"), std::string::npos) << e.Message();
        }
    }
}

// Short and odd inputs to the walks themselves.
TEST(ImageReaderTexts, TheWalksStopAtTheEndOfShortInput) {
    const TBytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // With fewer than 8 extra bytes not even a length and a type fit. From 8 on they do, the
    // length reading 2^32 - 1 with at most 5 bytes behind it.
    for (std::size_t extra = 0; extra < 14; ++extra) {
        TBytes png = signature;
        png.resize(signature.size() + extra, 0xFF);
        EXPECT_TRUE(ScanPngChunks(png).Texts.empty()) << extra;
        EXPECT_FALSE(ScanPngChunks(png).Width.has_value()) << extra;
    }
    // A comment segment is FF FE, a big-endian length that counts its own two bytes, then the
    // text: 00 04 leaves two bytes, "ab". A length of 1 is therefore impossible, and 00 09
    // promises seven bytes where two exist. Extra FF bytes before a marker are skipped and one NUL
    // at the end is dropped. The walk ends at the start of scan, FF DA, or where a marker should
    // begin with FF and does not.
    const struct {
        const char* Name;
        TBytes Jpeg;
        std::vector<std::string> Comments;
    } cases[] = {
        {"SOI only", {0xFF, 0xD8}, {}},
        {"marker cut", {0xFF, 0xD8, 0xFF}, {}},
        {"length cut", {0xFF, 0xD8, 0xFF, 0xFE, 0x00}, {}},
        {"length below 2", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 'a'}, {}},
        {"length beyond", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, 'a', 'b'}, {}},
        {"whole", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'a', 'b'}, {"ab"}},
        {"fill bytes and a NUL end", {0xFF, 0xD8, 0xFF, 0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 0}, {"ab"}},
        {"after the scan", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xFE, 0x00, 0x04, 'a', 'b'}, {}},
        {"not a marker", {0xFF, 0xD8, 0x12, 0xFE, 0x00, 0x04, 'a', 'b'}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(JpegComments(c.Jpeg), c.Comments) << c.Name;
}

TEST(ImageReaderTexts, PnmCommentsJoinedLineByLine) {
    // All comment lines of a header become one text joined by newlines, with or without a blank or
    // tab after the #. A comment with nothing in it gives one empty text, which is not the same as
    // no text.
    const struct {
        const char* Name;
        std::string Header;
        int Channels;
        std::vector<std::string> Texts;
    } cases[] = {
        {"none", "P5\n3 2\n255\n", 1, {}},
        {"each field", "P5\n# one\n#two\n3\n#\tthree\n2 255\n", 1, {"one\ntwo\nthree"}},
        {"empty comment", "P5 #\n3 2 255\n", 1, {""}},
        {"PPM", "P6\n# Ringtide ring pattern, 6 x 4 pixels, gamma none\n3 2\n255\n", 3,
         {"Ringtide ring pattern, 6 x 4 pixels, gamma none"}},
    };
    for (const auto& c : cases) {
        TBytes bytes = BytesOf(c.Header);
        // Appends the pixels, 3 x 2 of them: 6 bytes for P5 and 18 for P6.
        bytes.resize(bytes.size() + static_cast<std::size_t>(6 * c.Channels), 9);
        const TSampleImage image = DecodeImage(bytes);
        EXPECT_EQ(image.Texts, c.Texts) << c.Name;
        EXPECT_EQ(image.Width, 3) << c.Name;
    }
}

TEST(ImageReaderTexts, JpegCommentSegments) {
    if (!CanReadJpeg()) GTEST_SKIP() << "this build reads no JPEG";
    QImage picture(24, 16, QImage::Format_Grayscale8);
    picture.fill(128);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // Qt's image writer needs the buffer open for writing; the bytes end up in jpeg.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 90));
    // Two comments right after SOI, one with a NUL at its end as C programs write it.
    const QByteArray comments = QByteArray("\xFF\xFE\x00\x08", 4) + "first " + QByteArray("\xFF\xFE\x00\x09", 4) +
                                QByteArray("second\0", 7);
    // The first two bytes are the SOI marker, which must stay in front. The segment lengths 8 and
    // 9 are the two length bytes plus 6 and 7 bytes of text.
    const QByteArray file = jpeg.left(2) + comments + jpeg.mid(2);
    const TSampleImage image = DecodeImage(TBytes(file.begin(), file.end()));
    EXPECT_EQ(image.Width, 24);
    // Separate segments stay separate texts, unlike the joined comment lines of a PGM. The blank
    // after "first" is kept and the NUL after "second" is not.
    EXPECT_EQ(image.Texts, (std::vector<std::string>{"first ", "second"}));
}

// A valid PNG beyond the pixel limit is too large, not damaged, and the message says the limit.
TEST(ImageReaderTexts, APngTooLargeToMeasureSaysSo) {
    // Each case breaks one limit. 16384 x 16384 is 268435456 pixels, twice 134217728, with sides
    // below 65535; 70000 x 5 is just 350000 pixels, but one side is too long.
    const struct {
        int Width, Height;
    } cases[] = {{16384, 16384}, {70000, 5}};
    for (const auto& c : cases) {
        TMemoryStream stream;
        // One row serves for every row number, so the large case needs 16384 bytes of pixels here
        // and not 256 MiB.
        const TBytes row(static_cast<std::size_t>(c.Width), 0);
        WritePng(stream, c.Width, c.Height, [&](int) { return row.data(); });
        try {
            DecodeImage(stream.Bytes());
            ADD_FAILURE() << c.Width << " x " << c.Height << " was read";
        } catch (const EInvalidGraphic& e) {
            const std::string size = std::to_string(c.Width) + " x " + std::to_string(c.Height);
            EXPECT_NE(e.Message().find(size), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("too large to measure"), std::string::npos) << e.Message();
            // Both limits must be named in either case, whichever one the image breaks.
            EXPECT_NE(e.Message().find("65535"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("134217728"), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("damaged"), std::string::npos) << e.Message();
        }
    }
}

// What ImageMagick makes of a scaled copy: the description goes on as its comment.
TEST(ImageReaderTexts, TheDescriptionSurvivesImageMagickScaling) {
    if (!QFile::exists(QStringLiteral("/usr/bin/convert"))) GTEST_SKIP() << "/usr/bin/convert (ImageMagick) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string in = dir.filePath(QStringLiteral("in.png")).toStdString();
    const TBytes pixels = Ramp(64, 48);
    {
        // The stream lives in its own block, so it is gone before convert opens the file.
        TSaveFileStream out(in, {.SyncToDisk = false});
        WritePng(out, 64, 48, [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * 64; }, Description);
        out.Commit();
    }
    std::vector<QString> outputs = {QStringLiteral("out.png"), QStringLiteral("out.pgm")};
    if (CanReadJpeg()) outputs.push_back(QStringLiteral("out.jpg"));
    for (const QString& name : outputs) {
        QProcess convert;
        convert.start(QStringLiteral("/usr/bin/convert"),
                      {QString::fromStdString(in), QStringLiteral("-resize"), QStringLiteral("50%"), dir.filePath(name)});
        // Waits at most 30 seconds, and ends the test if convert has not finished, before its exit
        // code is looked at.
        ASSERT_TRUE(convert.waitForFinished(30000)) << name.toStdString();
        ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
        const TSampleImage image = ReadImageFile(dir.filePath(name).toStdString());
        EXPECT_EQ(image.Width, 32) << name.toStdString();
        std::optional<TPatternDescription> found;
        // The copy may carry other texts too, so the first one that parses is taken. Each attempt
        // overwrites found, which ends up empty if none parses.
        for (const std::string& text : image.Texts)
            if ((found = ParsePatternDescription(text))) break;
        ASSERT_TRUE(found.has_value()) << name.toStdString() << ": " << image.Texts.size() << " texts";
        // The text still says 64 x 48 although the copy is 32 pixels wide: it describes the
        // pattern as first drawn, not the scaled file.
        EXPECT_EQ(DescribePattern(*found), Description) << name.toStdString();
    }
}

}  // namespace
}  // namespace ringtide
