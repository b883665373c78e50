// The page's WebAssembly entry points: the ring pattern, its description and the analysis, as plain C functions.
#include "analysis/AnalysisReport.h"
#include "analysis/PatternHints.h"
#include "analysis/RingAnalysis.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

using namespace ringtide;

namespace {

// What the last call left for the page to read: the pattern's bytes, and
// strings handed out as pointers into the module's memory until the next call.
std::vector<std::uint8_t> Pixels;
std::vector<std::uint32_t> Rgba;
std::string Description;
struct {
    std::string Json, Text, Svg, Error;
} Report;

}  // namespace

extern "C" {

// The width x height pattern for a gamma item (0..3, -1 for none), top row
// first, one byte per pixel; null when a side is outside 5..8192. The bytes
// stay until the next call.
const std::uint8_t* RingtidePattern(int width, int height, int gammaIndex) {
    if (width < MinPatternSide || width > MaxPatternSide || height < MinPatternSide || height > MaxPatternSide) return nullptr;
    Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    // An empty callback after each row pair keeps the computation on this
    // thread: the page's module is built without threads.
    DrawRingPattern(RingGeometry(width, height), MakeGammaTable(GammaExponent(gammaIndex)),
                    [width](int row) { return Pixels.data() + static_cast<std::ptrdiff_t>(row) * width; }, [] {});
    return Pixels.data();
}

// The same pattern as a canvas's RGBA pixels, each grey in red, green and
// blue with full alpha, ready for an ImageData without a pass in JavaScript.
const std::uint32_t* RingtidePatternRgba(int width, int height, int gammaIndex) {
    if (RingtidePattern(width, height, gammaIndex) == nullptr) return nullptr;
    Rgba.resize(Pixels.size());
    // WebAssembly is little-endian: red is the word's lowest byte, alpha its highest.
    for (std::size_t i = 0; i < Pixels.size(); ++i) Rgba[i] = 0xFF000000u | Pixels[i] * 0x010101u;
    return Rgba.data();
}

// "Ringtide ring pattern, W x H pixels, gamma G", the sentence the program's files carry.
const char* RingtideDescription(int width, int height, int gammaIndex) {
    Description = DescribePattern({width, height, GammaItemText(gammaIndex)});
    return Description.c_str();
}

// Measures an image of channels (1 or 3) interleaved samples 0..maxValue, as
// the command line's analyze does: texts are the file's own (its comments,
// separated by NUL characters, count of them in textCount), fileName gives
// Save As's name to the hints and the report. Returns 1 with the report in
// RingtideReportJson, RingtideReportText and RingtideReportSvg, or 0 with
// the reason in RingtideReportError.
int RingtideAnalyze(int width, int height, int channels, int maxValue, const std::uint16_t* samples, const char* texts,
                    int textCount, const char* fileName, const char* format, int lossy) {
    Report = {};
    try {
        std::vector<std::string> fileTexts;
        const char* at = texts;
        for (int i = 0; i < textCount; ++i) {
            fileTexts.emplace_back(at);
            at += fileTexts.back().size() + 1;
        }
        TAnalysisOptions options = ResolvePatternHints({}, fileTexts, fileName);
        options.Threads = 1;
        const TRingAnalysis analysis = AnalyzeRingImage(width, height, channels, maxValue, samples, options);
        const TReportSource source{fileName, format, lossy != 0};
        Report.Json = ReportJson(analysis, source);
        Report.Text = ReportText(analysis, source);
        Report.Svg = ReportSvg(analysis, source);
        return 1;
    } catch (const ENotRingPattern& e) {
        Report.Error = RefusalText(e, TAdviceFor::Window);
    } catch (const Exception& e) {
        Report.Error = e.Message();
    } catch (const std::exception& e) {
        Report.Error = e.what();
    }
    return 0;
}

const char* RingtideReportJson() { return Report.Json.c_str(); }
const char* RingtideReportText() { return Report.Text.c_str(); }
const char* RingtideReportSvg() { return Report.Svg.c_str(); }
const char* RingtideReportError() { return Report.Error.c_str(); }

}  // extern "C"
