// Numbers and words shared by the report's text, JSON and page.
#include "analysis/ReportWords.h"

#include "analysis/ReadableText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>

namespace ringtide::report {

// Turns measured figures of a ring analysis into the strings a report prints, and decides which
// figures may be shown at all. Numbers pass through Format, with Number, Optional, Short and Level
// layered on it for JSON and for people. The limit and withholding tests (Enlarged, PhaseBand,
// Shown, AllWithheld) feed both the figure lookups and the sentences that explain a missing
// figure, so the two have to change together. The functions keep no state between calls and read
// only their arguments and constants. Some dereference an optional without testing it, so their
// callers must check first.
std::string Format(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    const std::string_view written(text);
    // The exponent is cut off so that its sign and digits play no part in the zero test: "1e-07"
    // leaves "1", which has no minus.
    const std::string_view mantissa = written.substr(0, written.find_first_of("eE"));
    // A minus with no digit from 1 to 9 means the value rounded to zero. With "%.3f", -0.0001
    // gives "-0.000" and is written again as "0.000", while -0.001 keeps its sign.
    if (mantissa.find('-') != std::string_view::npos && mantissa.find_first_of("123456789") == std::string_view::npos)
        std::snprintf(text, sizeof text, format, 0.0);
    return text;
}

// The finiteness test comes first because JSON has no spelling for infinity or NaN.
std::string Number(double v, const char* format) { return std::isfinite(v) ? Format(v, format) : "null"; }

// An empty optional and a value that is not finite both end as null.
std::string Optional(const std::optional<double>& v, const char* format) { return v ? Number(*v, format) : "null"; }

std::string Short(double v) {
    std::string s = Format(v, "%.2f");
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The loop above stops at the decimal point, so zeros of the whole part survive: "100.00"
    // becomes "100." and then "100".
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Within 0.05 of a whole number the decimal is dropped: 254.97 gives "255" rather than "255.0",
// and 12.34 gives "12.3".
std::string Level(double v) { return std::abs(v - std::round(v)) < 0.05 ? Format(std::round(v), "%.0f") : Format(v, "%.1f"); }

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // Has to come before the loop, which trusts each lead byte and reads the following bytes
    // without checking that they are there.
    const std::string text = ValidUtf8(s);
    for (std::size_t at = 0; at < text.size();) {
        // Valid UTF-8: the lead byte tells the length.
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For C3 A9 that is 3, and the next byte's six bits make it 0xE9.
        char32_t code = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
        for (std::size_t i = 1; i < length; ++i) code = code << 6 | static_cast<char32_t>(static_cast<unsigned char>(text[at + i]) & 0x3F);
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (ActsOnText(code)) {
            // What would act on a terminal or a viewer showing the JSON, as
            // an escape, which JSON allows for any character.
            // Every such character lies below U+10000: four hex digits.
            constexpr char Hex[] = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(code >> shift) & 0xF];
        } else {
            out.append(text, at, length);
        }
        // Steps over the whole character, whichever branch wrote it, so the next pass starts at a
        // lead byte again.
        at += length;
    }
    return out + "\"";
}

const char* Bool(bool v) { return v ? "true" : "false"; }

// Fills each line greedily. Runs of whitespace, line breaks included, collapse to one space, width
// counts bytes, and empty text gives no lines.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // The 1 is the joining space. At width 10, "alpha beta" fits exactly and "gamma" starts a
        // new line. The test for an empty line keeps an overlong first word from pushing a blank
        // line ahead of it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// One axis below the grid's 0.5 is enough. The 1e-6 keeps rounding in a computed limit from
// counting as an enlargement.
bool Enlarged(const TRingAnalysis& a) { return std::min(a.LimitX, a.LimitY) < 0.5 - 1e-6; }

// The axis with the lower limit ends the diagonal first: limits of 0.5 and 0.25 give about 0.354.
double DiagonalLimit(const TRingAnalysis& a) { return std::numbers::sqrt2 * std::min(a.LimitX, a.LimitY); }

double PhaseBand(double limit) { return 0.06 * limit; }

std::string LimitWords(const TRingAnalysis& a) {
    // Limits within 0.005 of each other are told as one, the smaller; beyond that each axis is
    // named.
    if (std::abs(a.LimitX - a.LimitY) > 0.005)
        return std::string(a.LimitX < 0.5 - 1e-6 || a.LimitY < 0.5 - 1e-6 ? "the source's limits" : "the limits") + " of " +
               Short(a.LimitX) + " horizontally and " + Short(a.LimitY) + " vertically, in cycles per pixel";
    return (Enlarged(a) ? "the source's limit of " : "the output grid's limit of ") + Short(std::min(a.LimitX, a.LimitY)) +
           " cycles per pixel";
}

// ResponseAt interpolates linearly between neighbouring points, and gives nothing outside the
// curve or across a step wider than MaxStep.
std::optional<double> FigureAt(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit) {
    if (f >= limit - 1e-9) return std::nullopt;
    // A frequency equal to WithheldAbove still has its figure; the tolerance keeps rounding from
    // hiding it. Shown uses the same rule.
    if (c.WithheldAbove && f > *c.WithheldAbove + 1e-9) return std::nullopt;
    return ResponseAt(curve, f, c.MaxStep);
}

// The views point into c, so they must not outlive it.
std::vector<TCurveView> Curves(const TRingAnalysis& a, const TChannelAnalysis& c) {
    return {{"horizontal", &c.Horizontal, a.LimitX}, {"vertical", &c.Vertical, a.LimitY}, {"diagonal", &c.Diagonal, DiagonalLimit(a)}};
}

bool Shown(const TChannelAnalysis& c, const TCurvePoint& p, double limit) {
    return p.F < limit && !(c.WithheldAbove && p.F > *c.WithheldAbove + 1e-9);
}

// A threshold at or below zero leaves no positive frequency to show. Without a threshold nothing
// is withheld.
bool AllWithheld(const TChannelAnalysis& c) { return c.WithheldAbove && *c.WithheldAbove <= 0; }

// Needs WithheldAbove to be set, since it is dereferenced here; the same holds for WithheldWords.
std::string WithheldWhich(const TChannelAnalysis& c) { return AllWithheld(c) ? "all" : "above " + Short(*c.WithheldAbove); }

std::string WithheldWords(const TChannelAnalysis& c) {
    std::string reason = c.WithheldReason.empty() ? "too few rings to measure" : c.WithheldReason;
    // rfind from position 0 matches only at the start, so the phrase is kept if it occurs later in
    // the reason.
    for (const char* lead : {"figures withheld: ", "Figures withheld: "})
        if (reason.rfind(lead, 0) == 0) reason.erase(0, std::strlen(lead));
    return (AllWithheld(c) ? "all figures: " : "above " + Short(*c.WithheldAbove) + " cycles per pixel: ") + reason;
}

std::optional<TPeak> Overshoot(const TRingAnalysis& a, const TChannelAnalysis& c) {
    TPeak peak;
    // Each curve stops a band short of its own limit: for 0.5 only points below 0.47 compete. On
    // equal peaks the first one found stays.
    for (const TCurveView& v : Curves(a, c))
        for (const TCurvePoint& p : *v.Curve)
            if (Shown(c, p, v.Limit - PhaseBand(v.Limit)) && p.A > peak.A) peak = {p.F, p.A};
    if (peak.A > OvershootFrom) return peak;
    return std::nullopt;
}

std::string AliasWords(const TChannelAnalysis& c) {
    // No rings beyond the output grid's limit (an enlargement): none to fold back.
    if (c.AliasTiles == 0) return "no false rings possible (nothing finer than the output grid)";
    // The bounds hold for the figure as shown, to three decimals, so that the
    // word and the figure beside it never disagree.
    const double alias = std::round(c.Alias * 1000) / 1000;
    // An alias of 0.0196 is shown as 0.020, so it counts as 0.02 and reads "few", not "no".
    if (alias < AliasBounds[0]) return "no false rings";
    if (alias < AliasBounds[1]) return "few false rings";
    if (alias < AliasBounds[2]) return "some false rings";
    return "strong false rings";
}

std::string GammaEffect(const TRingAnalysis& a) {
    // Means within 0.005 of each other count as equal, so a tiny difference is not reported as an
    // effect.
    if (a.GammaSpaceMean < a.LinearMean - 0.005) return "fine detail darkens";
    if (a.GammaSpaceMean > a.LinearMean + 0.005) return "fine detail brightens";
    return "on this pattern the same as linear light";
}

std::string VerdictWords(const TRingAnalysis& a, const TChannelAnalysis& c) {
    if (c.Verdict == "linear") return "averages in linear light: levels kept";
    if (c.Verdict == "gamma") return "averages gamma-encoded values: " + GammaEffect(a);
    if (c.Verdict == "withheld") return "working space withheld: " + a.VerdictWithheld;
    return "blends too little to tell how it averages";
}

std::string WorkingSpace(const TRingAnalysis& a, const TChannelAnalysis& c) {
    const std::string exponent = c.WorkingGamma ? " (working gamma " + Format(*c.WorkingGamma, "%.2f") + ")" : "";
    if (c.Verdict == "linear") return "linear light" + exponent + ": levels kept";
    if (c.Verdict == "gamma") return "gamma-encoded values" + exponent + ": " + GammaEffect(a);
    if (c.Verdict == "withheld") return "withheld: " + a.VerdictWithheld;
    return "undetermined: the scaler blends too little to tell";
}

std::string GammaOrigin(const std::string& from) {
    if (from == "metadata") return "from the file's description";
    if (from == "name") return "from the file name";
    if (from == "detected") return "detected from the image";
    return "given";
}

std::string SourceOrigin(const TRingAnalysis& a) {
    if (a.SourceFrom == "metadata") return "from the file's description";
    // SourceEstimated counts only while SourceFrom is empty; a named origin overrides it.
    if (a.SourceFrom == "rings" || (a.SourceFrom.empty() && a.SourceEstimated)) return "estimated from the ring spacing";
    return "given";
}

std::string PatternGamma(const TRingAnalysis& a) {
    return (a.GammaText.empty() ? Format(a.Gamma, "%.2f") : a.GammaText) + " (" + GammaOrigin(a.GammaFrom) + ")";
}

// Call only when GammaFits holds a value.
std::string GammaFitsWords(const TRingAnalysis& a) {
    return "the image fits gamma " + *a.GammaFits + " instead; the figures are measured with " + a.GammaText;
}

std::string LevelsWords(const TRingAnalysis& a) {
    return "black " + Level(a.Levels.Black) + ", white " + Level(a.Levels.White) +
           (a.MaxValue != 255 ? " of 0.." + std::to_string(a.MaxValue) : "") + " (undone before measuring)";
}

std::string PlaceWords(const TRingAnalysis& a) {
    std::string out = "x " + Format(a.PatternLeft, "%.1f") + " to " + Format(a.PatternRight, "%.1f") + ", y " +
                      Format(a.PatternTop, "%.1f") + " to " + Format(a.PatternBottom, "%.1f") + " in the image:";
    if (a.Framed) out += " inside a frame (letterbox or canvas)";
    if (a.Framed && a.Cropped) out += ";";
    if (a.Cropped) out += " cropped, part of the pattern lies outside the image";
    return out;
}

std::string ScaleWords(const TRingAnalysis& a) {
    // A scale within 0.001 of 1 counts as unscaled. Scales of 0.5 and 1 read "reduced across,
    // unscaled down".
    auto kind = [](double s) { return s < 0.999 ? "reduced" : s > 1.001 ? "enlarged" : "unscaled"; };
    const std::string x = kind(a.ScaleX), y = kind(a.ScaleY);
    return x == y ? x : x + " across, " + y + " down";
}

std::string ConventionWords(const TRingAnalysis& a, const char* format, const char* unit) {
    if (a.Convention == "unknown" || a.Convention.empty())
        return std::string("pixel-grid convention unknown") + (a.Cropped ? " (the pattern is cropped)" : "");
    return a.Convention + " (offset " + Format(a.OffsetX, format) + ", " + Format(a.OffsetY, format) + unit + ")";
}

std::string Mtf50Words(const TChannelAnalysis& c, const TMtf50& m) {
    if (m) return Format(*m, "%.3f");
    // Mtf50 sets this flag only after following the curve's trend to the limit without falling
    // below half, so it is a finding and is told before the reasons for an unknown value.
    if (m.StaysAbove) return "stays above half up to the limit";
    if (AllWithheld(c)) return "unknown (figures withheld)";
    if (c.WithheldAbove) return "unknown (figures withheld above " + Short(*c.WithheldAbove) + ")";
    return "unknown (a gap where it may cross)";
}

std::string Mtf50Line(const TChannelAnalysis& c) {
    const std::string h = Mtf50Words(c, c.Mtf50Horizontal), v = Mtf50Words(c, c.Mtf50Vertical);
    if (c.Mtf50Horizontal && c.Mtf50Vertical) return "horizontal " + h + ", vertical " + v + " cycles per pixel";
    // Two numbers have already returned above, so equal texts here are a shared reason, said once.
    if (h == v) return h + ", horizontally and vertically";
    return "horizontal " + h + (c.Mtf50Horizontal ? " cycles per pixel" : "") + "; vertical " + v +
           (c.Mtf50Vertical ? " cycles per pixel" : "");
}

std::string AliasLine(const TChannelAnalysis& c) {
    // False rings are those the output grid cannot hold, whatever the source's limit.
    if (AllWithheld(c)) return "not measured (figures withheld)";
    if (c.AliasTiles == 0) return "not measured: no rings lie beyond the output grid's limit of 0.5 cycles per pixel";
    return Format(c.Alias, "%.3f") + ", " + AliasWords(c) + ": the RMS of A over " + std::to_string(c.AliasTiles) +
           " tiles beyond the output grid's limit of 0.5 cycles per pixel (0 none, 1 as strong as the rings themselves)";
}

std::string OvershootLine(const TPeak& p) {
    return "up to " + Format(p.A, "%.2f") + " at " + Format(p.F, "%.2f") + " cycles per pixel: A above 1, the scaler sharpens";
}

std::string NoFigureWords(const TRingAnalysis& a, const TChannelAnalysis& c) {
    if (AllWithheld(c)) return "- : no figure. All the figures are withheld.";
    std::vector<std::string> reasons;
    // The larger limit is tested, so one axis reaching the grid's limit is enough. With only the
    // other axis enlarged, this reason and the next both appear.
    if (std::max(a.LimitX, a.LimitY) >= 0.5 - 1e-6)
        reasons.push_back("within 0.03 of the output grid's limit of 0.5 cycles per pixel the rings' phase decides, not the scaler");
    if (Enlarged(a)) reasons.push_back("at or above " + LimitWords(a) + " the source holds no rings");
    if (c.WithheldAbove) reasons.push_back(WithheldWhich(c) + " the figures are withheld");
    // Added unconditionally, so the list is never empty and the sentence always has a reason.
    reasons.push_back("elsewhere the curve has a gap");
    std::string out = "- : no figure.";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        std::string reason = reasons[i];
        // Only the first reason opens the sentence. The cast to unsigned char is needed because
        // toupper is undefined for negative values other than EOF.
        if (i == 0) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        out += (i == 0 ? " " : "; ") + reason;
    }
    return out + ".";
}

}  // namespace ringtide::report
