// Writing and finding the pattern's description sentence.
#include "pattern/PatternDescription.h"

#include <cctype>

namespace ringtide {

namespace {

constexpr std::string_view Lead = "Ringtide ring pattern, ";
constexpr std::string_view GammaTexts[] = {"0.67", "1.0", "1.5", "2.2", "none"};
constexpr int MinSide = 5, MaxSide = 65535;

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

}  // namespace ringtide
