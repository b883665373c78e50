// The x87 extended format's rounding to a 64-bit significand, and a float's, emulated with integers: a value is M x 2^E.
#pragma once

#include "pattern/WideMultiply.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace ringtide::extended {

// A float's magnitude with its significand normalised to 24 bits (subnormals
// too), or M = 0.
struct TFloatParts {
    std::uint32_t M = 0;
    int E = 0;
};

inline TFloatParts Parts(float f) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f) & 0x7FFFFFFF;
    const int field = static_cast<int>(bits >> 23);
    std::uint32_t fraction = bits & 0x7FFFFF;
    if (field != 0) return {fraction | 0x800000, field - 150};
    if (fraction == 0) return {};
    int e = -149;
    while (fraction < 0x800000) {
        fraction <<= 1;
        --e;
    }
    return {fraction, e};
}

// A value rounded to a 64-bit significand, the top bit set, or M = 0.
struct TExtended {
    std::uint64_t M = 0;
    int E = 0;
};

// v x 2^e rounded to nearest-even with a 64-bit significand; sticky says that
// nonzero bits follow v's last one (v must then have more than 64 bits).
inline TExtended Round64(TUint128 v, int e, bool sticky) {
    const int length = v.Hi != 0 ? 128 - std::countl_zero(v.Hi) : 64 - std::countl_zero(v.Lo);
    if (length == 0) return {};
    if (length <= 64) return {v.Lo << (64 - length), e - (64 - length)};
    const int drop = length - 64;  // 1..64
    std::uint64_t kept = drop == 64 ? v.Hi : (v.Hi << (64 - drop)) | (v.Lo >> drop);
    const bool half = drop == 64 ? (v.Lo >> 63) != 0 : ((v.Lo >> (drop - 1)) & 1) != 0;
    const bool below = sticky || (drop == 64 ? (v.Lo << 1) != 0 : (v.Lo & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0);
    e += drop;
    if (half && (below || (kept & 1) != 0)) {
        ++kept;
        if (kept == 0) return {std::uint64_t{1} << 63, e + 1};
    }
    return {kept, e};
}

// Rounded once more, to a float's 24 bits, nearest-even, as storing the
// extended value in a float does.
inline float ToFloat(TExtended x) {
    if (x.M == 0) return 0.0f;
    std::uint64_t kept = x.M >> 40;
    const std::uint64_t rest = x.M & ((std::uint64_t{1} << 40) - 1);
    constexpr std::uint64_t Half = std::uint64_t{1} << 39;
    if (rest > Half || (rest == Half && (kept & 1) != 0)) ++kept;  // 2^24 at most: still exact in a float
    return std::ldexp(static_cast<float>(kept), x.E + 40);
}

inline TUint128 ShiftLeft(TUint128 v, int s) {
    if (s == 0) return v;
    if (s >= 64) return {v.Lo << (s - 64), 0};
    return {(v.Hi << s) | (v.Lo >> (64 - s)), v.Lo << s};
}

inline TUint128 Add(TUint128 a, TUint128 b) {
    const std::uint64_t lo = a.Lo + b.Lo;
    return {a.Hi + b.Hi + (lo < a.Lo ? 1 : 0), lo};
}

}  // namespace ringtide::extended
