// What the analysis is told of the pattern before it measures: from the options, the image file's description, or its name.
#pragma once

#include "analysis/RingAnalysis.h"

#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// What a person gave: the command's --gamma (an item's text, "0.67", "1.0",
// "1.5", "2.2" or "none") and --source; the window gives neither.
struct TPatternHints {
    std::optional<std::string> Gamma;
    std::optional<int> SourceWidth, SourceHeight;
};

// The analysis options for an image with these texts (the reader's, in the
// file's order) and this file name. The gamma: the one given, else the
// description's in the file's texts ("metadata"), else the one Save As's
// name carries ("name"), else none, and the analysis finds it from the image.
// The source size: the one given, else the description's ("metadata"), else
// none, and the analysis estimates it from the rings.
TAnalysisOptions ResolvePatternHints(const TPatternHints& given, const std::vector<std::string>& texts,
                                     const std::string& fileName);

}  // namespace ringtide
