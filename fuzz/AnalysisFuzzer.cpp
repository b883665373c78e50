// libFuzzer target: any image bytes measured as the command does it, read, told their pattern, analysed and reported
// as text, JSON and SVG, compared with itself, and its comparison's JSON read back as a baseline.
#include "analysis/AnalysisReport.h"
#include "analysis/ComparisonReport.h"
#include "analysis/PatternHints.h"
#include "analysis/RingAnalysis.h"
#include "imaging/ImageReader.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Images beyond this many pixels are read but not measured: the reader's
// target covers their reading, and measuring them under the sanitizers
// would spend the run on a few large inputs.
constexpr std::int64_t MaxMeasuredPixels = std::int64_t{1} << 18;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ringtide;
    const std::vector<std::uint8_t> bytes(data, data + size);
    TSampleImage image;
    try {
        image = DecodeImage(bytes);
    } catch (const Exception&) {
        return 0;
    }
    if (static_cast<std::int64_t>(image.Width) * image.Height > MaxMeasuredPixels) return 0;
    const std::string fileName = "fuzz image";
    TRingAnalysis analysis;
    try {
        TAnalysisOptions options = ResolvePatternHints({}, image.Texts, fileName);
        options.Threads = 1;
        analysis = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(), options);
    } catch (const Exception&) {
        return 0;  // no pattern, or none this reader can measure: refused with a message
    }
    const TReportSource source{fileName, image.Format, image.Lossy};
    const std::string text = ReportText(analysis, source);
    const std::string json = ReportJson(analysis, source);
    const std::string svg = ReportSvg(analysis, source);
    if (text.empty() || !EndsWith(text, "\n")) std::abort();
    // The JSON is what scripts read: one object, no raw control character
    // anywhere (inside a string one would make it invalid).
    if (json.front() != '{' || !EndsWith(json, "}\n")) std::abort();
    for (const char c : json)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') std::abort();
    if (svg.find("<svg") == std::string::npos || !EndsWith(svg, "</svg>\n")) std::abort();

    // Two copies ranked side by side; one read back against its own JSON has
    // moved by nothing, whatever its figures (withheld ones included), beyond
    // the JSON's rounding (a thousandth at the coarsest). The responses are
    // the exception: they are interpolated again on the JSON's curves, whose
    // frequencies are rounded to four decimals, which moves them on a steep
    // curve by more than that.
    const std::vector<TMeasuredImage> one{{analysis, source}};
    const std::vector<TMeasuredImage> two{{analysis, source}, {analysis, source}};
    if (!EndsWith(ComparisonText(two), "\n") || !EndsWith(ComparisonSvg(two), "</svg>\n")) std::abort();
    for (const std::string& baseline : {ComparisonJson(one), json})
        for (const std::string& change : BaselineChanges(one, baseline, 1e-3))
            if (change.rfind(fileName + ": A ", 0) != 0) std::abort();
    return 0;
}
