// The pattern's description, the one sentence every image Ringtide writes carries: its size and gamma item.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ringtide {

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
