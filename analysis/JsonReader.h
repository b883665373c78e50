// A small strict JSON reader, for reading back what the report's JSON wrote (a baseline of earlier figures).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Private to the report's units: the analysis has no Qt to lend its reader.
namespace ringtide::json {

struct TValue {
    struct TMember;
    enum class TKind { Null, Bool, Number, String, Array, Object };
    TKind Kind = TKind::Null;
    bool Bool = false;
    double Number = 0;
    std::string String;  // UTF-8, escapes resolved
    std::vector<TValue> Array;
    std::vector<TMember> Object;  // in the text's order; no key twice

    // The member's value, or nullptr when this is no object or has no such key.
    const TValue* Find(const std::string& key) const;
};

// An object's member, declared once TValue is complete (a std::pair of
// TValue inside TValue's own definition is refused by some compilers).
struct TValue::TMember {
    std::string Key;
    TValue Value;
};

// Nesting beyond this raises rather than recursing further.
inline constexpr int MaxDepth = 64;

// Reads one JSON value (RFC 8259) with nothing but white space around it.
// Raises Exception with a sentence naming what was wrong and where (line and
// column) on anything else: trailing text, a truncated document, bad
// escapes, lone surrogates, control characters in strings, numbers out of
// double's range, a key given twice, nesting deeper than MaxDepth.
TValue Parse(std::string_view text);

}  // namespace ringtide::json
