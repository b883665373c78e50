// The analysis as text for people, as JSON for scripts, and as a one-page SVG picture.
#pragma once

#include "analysis/RingAnalysis.h"

#include <optional>
#include <string>

namespace ringtide {

// The file the figures came from, for the report's header. The pattern's
// gamma and where it came from are the analysis's own (TRingAnalysis).
struct TReportSource {
    std::string FileName;
    std::string Format;  // "PNG", "BMP", ...
    bool Lossy = false;  // read from a lossy format (JPEG)
};

// The frequencies of the text table, cycles per output pixel.
inline constexpr double TableFrequencies[] = {0.1, 0.2, 0.25, 0.3, 0.4, 0.5};

// The gamma item's text ("0.67", "1.0", "1.5", "2.2", "none") when the file's
// name is the one Save As proposes, ringtide-<W>x<H>-gamma-<g>.<ext>.
std::optional<std::string> GammaFromFileName(const std::string& fileName);

// One line in plain words of what the scaler did, for a reader who knows no
// measuring terms: what it keeps, where it halves, sharpening, false rings and
// how it averages. The text report's second line, and "summary" in the JSON.
std::string ReportSummary(const TRingAnalysis& analysis);

std::string ReportText(const TRingAnalysis& analysis, const TReportSource& source);
std::string ReportJson(const TRingAnalysis& analysis, const TReportSource& source);
// A self-contained SVG page: response curves with the limit, the map of A
// with the limit's lines, the mean level against frequency, the summary.
std::string ReportSvg(const TRingAnalysis& analysis, const TReportSource& source);

}  // namespace ringtide
