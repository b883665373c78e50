// Writes tests/pattern/golden-hashes.txt: the hash of every golden image, computed in x87 80-bit arithmetic.
#include "tests/pattern/GoldenImages.h"
#include "tests/pattern/X87Oracle.h"

#include <cinttypes>
#include <cstdio>

// The lines go to standard output, for the caller to redirect into the hash file. Where the x87
// computation is not available the program still builds, but prints only to the error stream and
// returns 1.
int main() {
#if RINGTIDE_X87_ORACLE
    std::printf("# The ring pattern's images, computed in x87 80-bit arithmetic: width, height, gamma item, hash\n");
    std::printf("# (tests/pattern/GoldenImages.h). Written by tests/pattern/WriteGoldenHashes.cpp.\n");
    for (const ringtide::TGoldenImage& image : ringtide::GoldenImages()) {
        // The table comes from the x87 namespace and not from the program's own function of the
        // same name, so the hashes do not rest on the table arithmetic they check.
        const auto pixels = ringtide::x87::DrawImage(image.W, image.H,
                                                     ringtide::x87::MakeGammaTable(ringtide::GammaExponent(image.GammaItem)));
        std::printf("%d %d %d %016" PRIx64 "\n", image.W, image.H, image.GammaItem, ringtide::ImageHash(image.W, image.H, pixels));
    }
    return 0;
#else
    std::fprintf(stderr, "the hashes are written from the x87 80-bit computation: build this on x86\n");
    return 1;
#endif
}
