// Numbers and words shared by the report's text, JSON and page: formats, limits, withheld figures, verdicts.
#pragma once

#include "analysis/AnalysisReport.h"

#include <optional>
#include <string>
#include <vector>

// Private to the report's units.
namespace ringtide::report {

// A number as printf writes it, except that a value that rounds to zero is
// written as zero: a figure of -0.0001 would otherwise read "-0.000", which
// looks like a sign that means something.
std::string Format(double v, const char* format);

// For JSON: a number, or null where there is none.
std::string Number(double v, const char* format = "%.6g");

std::string Optional(const std::optional<double>& v, const char* format = "%.6g");

// For people: a frequency or limit with at most two decimals and no trailing
// zeros, as 0.5 or 0.33.
std::string Short(double v);

// A code value: whole where it is whole, else with one decimal.
std::string Level(double v);

// A JSON string: control characters escaped, and each byte sequence that is
// not UTF-8 given as U+FFFD, which is all JSON can carry of it.
std::string JsonString(const std::string& s);

const char* Bool(bool v);

// Splits text at spaces into lines of at most width characters (a longer
// word stands alone on its line).
std::vector<std::string> Wrap(const std::string& text, std::size_t width);

// Where a limit lies below the output grid's, the source's rings end there.
bool Enlarged(const TRingAnalysis& a);

// Along the diagonal both axes carry |f| / sqrt 2, so the rings there reach
// the per-axis limit at sqrt 2 times it.
double DiagonalLimit(const TRingAnalysis& a);

// Near a limit the sampled rings' contrast depends on their phase more than
// on the scaler: 0.03 cycles per pixel at the output grid's limit, the same
// share of a lower one.
double PhaseBand(double limit);

// The limit the figures end at, named for what it is.
std::string LimitWords(const TRingAnalysis& a);

// A curve's figure at f, or nothing where the table shows none: a gap, at or
// above the limit the source's rings end at, or among the withheld figures.
std::optional<double> FigureAt(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit);

struct TCurveView {
    const char* Name;
    const std::vector<TCurvePoint>* Curve;
    double Limit;
};

std::vector<TCurveView> Curves(const TRingAnalysis& a, const TChannelAnalysis& c);

// Whether a curve point is one the report shows: below its limit and not withheld.
bool Shown(const TChannelAnalysis& c, const TCurvePoint& p, double limit);

// Whether every figure of the response is withheld, not only the finer ones.
bool AllWithheld(const TChannelAnalysis& c);

// Which figures are withheld, to follow "figures" or "the figures are".
std::string WithheldWhich(const TChannelAnalysis& c);

// The reason as the reader meets it after the label "withheld": without a
// leading "figures withheld:" that would repeat the label.
std::string WithheldWords(const TChannelAnalysis& c);

// The fit's own noise keeps an unsharpened scaler's A within 0.02 of 1, so
// only more than that is called overshoot.
constexpr double OvershootFrom = 1.02;

struct TPeak {
    double F = 0, A = 0;
};

// The highest A shown away from the limits, when it is overshoot.
std::optional<TPeak> Overshoot(const TRingAnalysis& a, const TChannelAnalysis& c);

// The alias in words: none below the first bound, few below the second,
// some below the third, strong from it on.
inline constexpr double AliasBounds[] = {0.02, 0.06, 0.2};
inline constexpr const char* AliasBoundsWords =
    "The words for the alias: no false rings below 0.02, few below 0.06, some below 0.2, strong from 0.2; the figure stands beside the word.";
std::string AliasWords(const TChannelAnalysis& c);

// What averaging gamma-encoded values does to fine detail on this pattern:
// blended rings' mean level moves from the linear one towards the blended one.
std::string GammaEffect(const TRingAnalysis& a);

std::string VerdictWords(const TRingAnalysis& a, const TChannelAnalysis& c);

// The working space as the table's line says it.
std::string WorkingSpace(const TRingAnalysis& a, const TChannelAnalysis& c);

std::string GammaOrigin(const std::string& from);

std::string SourceOrigin(const TRingAnalysis& a);

std::string PatternGamma(const TRingAnalysis& a);

std::string GammaFitsWords(const TRingAnalysis& a);

std::string LevelsWords(const TRingAnalysis& a);

std::string PlaceWords(const TRingAnalysis& a);

std::string ScaleWords(const TRingAnalysis& a);

// The pixel-grid convention with the centre's offset against pixel centres;
// a crop hides where the grid began, and the offset means nothing then.
std::string ConventionWords(const TRingAnalysis& a, const char* format, const char* unit);

// One axis's MTF50 for the table: a number, or why there is none.
std::string Mtf50Words(const TChannelAnalysis& c, const TMtf50& m);

std::string Mtf50Line(const TChannelAnalysis& c);

std::string AliasLine(const TChannelAnalysis& c);

std::string OvershootLine(const TPeak& p);

// Why the table shows "-" where it does, for the reasons this analysis has.
std::string NoFigureWords(const TRingAnalysis& a, const TChannelAnalysis& c);

constexpr const char* AWords = "A: the share of the rings' contrast kept, in linear light (1 whole, above 1 sharpened).";

}  // namespace ringtide::report
