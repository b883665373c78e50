// Names from outside (file names, commands as typed) made safe to print, to put in XML and in JSON.
#pragma once

#include <cstddef>
#include <string>

namespace ringtide {

// The text with each byte sequence that is not UTF-8 (a stray continuation
// byte, a truncated or overlong sequence, a surrogate, a code point beyond
// U+10FFFF) replaced by U+FFFD, as a text viewer shows it. Valid text comes
// back unchanged.
std::string ValidUtf8(const std::string& text);

// Whether a character acts on the text around it rather than showing: the
// C0 controls (line breaks and tabs included), DEL and C1, the line and
// paragraph separators, and the bidirectional formatting characters
// (U+202A to U+202E, U+2066 to U+2069) that reorder what follows them.
bool ActsOnText(char32_t code);

// ValidUtf8, with the characters that act on text (ActsOnText) replaced by
// U+FFFD too: what a person sees of a name on a
// terminal, in a table or in a picture, without escape sequences acting on
// the terminal or a name spilling over lines. XML cannot hold most of these
// characters at all.
std::string ReadableText(const std::string& text);

// The characters (code points) in valid UTF-8 text: the columns it takes in
// a table of text.
std::size_t CharacterCount(const std::string& text);

}  // namespace ringtide
