// UTF-8 checked sequence by sequence, and control characters replaced, for names from outside.
#include "analysis/ReadableText.h"

#include <cstdint>

namespace ringtide {

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at text[at] (Unicode's table
// of well-formed byte sequences), its code point in code; or 0 when there is
// none, with the length of the longest start of one in stray (at least 1).
std::size_t SequenceAt(const std::string& text, std::size_t at, char32_t& code, std::size_t& stray) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(at);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    stray = 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;   // no overlong forms
        if (b0 == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    code = static_cast<char32_t>(b0 & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        const std::uint8_t b = byte(at + i);
        if (i == 1 ? b < low || b > high : (b & 0xC0) != 0x80) return 0;
        code = code << 6 | static_cast<char32_t>(b & 0x3F);
        stray = i + 1;
    }
    return length;
}

std::string Replaced(const std::string& text, bool controls) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        std::size_t stray = 1;
        const std::size_t length = SequenceAt(text, at, code, stray);
        if (length == 0) {
            // One replacement for each broken sequence, as browsers and text
            // viewers show it: the longest start of a sequence, or one byte.
            out += Replacement;
            at += stray;
            continue;
        }
        if (controls && ActsOnText(code)) out += Replacement;
        else out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace

bool ActsOnText(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string ValidUtf8(const std::string& text) { return Replaced(text, false); }

std::string ReadableText(const std::string& text) { return Replaced(text, true); }

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace ringtide
