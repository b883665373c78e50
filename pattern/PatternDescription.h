// The pattern's description, the one sentence every image Ringtide writes carries: its size and gamma item, and their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ringtide {

// The sides the pattern is drawn at, in pixels.
inline constexpr int MinPatternSide = 5, MaxPatternSide = 8192;

// The gamma item named by an option's value: "0.67", "1.0", "1.5", "2.2" or
// the same number spelt otherwise ("1", "2.20", ".67") for items 0 to 3,
// "none" for no item (-1); nothing for anything else.
std::optional<int> GammaItemNamed(const std::string& text);

// An item's text, the way the pattern's description and Save As's name
// write it: "0.67", "1.0", "1.5", "2.2", or "none" for any other index.
std::string GammaItemText(int itemIndex);

struct TPatternDescription {
    int Width = 0, Height = 0;
    // The gamma item's text: "0.67", "1.0", "1.5", "2.2", or "none" when no item is chosen.
    std::string Gamma;
};

// "Ringtide ring pattern, 1024 x 1024 pixels, gamma 2.2".
std::string DescribePattern(const TPatternDescription& description);

// The first such sentence found anywhere in text (image tools put other
// words before or after a comment), with sides 5 to 65535 written without
// leading zeros and one of the five gamma texts; nothing when there is none.
std::optional<TPatternDescription> ParsePatternDescription(std::string_view text);

}  // namespace ringtide
