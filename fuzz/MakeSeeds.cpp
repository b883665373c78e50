// Writes the fuzzer's seed corpus with our own BMP writer: one file per kind the reader knows.
#include "imaging/BMPExtImage.h"
#include "platform/Streams.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ringtide;
using TBytes = std::vector<std::uint8_t>;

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

void Write(const std::string& folder, const std::string& name, const TBytes& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Write(folder, "grey-5x5.bmp", Grey(5, 5));

    TBytes topDown = Grey(6, 3);
    Put32(topDown, 22, static_cast<std::uint32_t>(-3));
    Write(folder, "grey-top-down.bmp", topDown);

    TBytes shortPalette = Grey(5, 4);
    Put32(shortPalette, 46, 200);
    Put32(shortPalette, 50, 200);
    Write(folder, "short-palette-200.bmp", shortPalette);

    TBytes wide = Grey(2080, 1);
    Put32(wide, 34, 0);
    Write(folder, "wide-2080.bmp", wide);

    TBytes compact = Grey(4, 4);
    compact.erase(compact.begin() + 54 + 64, compact.begin() + 1078);
    Put32(compact, 46, 16);
    Write(folder, "sixteen-colours.bmp", compact);

    TExtBitmap colour;
    colour.SetSize(3, 2);
    for (int i = 0; i < 9; ++i) colour.ScanLine(1)[i] = static_cast<std::uint8_t>(i * 20);
    TMemoryStream s;
    colour.SaveToStream(s);
    Write(folder, "colour-3x2.bmp", s.Bytes());
    return 0;
}
