// The full 128-bit product of two 64-bit integers: the one place that needs a 128-bit type, with a fallback without it.
#pragma once

#include <cstdint>

namespace ringtide {

struct TUint128 {
    std::uint64_t Hi = 0, Lo = 0;
    friend bool operator==(const TUint128&, const TUint128&) = default;
};

// a x b from 32-bit halves, for compilers without a 128-bit integer (MSVC).
constexpr TUint128 MultiplyPortable(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFFFFFF, aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFF, bHi = b >> 32;
    const std::uint64_t lowLow = aLo * bLo;
    const std::uint64_t highLow = aHi * bLo;
    const std::uint64_t lowHigh = aLo * bHi;
    // The middle column's sum of three 32-bit values fits in 64 bits.
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFF) + (lowHigh & 0xFFFFFFFF);
    return {aHi * bHi + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xFFFFFFFF)};
}

#if defined(__SIZEOF_INT128__)
__extension__ using TNativeUint128 = unsigned __int128;

constexpr TUint128 Multiply(std::uint64_t a, std::uint64_t b) {
    const TNativeUint128 product = static_cast<TNativeUint128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}
#else
constexpr TUint128 Multiply(std::uint64_t a, std::uint64_t b) { return MultiplyPortable(a, b); }
#endif

}  // namespace ringtide
