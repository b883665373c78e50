// Names from outside made valid UTF-8 and readable: each broken sequence one replacement, controls replaced only for people.
#include "analysis/ReadableText.h"

#include <gtest/gtest.h>

#include <string>

namespace ringtide {
namespace {

// Runs one table of byte strings through ValidUtf8 and ReadableText, so each row shows where the
// two results part: broken bytes change both, valid control characters only the second.
TEST(ReadableText, BrokenSequencesAndControlsAreReplaced) {
    // A cut-short but possible prefix such as E2 82 costs one replacement; E0 80 can begin no
    // character, so its bytes count singly.
    const std::string r = "\uFFFD";
    const struct {
        const char* Name;
        // Strings rather than pointers, because the zero-byte row holds three bytes and would
        // otherwise end after "a".
        std::string Text, Valid, Readable;
    } cases[] = {
        {"plain and multibyte text stays", "ring-\u00e9\u20ac\U0001D11E.png", "ring-\u00e9\u20ac\U0001D11E.png", "ring-\u00e9\u20ac\U0001D11E.png"},
        {"stray continuation bytes, one each", "a\x80\xBF" "b", "a" + r + r + "b", "a" + r + r + "b"},
        {"a sequence cut short, once", "a\xE2\x82" "b\xF0\x9F\x98", "a" + r + "b" + r, "a" + r + "b" + r},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", r + r + r + r + r, r + r + r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r, r + r + r},
        {"beyond U+10FFFF, and bytes no UTF-8 has", "\xF4\x90\x80\x80\xFE\xFF", r + r + r + r + r + r, r + r + r + r + r + r},
        {"C0 controls, DEL and C1", std::string("a\x01\x1b[2J\t\n\x7f\xC2\x9B" "b"), std::string("a\x01\x1b[2J\t\n\x7f\xC2\x9B" "b"),
         "a" + r + r + "[2J" + r + r + r + r + "b"},
        {"a zero byte", std::string("a\0b", 3), std::string("a\0b", 3), "a" + r + "b"},
        {"bidirectional controls and line separators", "a\u202eb\u2066c\u2028d\u200ee", "a\u202eb\u2066c\u2028d\u200ee",
         "a" + r + "b" + r + "c" + r + "d\u200ee"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidUtf8(c.Text), c.Valid) << c.Name;
        // C2 9B is one character, hence one replacement; U+200E stays.
        EXPECT_EQ(ReadableText(c.Text), c.Readable) << c.Name;
    }
    // Five characters in 1 + 2 + 3 + 4 + 3 = 13 bytes.
    EXPECT_EQ(CharacterCount("a\u00e9\u20ac\U0001D11E" + r), 5u);
}

}  // namespace
}  // namespace ringtide
