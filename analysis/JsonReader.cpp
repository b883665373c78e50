// A small strict JSON reader.
#include "analysis/JsonReader.h"

#include "platform/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <unordered_set>

namespace ringtide::json {

// Turns JSON text into a tree of TValue by recursive descent, and looks members up in that tree.
// One position moves forward through the text: Document reads a single value, Value picks the kind
// from its first character, and Members and Elements call Value again for what they hold. A broken
// rule ends in Fail, which throws with the place of the current position, so some callers move the
// position back first. Find scans the members in order and gives nullptr for a value that is no
// object.
const TValue* TValue::Find(const std::string& key) const {
    if (Kind != TKind::Object) return nullptr;
    for (const auto& [name, value] : Object)
        if (name == key) return &value;
    return nullptr;
}

namespace {

// Holds only a view, so the text must outlive the reader; the strings in the result are copies.
class TReader {
public:
    explicit TReader(std::string_view text) : FText(text) {}

    TValue Document() {
        SkipSpace();
        if (AtEnd()) Fail("the text is empty");
        // The outermost value counts as level 1, so 64 nested arrays pass and the 65th fails.
        TValue value = Value(1);
        SkipSpace();
        if (!AtEnd()) Fail("text follows the value");
        return value;
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;

    bool AtEnd() const { return FPos >= FText.size(); }
    // The null character stands for the end, which lets callers compare without a bounds check. A
    // null byte in the text looks the same, so AtEnd decides where the difference matters.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

    // Line and column are counted afresh from the start, a cost paid only on failure. Both begin
    // at 1, and the column counts bytes, so a two-byte UTF-8 character moves it by two.
    [[noreturn]] void Fail(const std::string& what) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < FPos && i < FText.size(); ++i) {
            if (FText[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        const std::string place = AtEnd() ? "at the end (line " + std::to_string(line) + ")"
                                          : "at line " + std::to_string(line) + ", column " + std::to_string(column);
        throw Exception(what + " " + place + ".");
    }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++FPos;
    }

    void Expect(char c, const char* what) {
        SkipSpace();
        if (Peek() != c) Fail(std::string("expected ") + what);
        ++FPos;
    }

    bool Word(std::string_view word) {
        // substr shortens itself near the end, so a truncated word such as "tru" merely compares
        // unequal. The position moves only on a match.
        if (FText.substr(FPos, word.size()) != word) return false;
        FPos += word.size();
        return true;
    }

    TValue Value(int depth) {
        SkipSpace();
        if (AtEnd()) Fail("the text ends where a value should be");
        TValue v;
        const char c = Peek();
        if (c == '{' || c == '[') {
            // Each level is a call: a bound on the depth is a bound on the stack.
            if (depth > MaxDepth) Fail("arrays and objects are nested deeper than " + std::to_string(MaxDepth) + " levels");
            if (c == '{') Members(v, depth);
            else Elements(v, depth);
        } else if (c == '"') {
            v.Kind = TValue::TKind::String;
            v.String = String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.Kind = TValue::TKind::Number;
            v.Number = Number();
        } else if (Word("true")) {
            v.Kind = TValue::TKind::Bool;
            v.Bool = true;
        } else if (Word("false")) {
            // Bool keeps its default of false here, as Kind keeps Null when the word is null.
            v.Kind = TValue::TKind::Bool;
        } else if (!Word("null")) {
            Fail("expected a value (an object, array, string, number, true, false or null)");
        }
        return v;
    }

    void Members(TValue& v, int depth) {
        v.Kind = TValue::TKind::Object;
        ++FPos;
        SkipSpace();
        if (Peek() == '}') {
            ++FPos;
            return;
        }
        // The keys seen so far, hashed: a key given twice is found in
        // linear time however many members the object has.
        std::unordered_set<std::string> keys;
        for (;;) {
            SkipSpace();
            // A comma leads back here, so a trailing one, as in {"a":1,}, fails for want of a
            // name.
            if (Peek() != '"') Fail(AtEnd() ? "the text ends inside an object" : "expected a member's name in double quotes");
            // Kept so that a repeated key is reported where it begins, not after its closing
            // quote.
            const std::size_t at = FPos;
            std::string key = String();
            if (!keys.insert(key).second) {
                FPos = at;
                Fail("the key \"" + key + "\" is given twice");
            }
            SkipSpace();
            // Tested before Expect so that a truncated text is reported as such, not as a missing
            // colon.
            if (AtEnd()) Fail("the text ends inside an object");
            Expect(':', "':' after a member's name");
            TValue member = Value(depth + 1);
            v.Object.push_back({std::move(key), std::move(member)});
            SkipSpace();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            if (AtEnd()) Fail("the text ends inside an object");
            Expect('}', "',' or '}' after an object's member");
            return;
        }
    }

    void Elements(TValue& v, int depth) {
        v.Kind = TValue::TKind::Array;
        ++FPos;
        SkipSpace();
        if (Peek() == ']') {
            ++FPos;
            return;
        }
        for (;;) {
            // After a comma a value must follow: in [1,] Value meets the bracket and fails.
            v.Array.push_back(Value(depth + 1));
            SkipSpace();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            if (AtEnd()) Fail("the text ends inside an array");
            Expect(']', "',' or ']' after an array's element");
            return;
        }
    }

    // Checks the grammar by hand first, because from_chars is laxer and would accept forms such as
    // 01 or 1. that JSON forbids. Only the checked span is then converted.
    double Number() {
        const std::size_t start = FPos;
        auto digits = [&] {
            const std::size_t from = FPos;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++FPos;
            return FPos > from;
        };
        if (Peek() == '-') ++FPos;
        // A zero must stand alone before the point or exponent: 0.5 passes, 05 fails.
        if (Peek() == '0') {
            ++FPos;
            if (Peek() >= '0' && Peek() <= '9') Fail("a number has a leading zero");
        } else if (!digits()) {
            Fail("a minus sign stands without digits");
        }
        if (Peek() == '.') {
            ++FPos;
            if (!digits()) Fail("a number's decimal point has no digits after it");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-') ++FPos;
            if (!digits()) Fail("a number's exponent has no digits");
        }
        // from_chars reads the C locale's form whatever the program's locale is.
        double value = 0;
        const auto [end, error] = std::from_chars(FText.data() + start, FText.data() + FPos, value);
        // A value such as 1e400 is out of range and raises instead of becoming infinity; the
        // position returns to the number's first character for the message.
        if (error != std::errc() || end != FText.data() + FPos || !std::isfinite(value)) {
            FPos = start;
            Fail("a number lies beyond the range of a double");
        }
        return value;
    }

    // Reads exactly four digits, in either case, and leaves the position after them: 00e9 gives
    // 0xE9. At the end of the text Peek's null character fails as a non-digit.
    unsigned Hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            unsigned digit;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else Fail("a \\u escape needs four hexadecimal digits");
            code = code * 16 + digit;
            ++FPos;
        }
        return code;
    }

    // The lead byte tells the length, and each following byte carries six bits: 0xE9 becomes C3
    // A9, and 0x20AC becomes E2 82 AC.
    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string String() {
        ++FPos;  // the opening quote
        std::string out;
        for (;;) {
            if (AtEnd()) Fail("the text ends inside a string");
            const char c = FText[FPos];
            if (c == '"') {
                ++FPos;
                return out;
            }
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character stands unescaped in a string");
            if (c != '\\') {
                out += c;
                ++FPos;
                continue;
            }
            ++FPos;
            if (AtEnd()) Fail("the text ends inside a string");
            const char e = FText[FPos++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = Hex4();
                    // A low surrogate is valid only as the second half of a pair, which the branch
                    // below consumes itself.
                    if (code >= 0xDC00 && code <= 0xDFFF) Fail("a \\u escape is a low surrogate without a high one before it");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!Word("\\u")) Fail("a \\u escape's high surrogate has no low surrogate after it");
                        const std::uint32_t low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("a \\u escape's high surrogate has no low surrogate after it");
                        // Each half gives ten bits above 0x10000: D83D and DE00 make 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    // The escape letter was already consumed; stepping back makes the message
                    // point at it.
                    --FPos;
                    Fail(std::string("a string holds the unknown escape \\") + e);
            }
        }
    }
};

}  // namespace

TValue Parse(std::string_view text) { return TReader(text).Document(); }

}  // namespace ringtide::json
