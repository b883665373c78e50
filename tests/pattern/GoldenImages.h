// The images whose hashes tests/pattern/golden-hashes.txt records, and the hash: the same on every platform.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ringtide {

struct TGoldenImage {
    int W, H, GammaItem;
};

// Every square from 5 to 1024 with each of the four gamma items, then large
// and oblong sizes: the largest the command line draws, screen sizes, sides
// at and around powers of two, the thinnest strips, and the squares where
// the phase's double rounding differs from the 64-bit one (whose pixels only
// the integer emulation gets right; 8113 has two such pixels, 3210, 4057
// and 5405 one). One gamma item each for those: the indices are what they
// test.
inline std::vector<TGoldenImage> GoldenImages() {
    std::vector<TGoldenImage> images;
    for (int side = 5; side <= 1024; ++side)
        for (int item = 0; item < 4; ++item) images.push_back({side, side, item});
    const TGoldenImage large[] = {
        {8192, 8192, 3}, {8191, 8191, 2}, {8192, 4321, 1}, {4321, 8192, 0}, {3840, 2160, 3}, {2160, 3840, 2},
        {1920, 1080, 1}, {1080, 1920, 0}, {4096, 4096, 3}, {4097, 4097, 2}, {2048, 2048, 1}, {2049, 2049, 0},
        {1025, 1024, 3}, {1024, 1025, 2}, {5, 8192, 1},    {8192, 5, 0},    {6, 8191, 3},    {8191, 6, 2},
    };
    images.insert(images.end(), std::begin(large), std::end(large));
    for (int side : {3210, 4057, 5405, 8113}) images.push_back({side, side, side % 4});
    return images;
}

// FNV-1a over the size and then the pixels in 64-bit little-endian words
// (the last one padded with zeros). Any change of a single word changes it,
// since each step is a bijection of the running value.
inline std::uint64_t ImageHash(int W, int H, std::span<const std::uint8_t> pixels) {
    constexpr std::uint64_t Prime = 0x100000001B3;
    std::uint64_t h = 0xCBF29CE484222325;
    h = (h ^ static_cast<std::uint64_t>(W)) * Prime;
    h = (h ^ static_cast<std::uint64_t>(H)) * Prime;
    std::size_t i = 0;
    for (; i + 8 <= pixels.size(); i += 8) {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&word, pixels.data() + i, 8);
        else
            for (int b = 7; b >= 0; --b) word = (word << 8) | pixels[i + static_cast<std::size_t>(b)];
        h = (h ^ word) * Prime;
    }
    if (i < pixels.size()) {
        std::uint64_t word = 0;
        for (std::size_t b = pixels.size(); b-- > i;) word = (word << 8) | pixels[b];
        h = (h ^ word) * Prime;
    }
    return h;
}

}  // namespace ringtide
