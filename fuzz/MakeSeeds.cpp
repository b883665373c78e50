// Writes the fuzzer's seed corpus with our own BMP writer: one file per kind the reader knows.
#include "fuzz/SeedFolder.h"
#include "imaging/BMPExtImage.h"
#include "platform/Streams.h"

#include <string>
#include <vector>

namespace {

using namespace ringtide;
using TBytes = std::vector<std::uint8_t>;

// Builds small BMP files in memory, mostly 8-bit grey, and alters some of their header fields to
// reach less usual forms of the format. Grey returns a complete file as bytes, Put32 overwrites
// four of them in little-endian order, and main passes each result to the seed folder.
TBytes Grey(int w, int h) {
    TExtBitmap b;
    b.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(b);
    b.SetSize(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) b.ScanLine(r)[c] = static_cast<std::uint8_t>(r * 16 + c * 3);
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

void Put32(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    const ringtide::fuzz::TSeedFolder folder(argc, argv);
    if (!folder.Valid()) return 2;
    folder.Write("grey-5x5.bmp", Grey(5, 5));

    TBytes topDown = Grey(6, 3);
    // Offset 22 holds the height; a negative one means the rows are stored top first.
    Put32(topDown, 22, static_cast<std::uint32_t>(-3));
    folder.Write("grey-top-down.bmp", topDown);

    TBytes shortPalette = Grey(5, 4);
    // Offsets 46 and 50 count the colours used and important; the palette itself keeps its 256
    // entries.
    Put32(shortPalette, 46, 200);
    Put32(shortPalette, 50, 200);
    folder.Write("short-palette-200.bmp", shortPalette);

    TBytes wide = Grey(2080, 1);
    // An image size of zero is allowed for uncompressed pixels.
    Put32(wide, 34, 0);
    folder.Write("wide-2080.bmp", wide);

    TBytes compact = Grey(4, 4);
    // Keeps 16 palette entries of 4 bytes after the 54 header bytes, dropping bytes 118 to 1077.
    compact.erase(compact.begin() + 54 + 64, compact.begin() + 1078);
    Put32(compact, 46, 16);
    folder.Write("sixteen-colours.bmp", compact);

    TExtBitmap colour;
    colour.SetSize(3, 2);
    for (int i = 0; i < 9; ++i) colour.ScanLine(1)[i] = static_cast<std::uint8_t>(i * 20);
    TMemoryStream s;
    colour.SaveToStream(s);
    folder.Write("colour-3x2.bmp", s.Bytes());
    return 0;
}
