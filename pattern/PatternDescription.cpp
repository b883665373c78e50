// Writing and finding the pattern's description sentence, and the gamma items' names.
#include "pattern/PatternDescription.h"

#include <algorithm>
#include <cctype>

namespace ringtide {

namespace {

constexpr std::string_view Lead = "Ringtide ring pattern, ";
constexpr std::string_view GammaTexts[] = {"0.67", "1.0", "1.5", "2.2", "none"};
constexpr int MinSide = 5, MaxSide = 65535;

// The window's four gammas by their item texts, and none as no item (-1).
struct TGammaName {
    const char* Text;
    int ItemIndex;
};
constexpr TGammaName GammaNames[] = {{"0.67", 0}, {"1.0", 1}, {"1.5", 2}, {"2.2", 3}, {"none", -1}};

// A plain decimal number ("1", "1.00", "2.20", ".67") in a canonical
// spelling: no leading zeros before the point, no trailing zeros after it,
// the point only when a fraction follows. Compared as text, two spellings
// are equal exactly when the numbers are, with no rounding on the way.
std::optional<std::string> CanonicalDecimal(const std::string& text) {
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    const auto digits = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; }); };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!digits(whole) || !digits(fraction)) return std::nullopt;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Consumes word when text starts with it.
bool Take(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

// A side as DescribePattern writes it: 5 to 65535, no sign, no leading zero.
std::optional<int> TakeSide(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && IsDigit(text[n])) ++n;
    if (n == 0 || n > 5 || text[0] == '0') return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
    if (value < MinSide || value > MaxSide) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

// The gamma text, not followed by more of a number ("2.25", "1.05", "nones"):
// a full stop, a space or the end may follow, as after the last word of a sentence.
std::optional<std::string> TakeGamma(std::string_view& text) {
    for (std::string_view gamma : GammaTexts) {
        std::string_view rest = text;
        if (!Take(rest, gamma)) continue;
        const bool moreOfAWord = !rest.empty() && (std::isalnum(static_cast<unsigned char>(rest[0])) != 0 || rest[0] == '_');
        const bool moreDigits = rest.size() >= 2 && rest[0] == '.' && IsDigit(rest[1]);
        if (moreOfAWord || moreDigits) return std::nullopt;
        text = rest;
        return std::string(gamma);
    }
    return std::nullopt;
}

std::optional<TPatternDescription> ParseAt(std::string_view text) {
    TPatternDescription description;
    if (!Take(text, Lead)) return std::nullopt;
    const auto width = TakeSide(text);
    if (!width || !Take(text, " x ")) return std::nullopt;
    const auto height = TakeSide(text);
    if (!height || !Take(text, " pixels, gamma ")) return std::nullopt;
    auto gamma = TakeGamma(text);
    if (!gamma) return std::nullopt;
    description.Width = *width;
    description.Height = *height;
    description.Gamma = std::move(*gamma);
    return description;
}

}  // namespace

std::string DescribePattern(const TPatternDescription& description) {
    return std::string(Lead) + std::to_string(description.Width) + " x " + std::to_string(description.Height) +
           " pixels, gamma " + description.Gamma;
}

std::optional<TPatternDescription> ParsePatternDescription(std::string_view text) {
    for (std::size_t at = text.find(Lead); at != std::string_view::npos; at = text.find(Lead, at + 1))
        if (auto description = ParseAt(text.substr(at))) return description;
    return std::nullopt;
}


std::optional<int> GammaItemNamed(const std::string& text) {
    const std::optional<std::string> number = CanonicalDecimal(text);
    for (const TGammaName& g : GammaNames)
        if (text == g.Text || (number && number == CanonicalDecimal(g.Text))) return g.ItemIndex;
    return std::nullopt;
}

std::string GammaItemText(int itemIndex) {
    for (const TGammaName& g : GammaNames)
        if (g.ItemIndex == itemIndex) return g.Text;
    return "none";
}

}  // namespace ringtide
