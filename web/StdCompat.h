// What emscripten 3.1.6's C++ library lacks of C++20 and the program's sources use, given to every unit of the page's build.
#pragma once

#include <bit>
#include <version>

// libc++ 13 has no std::bit_cast; the compiler's builtin is what later
// libraries implement it with.
#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast needs types of one size");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
