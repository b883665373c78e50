// Text, JSON and SVG forms of an analysis, written without any window library.
#include "analysis/AnalysisReport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>
#include <string_view>

namespace ringtide {

namespace {

// A number as printf writes it, except that a value that rounds to zero is
// written as zero: a figure of -0.0001 would otherwise read "-0.000", which
// looks like a sign that means something.
std::string Format(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    const std::string_view written(text);
    const std::string_view mantissa = written.substr(0, written.find_first_of("eE"));
    if (mantissa.find('-') != std::string_view::npos && mantissa.find_first_of("123456789") == std::string_view::npos)
        std::snprintf(text, sizeof text, format, 0.0);
    return text;
}

// For JSON: a number, or null where there is none.
std::string Number(double v, const char* format = "%.6g") { return std::isfinite(v) ? Format(v, format) : "null"; }

std::string Optional(const std::optional<double>& v, const char* format = "%.6g") { return v ? Number(*v, format) : "null"; }

// For people: a frequency or limit with at most two decimals and no trailing
// zeros, as 0.5 or 0.33.
std::string Short(double v) {
    std::string s = Format(v, "%.2f");
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// A code value: whole where it is whole, else with one decimal.
std::string Level(double v) { return std::abs(v - std::round(v)) < 0.05 ? Format(std::round(v), "%.0f") : Format(v, "%.1f"); }

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* Bool(bool v) { return v ? "true" : "false"; }

// Splits text at spaces into lines of at most width characters (a longer
// word stands alone on its line).
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Where a limit lies below the output grid's, the source's rings end there.
bool Enlarged(const TRingAnalysis& a) { return std::min(a.LimitX, a.LimitY) < 0.5 - 1e-6; }

// Along the diagonal both axes carry |f| / sqrt 2, so the rings there reach
// the per-axis limit at sqrt 2 times it.
double DiagonalLimit(const TRingAnalysis& a) { return std::numbers::sqrt2 * std::min(a.LimitX, a.LimitY); }

// Near a limit the sampled rings' contrast depends on their phase more than
// on the scaler: 0.03 cycles per pixel at the output grid's limit, the same
// share of a lower one.
double PhaseBand(double limit) { return 0.06 * limit; }

// The limit the figures end at, named for what it is.
std::string LimitWords(const TRingAnalysis& a) {
    if (std::abs(a.LimitX - a.LimitY) > 0.005)
        return std::string(a.LimitX < 0.5 - 1e-6 || a.LimitY < 0.5 - 1e-6 ? "the source's limits" : "the limits") + " of " +
               Short(a.LimitX) + " horizontally and " + Short(a.LimitY) + " vertically, in cycles per pixel";
    return (Enlarged(a) ? "the source's limit of " : "the output grid's limit of ") + Short(std::min(a.LimitX, a.LimitY)) +
           " cycles per pixel";
}

// A curve's figure at f, or nothing where the table shows none: a gap, at or
// above the limit the source's rings end at, or among the withheld figures.
std::optional<double> FigureAt(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit) {
    if (f >= limit - 1e-9) return std::nullopt;
    if (c.WithheldAbove && f > *c.WithheldAbove + 1e-9) return std::nullopt;
    return ResponseAt(curve, f, c.MaxStep);
}

struct TCurveView {
    const char* Name;
    const std::vector<TCurvePoint>* Curve;
    double Limit;
};

std::vector<TCurveView> Curves(const TRingAnalysis& a, const TChannelAnalysis& c) {
    return {{"horizontal", &c.Horizontal, a.LimitX}, {"vertical", &c.Vertical, a.LimitY}, {"diagonal", &c.Diagonal, DiagonalLimit(a)}};
}

// Whether a curve point is one the report shows: below its limit and not withheld.
bool Shown(const TChannelAnalysis& c, const TCurvePoint& p, double limit) {
    return p.F < limit && !(c.WithheldAbove && p.F > *c.WithheldAbove + 1e-9);
}

// Whether every figure of the response is withheld, not only the finer ones.
bool AllWithheld(const TChannelAnalysis& c) { return c.WithheldAbove && *c.WithheldAbove <= 0; }

// Which figures are withheld, to follow "figures" or "the figures are".
std::string WithheldWhich(const TChannelAnalysis& c) { return AllWithheld(c) ? "all" : "above " + Short(*c.WithheldAbove); }

// The reason as the reader meets it after the label "withheld": without a
// leading "figures withheld:" that would repeat the label.
std::string WithheldWords(const TChannelAnalysis& c) {
    std::string reason = c.WithheldReason.empty() ? "too few rings to measure" : c.WithheldReason;
    for (const char* lead : {"figures withheld: ", "Figures withheld: "})
        if (reason.rfind(lead, 0) == 0) reason.erase(0, std::strlen(lead));
    return (AllWithheld(c) ? "all figures: " : "above " + Short(*c.WithheldAbove) + " cycles per pixel: ") + reason;
}

// The fit's own noise keeps an unsharpened scaler's A within 0.02 of 1, so
// only more than that is called overshoot.
constexpr double OvershootFrom = 1.02;

struct TPeak {
    double F = 0, A = 0;
};

// The highest A shown away from the limits, when it is overshoot.
std::optional<TPeak> Overshoot(const TRingAnalysis& a, const TChannelAnalysis& c) {
    TPeak peak;
    for (const TCurveView& v : Curves(a, c))
        for (const TCurvePoint& p : *v.Curve)
            if (Shown(c, p, v.Limit - PhaseBand(v.Limit)) && p.A > peak.A) peak = {p.F, p.A};
    if (peak.A > OvershootFrom) return peak;
    return std::nullopt;
}

std::string AliasWords(const TChannelAnalysis& c) {
    // No rings beyond the output grid's limit (an enlargement): none to fold back.
    if (c.AliasTiles == 0) return "no false rings possible (nothing finer than the output grid)";
    if (c.Alias < 0.02) return "no false rings";
    if (c.Alias < 0.06) return "few false rings";
    if (c.Alias < 0.2) return "some false rings";
    return "strong false rings";
}

// What averaging gamma-encoded values does to fine detail on this pattern:
// blended rings' mean level moves from the linear one towards the blended one.
std::string GammaEffect(const TRingAnalysis& a) {
    if (a.GammaSpaceMean < a.LinearMean - 0.005) return "fine detail darkens";
    if (a.GammaSpaceMean > a.LinearMean + 0.005) return "fine detail brightens";
    return "on this pattern the same as linear light";
}

std::string VerdictWords(const TRingAnalysis& a, const TChannelAnalysis& c) {
    if (c.Verdict == "linear") return "averages in linear light: levels kept";
    if (c.Verdict == "gamma") return "averages gamma-encoded values: " + GammaEffect(a);
    return "blends too little to tell how it averages";
}

// The working space as the table's line says it.
std::string WorkingSpace(const TRingAnalysis& a, const TChannelAnalysis& c) {
    const std::string exponent = c.WorkingGamma ? " (working gamma " + Format(*c.WorkingGamma, "%.2f") + ")" : "";
    if (c.Verdict == "linear") return "linear light" + exponent + ": levels kept";
    if (c.Verdict == "gamma") return "gamma-encoded values" + exponent + ": " + GammaEffect(a);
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
    if (a.SourceFrom == "rings" || (a.SourceFrom.empty() && a.SourceEstimated)) return "estimated from the ring spacing";
    return "given";
}

std::string PatternGamma(const TRingAnalysis& a) {
    return (a.GammaText.empty() ? Format(a.Gamma, "%.2f") : a.GammaText) + " (" + GammaOrigin(a.GammaFrom) + ")";
}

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
    auto kind = [](double s) { return s < 0.999 ? "reduced" : s > 1.001 ? "enlarged" : "unscaled"; };
    const std::string x = kind(a.ScaleX), y = kind(a.ScaleY);
    return x == y ? x : x + " across, " + y + " down";
}

// The pixel-grid convention with the centre's offset against pixel centres;
// a crop hides where the grid began, and the offset means nothing then.
std::string ConventionWords(const TRingAnalysis& a, const char* format, const char* unit) {
    if (a.Convention == "unknown" || a.Convention.empty())
        return std::string("pixel-grid convention unknown") + (a.Cropped ? " (the pattern is cropped)" : "");
    return a.Convention + " (offset " + Format(a.OffsetX, format) + ", " + Format(a.OffsetY, format) + unit + ")";
}

// One axis's MTF50 for the table: a number, or why there is none.
std::string Mtf50Words(const TChannelAnalysis& c, const TMtf50& m) {
    if (m) return Format(*m, "%.3f");
    if (m.StaysAbove) return "stays above half up to the limit";
    if (AllWithheld(c)) return "unknown (figures withheld)";
    if (c.WithheldAbove) return "unknown (figures withheld above " + Short(*c.WithheldAbove) + ")";
    return "unknown (a gap where it may cross)";
}

std::string Mtf50Line(const TChannelAnalysis& c) {
    const std::string h = Mtf50Words(c, c.Mtf50Horizontal), v = Mtf50Words(c, c.Mtf50Vertical);
    if (c.Mtf50Horizontal && c.Mtf50Vertical) return "horizontal " + h + ", vertical " + v + " cycles per pixel";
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

// Why the table shows "-" where it does, for the reasons this analysis has.
std::string NoFigureWords(const TRingAnalysis& a, const TChannelAnalysis& c) {
    if (AllWithheld(c)) return "- : no figure. All the figures are withheld.";
    std::vector<std::string> reasons;
    if (std::max(a.LimitX, a.LimitY) >= 0.5 - 1e-6)
        reasons.push_back("within 0.03 of the output grid's limit of 0.5 cycles per pixel the rings' phase decides, not the scaler");
    if (Enlarged(a)) reasons.push_back("at or above " + LimitWords(a) + " the source holds no rings");
    if (c.WithheldAbove) reasons.push_back(WithheldWhich(c) + " the figures are withheld");
    reasons.push_back("elsewhere the curve has a gap");
    std::string out = "- : no figure.";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        std::string reason = reasons[i];
        if (i == 0) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        out += (i == 0 ? " " : "; ") + reason;
    }
    return out + ".";
}

constexpr const char* AWords = "A: the share of the rings' contrast kept, in linear light (1 whole, above 1 sharpened).";

}  // namespace

std::optional<std::string> GammaFromFileName(const std::string& fileName) {
#ifdef _WIN32
    const auto slash = fileName.find_last_of("/\\:");
#else
    const auto slash = fileName.find_last_of('/');
#endif
    std::string_view name(fileName);
    if (slash != std::string::npos) name.remove_prefix(slash + 1);
    // ringtide-<digits>x<digits>-gamma-<g>.<letters and digits>
    auto take = [&](std::string_view text) {
        if (name.substr(0, text.size()) != text) return false;
        name.remove_prefix(text.size());
        return true;
    };
    auto digits = [&] {
        std::size_t n = 0;
        while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n])) != 0) ++n;
        name.remove_prefix(n);
        return n > 0;
    };
    if (!take("ringtide-") || !digits() || !take("x") || !digits() || !take("-gamma-")) return std::nullopt;
    for (const char* gamma : {"0.67", "1.0", "1.5", "2.2", "none"}) {
        std::string_view rest = name;
        if (rest.substr(0, std::strlen(gamma)) != gamma) continue;
        rest.remove_prefix(std::strlen(gamma));
        if (rest.size() < 2 || rest[0] != '.') continue;
        rest.remove_prefix(1);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            return std::string(gamma);
    }
    return std::nullopt;
}


std::string ReportSummary(const TRingAnalysis& a) {
    const TChannelAnalysis& c = a.Channels.front();
    std::vector<std::string> parts;

    // What it keeps at a frequency well inside the limit both axes share.
    std::string response;
    const double limit = std::min(a.LimitX, a.LimitY);
    for (double f : {0.2, 0.1}) {
        if (f >= limit - PhaseBand(limit)) continue;
        const auto h = FigureAt(c, c.Horizontal, f, a.LimitX), v = FigureAt(c, c.Vertical, f, a.LimitY);
        if (!h && !v) continue;
        auto percent = [](double value) { return Format(100 * value, "%.0f") + " %"; };
        if (h && v && percent(*h) != percent(*v))
            response = "keeps " + percent(*h) + " horizontally, " + percent(*v) + " vertically at " + Short(f);
        else
            response = "keeps " + percent(h ? *h : *v) + " at " + Short(f);
        break;
    }
    auto half = [](const TMtf50& m) -> std::string {
        if (m) return "half at " + Format(*m, "%.2f");
        if (m.StaysAbove) return "above half up to the limit";
        return "unknown where it halves";
    };
    std::string halves = half(c.Mtf50Horizontal);
    if (half(c.Mtf50Vertical) != halves) {
        if (c.Mtf50Horizontal && c.Mtf50Vertical)
            halves = "half at " + Format(*c.Mtf50Horizontal, "%.2f") + " horizontally, " + Format(*c.Mtf50Vertical, "%.2f") +
                     " vertically";
        else
            halves += " horizontally, " + half(c.Mtf50Vertical) + " vertically";
    }
    if (AllWithheld(c)) {
        parts.push_back("response withheld: too few rings to measure it");
    } else {
        parts.push_back(response.empty() ? halves : response + ", " + halves);
        if (const auto peak = Overshoot(a, c))
            parts.push_back("sharpened: overshoot up to " + Format(peak->A, "%.2f") + " at " + Format(peak->F, "%.2f"));
        parts.push_back(AliasWords(c) + (c.AliasTiles > 0 ? " (alias " + Format(c.Alias, "%.2f") + ")" : ""));
    }
    parts.push_back(VerdictWords(a, c));
    if (c.WithheldAbove && !AllWithheld(c)) parts.push_back("figures above " + Short(*c.WithheldAbove) + " withheld");
    if (a.GammaFits) parts.push_back("the image fits gamma " + *a.GammaFits + ", not " + a.GammaText);

    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

std::string ReportText(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    std::string out = "Ringtide analysis of " + source.FileName + " (" + source.Format +
                      (source.Lossy ? ", lossy: its compression distorts the figures" : "") + ")\n";
    out += "  " + ReportSummary(a) + "\n";
    // A labelled field, its value wrapped under itself.
    constexpr std::size_t Columns = 96;
    auto field = [&](const std::string& label, const std::string& value) {
        std::string name = label;
        name.resize(std::max<std::size_t>(label.size() + 2, 15), ' ');
        const std::vector<std::string> lines = Wrap(value, Columns - 2 - name.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            out += "  " + (i == 0 ? name : std::string(name.size(), ' ')) + lines[i] + "\n";
    };
    auto note = [&](const std::string& value) {
        for (const std::string& line : Wrap(value, Columns - 2)) out += "  " + line + "\n";
    };

    field("image", std::to_string(a.Width) + " x " + std::to_string(a.Height) + " pixels" +
                       (a.MaxValue != 255 ? ", code values 0.." + std::to_string(a.MaxValue) : ""));
    field("source", std::to_string(a.SourceWidth) + " x " + std::to_string(a.SourceHeight) + " pixels before scaling (" +
                        SourceOrigin(a) + ")");
    field("pattern gamma", PatternGamma(a));
    if (a.GammaFits) field("", GammaFitsWords(a));
    if (a.Levels.Changed) field("levels", LevelsWords(a));
    if (a.Framed || a.Cropped) field("pattern place", PlaceWords(a));
    field("scale", "x " + Format(a.ScaleX, "%.5f") + ", y " + Format(a.ScaleY, "%.5f") + " (" + ScaleWords(a) + ")");
    field("centre", "(" + Format(a.CentreX, "%.3f") + ", " + Format(a.CentreY, "%.3f") + "): " + ConventionWords(a, "%+.3f", " pixels"));
    field("working space", WorkingSpace(a, c));

    std::string header = "  response       cycles/pixel";
    for (double f : TableFrequencies) header += "  " + Format(f, "%5.2f");
    out += header + "\n";
    for (const TCurveView& v : Curves(a, c)) {
        char label[40];
        std::snprintf(label, sizeof label, "    %-25s", v.Name);
        out += label;
        for (double f : TableFrequencies) {
            const auto value = FigureAt(c, *v.Curve, f, v.Limit);
            out += "  " + (value ? Format(*value, "%5.3f") : std::string("    -"));
        }
        out += "\n";
    }
    field("MTF50", Mtf50Line(c));
    if (const auto peak = Overshoot(a, c)) field("overshoot", OvershootLine(*peak));
    field("alias", AliasLine(c));
    if (c.WithheldAbove) field("withheld", WithheldWords(c));
    for (const std::string& text : a.Notes) field("note", text);
    for (std::size_t i = 1; i < a.Channels.size(); ++i) {
        const TChannelAnalysis& k = a.Channels[i];
        field(k.Name, "MTF50 " + Mtf50Line(k) + "; alias " + (k.AliasTiles > 0 ? Format(k.Alias, "%.3f") : "not measured") +
                          "; " + WorkingSpace(a, k));
    }
    note(AWords);
    note(NoFigureWords(a, c));
    return out;
}

namespace {

std::string JsonCurve(const std::vector<TCurvePoint>& curve) {
    std::string out = "[";
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (i > 0) out += ", ";
        out += "[" + Number(curve[i].F, "%.4f") + ", " + Number(curve[i].A, "%.4f") + "]";
    }
    return out + "]";
}

std::string JsonMtf50(const TChannelAnalysis& c) {
    return std::string("{\"horizontal\": ") + Optional(c.Mtf50Horizontal.F, "%.4f") + ", \"vertical\": " +
           Optional(c.Mtf50Vertical.F, "%.4f") + ", \"horizontal_stays_above\": " + Bool(c.Mtf50Horizontal.StaysAbove) +
           ", \"vertical_stays_above\": " + Bool(c.Mtf50Vertical.StaysAbove) + "}";
}

std::string JsonWithheld(const TChannelAnalysis& c) {
    if (!c.WithheldAbove) return "null";
    return "{\"above\": " + Number(*c.WithheldAbove, "%.4f") + ", \"reason\": " + JsonString(c.WithheldReason) + "}";
}

std::string JsonChannel(const TChannelAnalysis& c, const std::string& indent) {
    std::string out;
    out += indent + "\"response\": {\"horizontal\": " + JsonCurve(c.Horizontal) + ",\n";
    out += indent + "  \"vertical\": " + JsonCurve(c.Vertical) + ",\n";
    out += indent + "  \"diagonal\": " + JsonCurve(c.Diagonal) + "},\n";
    out += indent + "\"mtf50\": " + JsonMtf50(c) + ",\n";
    out += indent + "\"withheld\": " + JsonWithheld(c) + ",\n";
    out += indent + "\"alias\": " + Number(c.Alias, "%.4f") + ",\n";
    out += indent + "\"alias_tiles\": " + std::to_string(c.AliasTiles) + ",\n";
    out += indent + "\"mean_level\": " + JsonCurve(c.MeanLevel) + ",\n";
    out += indent + "\"verdict\": " + JsonString(c.Verdict) + ",\n";
    out += indent + "\"working_gamma\": " + Optional(c.WorkingGamma, "%.3f");
    return out;
}

}  // namespace

std::string ReportJson(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(source.FileName) + ",\n";
    out += "  \"format\": " + JsonString(source.Format) + ", \"lossy\": " + Bool(source.Lossy) + ",\n";
    out += "  \"summary\": " + JsonString(ReportSummary(a)) + ",\n";
    out += "  \"width\": " + std::to_string(a.Width) + ", \"height\": " + std::to_string(a.Height) + ",\n";
    out += "  \"source\": {\"width\": " + std::to_string(a.SourceWidth) + ", \"height\": " + std::to_string(a.SourceHeight) +
           ", \"estimated\": " + Bool(a.SourceEstimated) + ", \"from\": " + JsonString(a.SourceFrom) + "},\n";
    out += "  \"levels\": {\"black\": " + Number(a.Levels.Black, "%.6g") + ", \"white\": " + Number(a.Levels.White, "%.6g") +
           ", \"changed\": " + Bool(a.Levels.Changed) + "},\n";
    out += "  \"pattern\": {\"left\": " + Number(a.PatternLeft, "%.3f") + ", \"top\": " + Number(a.PatternTop, "%.3f") +
           ", \"right\": " + Number(a.PatternRight, "%.3f") + ", \"bottom\": " + Number(a.PatternBottom, "%.3f") +
           ", \"framed\": " + Bool(a.Framed) + ", \"cropped\": " + Bool(a.Cropped) + "},\n";
    out += "  \"scale\": {\"x\": " + Number(a.ScaleX, "%.6f") + ", \"y\": " + Number(a.ScaleY, "%.6f") + "},\n";
    out += "  \"limit\": {\"x\": " + Number(a.LimitX, "%.4f") + ", \"y\": " + Number(a.LimitY, "%.4f") + "},\n";
    out += "  \"centre\": {\"x\": " + Number(a.CentreX, "%.4f") + ", \"y\": " + Number(a.CentreY, "%.4f") + "},\n";
    out += "  \"offset\": {\"x\": " + Number(a.OffsetX, "%.4f") + ", \"y\": " + Number(a.OffsetY, "%.4f") + "},\n";
    out += "  \"convention\": " + JsonString(a.Convention) + ",\n";
    out += "  \"response\": {\"horizontal\": " + JsonCurve(c.Horizontal) + ",\n";
    out += "    \"vertical\": " + JsonCurve(c.Vertical) + ",\n";
    out += "    \"diagonal\": " + JsonCurve(c.Diagonal) + "},\n";
    out += "  \"mtf50\": " + JsonMtf50(c) + ",\n";
    out += "  \"withheld\": " + JsonWithheld(c) + ",\n";
    out += "  \"alias\": " + Number(c.Alias, "%.4f") + ",\n";
    out += "  \"alias_tiles\": " + std::to_string(c.AliasTiles) + ",\n";
    out += "  \"gamma\": {\"pattern\": " + Number(a.Gamma, "%.4g") + ", \"pattern_text\": " + JsonString(a.GammaText) +
           ", \"pattern_from\": " + JsonString(a.GammaFrom) + ", \"fits\": " + (a.GammaFits ? JsonString(*a.GammaFits) : "null") +
           ",\n    \"verdict\": " + JsonString(c.Verdict) + ", \"working_gamma\": " + Optional(c.WorkingGamma, "%.3f") + ",\n";
    out += "    \"linear_mean\": " + Number(a.LinearMean, "%.4f") + ", \"gamma_space_mean\": " +
           Number(a.GammaSpaceMean, "%.4f") + "},\n";
    out += "  \"notes\": [";
    for (std::size_t i = 0; i < a.Notes.size(); ++i) out += (i > 0 ? ", " : "") + JsonString(a.Notes[i]);
    out += "],\n";
    out += "  \"mean_level\": " + JsonCurve(c.MeanLevel);
    if (a.Channels.size() > 1) {
        out += ",\n  \"channels\": {";
        for (std::size_t i = 1; i < a.Channels.size(); ++i) {
            out += (i > 1 ? ",\n    " : "\n    ") + JsonString(a.Channels[i].Name) + ": {\n";
            out += JsonChannel(a.Channels[i], "      ") + "}";
        }
        out += "}";
    }
    out += "\n}\n";
    return out;
}

namespace {

// A plot's frame: data ranges onto a rectangle of the page.
struct TFrame {
    double X, Y, W, H;
    double F0, F1, A0, A1;
    double Px(double f) const { return X + (f - F0) / (F1 - F0) * W; }
    double Py(double a) const { return Y + H - (std::clamp(a, A0, A1) - A0) / (A1 - A0) * H; }
};

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Text(double x, double y, const std::string& text, const char* extra = "") {
    return "<text x=\"" + Number(x, "%.1f") + "\" y=\"" + Number(y, "%.1f") + "\"" + extra + ">" + Escape(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
    return "<line x1=\"" + Number(x1, "%.1f") + "\" y1=\"" + Number(y1, "%.1f") + "\" x2=\"" + Number(x2, "%.1f") + "\" y2=\"" +
           Number(y2, "%.1f") + "\" " + style + "/>\n";
}

std::string Rect(double x, double y, double w, double h, const std::string& style) {
    return "<rect x=\"" + Number(x, "%.1f") + "\" y=\"" + Number(y, "%.1f") + "\" width=\"" + Number(w, "%.1f") + "\" height=\"" +
           Number(h, "%.1f") + "\" " + style + "/>\n";
}

// Diagonal hatching over a rectangle, each stroke cut to it: the pages keep
// to plain lines, which every renderer of them draws.
std::string Hatch(double x, double y, double w, double h, double spacing, const char* colour) {
    std::string out;
    // Strokes rise to the right: x + (y + h - Y) along each, starting at offsets t along the bottom edge.
    for (double t = spacing / 2 - h; t < w; t += spacing) {
        double x1 = x + t, y1 = y + h, x2 = x + t + h, y2 = y;
        if (x1 < x) {
            y1 -= x - x1;
            x1 = x;
        }
        if (x2 > x + w) {
            y2 += x2 - (x + w);
            x2 = x + w;
        }
        if (x2 > x1) out += Line(x1, y1, x2, y2, "stroke=\"" + std::string(colour) + "\" stroke-width=\"1\"");
    }
    return out;
}

std::string Axes(const TFrame& f, double fStep, double aStep, const std::string& xLabel, const std::string& yLabel) {
    std::string out = Rect(f.X, f.Y, f.W, f.H, "fill=\"#ffffff\" stroke=\"#888\"");
    for (double v = f.F0; v <= f.F1 + 1e-9; v += fStep) {
        out += Line(f.Px(v), f.Y, f.Px(v), f.Y + f.H, "stroke=\"#e4e4e4\"");
        out += Text(f.Px(v), f.Y + f.H + 14, Format(v, "%.2g"), " text-anchor=\"middle\"");
    }
    for (double v = f.A0; v <= f.A1 + 1e-9; v += aStep) {
        out += Line(f.X, f.Py(v), f.X + f.W, f.Py(v), "stroke=\"#e4e4e4\"");
        out += Text(f.X - 6, f.Py(v) + 4, Format(v, "%.3g"), " text-anchor=\"end\"");
    }
    out += Text(f.X + f.W / 2, f.Y + f.H + 30, xLabel, " text-anchor=\"middle\"");
    out += "<text transform=\"translate(" + Number(f.X - 40, "%.1f") + "," + Number(f.Y + f.H / 2, "%.1f") +
           ") rotate(-90)\" text-anchor=\"middle\">" + Escape(yLabel) + "</text>\n";
    return out;
}

// A curve as polylines, broken where it has a gap, drawn only where shown says.
std::string Curve(const TFrame& f, const std::vector<TCurvePoint>& curve, const char* colour, double breakAt,
                  const std::function<bool(const TCurvePoint&)>& shown, const char* dashes = nullptr) {
    std::string out;
    std::string points;
    auto flush = [&] {
        if (!points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"" +
                   (dashes ? std::string(" stroke-dasharray=\"") + dashes + "\"" : std::string()) + " points=\"" + points + "\"/>\n";
        points.clear();
    };
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].F < f.F0 || curve[i].F > f.F1 || !shown(curve[i])) {
            flush();
            continue;
        }
        if (i > 0 && curve[i].F - curve[i - 1].F > breakAt) flush();
        points += Number(f.Px(curve[i].F), "%.1f") + "," + Number(f.Py(curve[i].A), "%.1f") + " ";
    }
    flush();
    return out;
}

// A perceptually ordered colour for A in 0..1.2 (dark blue through green to yellow).
std::string MapColour(double a) {
    static const double stops[][3] = {{0.07, 0.04, 0.30}, {0.23, 0.32, 0.55}, {0.13, 0.57, 0.55},
                                      {0.37, 0.79, 0.38}, {0.99, 0.91, 0.14}, {1.00, 0.55, 0.35}};
    const double t = std::clamp(a / 1.2, 0.0, 1.0) * 5;
    const int i = std::min(static_cast<int>(t), 4);
    const double u = t - i;
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(255 * (stops[i][0] + u * (stops[i + 1][0] - stops[i][0]))),
                  static_cast<int>(255 * (stops[i][1] + u * (stops[i + 1][1] - stops[i][1]))),
                  static_cast<int>(255 * (stops[i][2] + u * (stops[i + 1][2] - stops[i][2]))));
    return text;
}

}  // namespace

std::string ReportSvg(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    constexpr int PageW = 1000;
    std::string out;
    out += Text(24, 30, "Ringtide analysis: " + source.FileName, " font-size=\"18\" font-weight=\"bold\"");
    // The plain summary first, in lines the page's width holds.
    double y = 54;
    for (const std::string& line : Wrap(ReportSummary(a), 118)) {
        out += Text(24, y, line, " font-size=\"14\"");
        y += 19;
    }
    std::string about = std::to_string(a.Width) + " x " + std::to_string(a.Height) + " pixels from " + std::to_string(a.SourceWidth) +
                        " x " + std::to_string(a.SourceHeight) + " (" + SourceOrigin(a) + "), scale " + Format(a.ScaleX, "%.4f") +
                        " x " + Format(a.ScaleY, "%.4f") + ", " +
                        (a.Convention == "unknown" || a.Convention.empty() ? "grid convention unknown" : a.Convention) + ", pattern gamma " + PatternGamma(a) +
                        (source.Lossy ? ", lossy " + source.Format : "");
    for (const std::string& line : Wrap(about, 150)) {
        out += Text(24, y, line, " fill=\"#444\"");
        y += 16;
    }
    // Everything below moves down by what the lines above took beyond one each.
    const double top = y + 28;

    // Response curves with the ideal: everything kept up to the limit, nothing after.
    const double limit = std::min(a.LimitX, a.LimitY);
    const bool enlarged = Enlarged(a);
    const TFrame response{70, top, 400, 260, 0, 0.75, 0, 1.2};
    out += Text(response.X, response.Y - 8, "Response A against frequency", " font-weight=\"bold\"");
    out += Axes(response, 0.1, 0.2, "cycles per output pixel", "A (1 = kept whole)");
    const double band = PhaseBand(limit);
    out += Rect(response.Px(limit - band), response.Y, response.Px(limit + band) - response.Px(limit - band), response.H,
                "fill=\"#000\" fill-opacity=\"0.06\"");
    if (c.WithheldAbove && *c.WithheldAbove < response.F1) {
        const double x = response.Px(std::max(*c.WithheldAbove, 0.0)), w = response.X + response.W - x;
        out += Hatch(x, response.Y, w, response.H, 9, "#c8c8c8");
        out += Line(x, response.Y, x, response.Y + response.H, "stroke=\"#999\"");
        // Centred in the hatched region on a white ground, in two short lines
        // so that a narrow region holds them; no curve is drawn there.
        const double cx = x + w / 2, cy = response.Y + response.H / 2;
        out += Rect(cx - 48, cy - 22, 96, 38, "fill=\"#ffffff\"");
        out += Text(cx, cy - 6, "withheld:", " fill=\"#555\" text-anchor=\"middle\"");
        out += Text(cx, cy + 10, "too few rings", " fill=\"#555\" text-anchor=\"middle\"");
    }
    out += "<polyline fill=\"none\" stroke=\"#999\" stroke-dasharray=\"6 4\" points=\"" + Number(response.Px(0), "%.1f") + "," +
           Number(response.Py(1), "%.1f") + " " + Number(response.Px(limit), "%.1f") + "," + Number(response.Py(1), "%.1f") + " " +
           Number(response.Px(limit), "%.1f") + "," + Number(response.Py(0), "%.1f") + "\"/>\n";
    out += Text(response.Px(limit + band) + 4, response.Y + 14, "limit " + Short(limit), " fill=\"#777\"");
    out += Text(response.Px(limit + band) + 4, response.Y + 28, enlarged ? "(the source's)" : "(output grid)", " fill=\"#777\"");
    const std::vector<TCurveView> views = Curves(a, c);
    const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c"};
    for (std::size_t i = 0; i < views.size(); ++i) {
        const TCurveView& v = views[i];
        // The vertical dashed, so that where it lies on the horizontal curve both show.
        out += Curve(response, *v.Curve, colours[i], c.MaxStep, [&](const TCurvePoint& p) { return Shown(c, p, v.Limit); },
                     i == 1 ? "6 4" : nullptr);
    }
    // The legend in the frame's bottom left corner, where a response seldom
    // lies (low frequencies kept low), on white over what does.
    const double lx = response.X + 14, ly = response.Y + response.H - 46;
    if (!AllWithheld(c)) out += Rect(lx - 6, ly - 14, 104, 54, "fill=\"#ffffff\" fill-opacity=\"0.85\"");
    for (std::size_t i = 0; i < views.size() && !AllWithheld(c); ++i) {
        const double ry = ly + 16 * static_cast<double>(i);
        out += Line(lx, ry - 4, lx + 22, ry - 4,
                    "stroke=\"" + std::string(colours[i]) + "\" stroke-width=\"2\"" + (i == 1 ? " stroke-dasharray=\"6 4\"" : ""));
        out += Text(lx + 28, ry, views[i].Name);
    }

    // The map of A over the image, tiles at their places, with the lines where
    // the rings reach the limit.
    const double mapSide = 300;
    const double cell = std::min(mapSide / std::max(c.TilesX, 1), mapSide / std::max(c.TilesY, 1));
    const double mx = 560, my = top;
    out += Text(mx, my - 8, "A over the image (tile by tile)", " font-weight=\"bold\"");
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int ty = 0; ty < c.TilesY; ++ty) {
        int tx = 0;
        while (tx < c.TilesX) {
            const TTileFit& f = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx)];
            const std::string colour = f.Valid ? MapColour(std::round(f.A * 20) / 20) : "#d0d0d0";
            int run = 1;
            while (tx + run < c.TilesX) {
                const TTileFit& g = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx + run)];
                if ((g.Valid ? MapColour(std::round(g.A * 20) / 20) : "#d0d0d0") != colour) break;
                ++run;
            }
            out += "<rect x=\"" + Number(mx + tx * cell, "%.2f") + "\" y=\"" + Number(my + ty * cell, "%.2f") + "\" width=\"" +
                   Number(run * cell + 0.5, "%.2f") + "\" height=\"" + Number(cell + 0.5, "%.2f") + "\" fill=\"" + colour + "\"/>\n";
            tx += run;
        }
    }
    out += "</g>\n";
    // Tile centres are 8 pixels apart: the limit's lines at their pixel places.
    if (!c.Tiles.empty()) {
        const TTileFit& first = c.Tiles.front();
        auto toMapX = [&](double x) { return mx + (x - first.X) / 8 * cell + cell / 2; };
        auto toMapY = [&](double v) { return my + (v - first.Y) / 8 * cell + cell / 2; };
        const double alphaX = a.ScaleX > 0 ? std::numbers::pi / 2 / (a.ScaleX * a.ScaleX * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double alphaY = a.ScaleY > 0 ? std::numbers::pi / 2 / (a.ScaleY * a.ScaleY * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double right = mx + c.TilesX * cell, bottom = my + c.TilesY * cell;
        for (int s : {-1, 1}) {
            // The rings' frequency is alpha |x - centre| / pi cycles per pixel.
            if (alphaX > 0) {
                const double x = toMapX(a.CentreX + s * a.LimitX * std::numbers::pi / alphaX);
                if (x > mx && x < right) out += Line(x, my, x, bottom, "stroke=\"#fff\" stroke-dasharray=\"4 3\"");
            }
            if (alphaY > 0) {
                const double v = toMapY(a.CentreY + s * a.LimitY * std::numbers::pi / alphaY);
                if (v > my && v < bottom) out += Line(mx, v, right, v, "stroke=\"#fff\" stroke-dasharray=\"4 3\"");
            }
        }
        out += Rect(mx, my, right - mx, bottom - my, "fill=\"none\" stroke=\"#888\"");
    }
    for (int i = 0; i <= 6; ++i) {
        const double v = 0.2 * i;
        out += "<rect x=\"" + Number(mx + 320) + "\" y=\"" + Number(my + 260 - i * 40, "%.0f") +
               "\" width=\"16\" height=\"40\" fill=\"" + MapColour(v) + "\"/>\n";
        out += Text(mx + 342, my + 304 - i * 40 - 40 + 4, Format(v, "%.1f"));
    }
    {
        double cy = my + mapSide + 18;
        for (const std::string& line : Wrap("grey: no figure (a gap, or folded to zero); white dashes: " + LimitWords(a), 62)) {
            out += Text(mx, cy, line);
            cy += 15;
        }
    }

    // The mean level: where the scaler blends, averaging in gamma space moves it.
    double lo = std::min(a.GammaSpaceMean, a.LinearMean), hi = std::max(a.GammaSpaceMean, a.LinearMean);
    for (const TCurvePoint& p : c.MeanLevel) {
        lo = std::min(lo, p.A);
        hi = std::max(hi, p.A);
    }
    const double pad = std::max(0.02, (hi - lo) * 0.15);
    const double step = (hi - lo + 2 * pad) > 0.3 ? 0.1 : 0.05;
    lo = std::floor((lo - pad) / step) * step;
    hi = std::ceil((hi + pad) / step) * step;
    double fMax = 0.75;
    for (const TCurvePoint& p : c.MeanLevel) fMax = std::max(fMax, p.F);
    fMax = std::min(std::ceil(fMax * 4) / 4, 2.0);
    const TFrame level{70, top + 350, 400, 240, 0, fMax, lo, hi};
    out += Text(level.X, level.Y - 8, "Mean level (linear light) against |f|", " font-weight=\"bold\"");
    out += Axes(level, fMax > 1 ? 0.25 : 0.1, step, "cycles per output pixel, |(fx, fy)|", "mean level");
    // Each label on the side of its line away from the other line: the curve
    // runs between the two.
    auto reference = [&](double v, const char* colour, const std::string& label, bool below) {
        out += Line(level.X, level.Py(v), level.X + level.W, level.Py(v),
                    "stroke=\"" + std::string(colour) + "\" stroke-dasharray=\"6 4\"");
        out += Text(level.X + level.W - 4, level.Py(v) + (below ? 14 : -4), label,
                    (std::string(" text-anchor=\"end\" fill=\"") + colour + "\"").c_str());
    };
    const bool blendedBelow = a.GammaSpaceMean < a.LinearMean;
    reference(a.LinearMean, "#2a7", "linear light keeps " + Format(a.LinearMean, "%.3f"), !blendedBelow);
    if (std::abs(a.GammaSpaceMean - a.LinearMean) > 0.005)
        reference(a.GammaSpaceMean, "#c33", "gamma-encoded, fully blended " + Format(a.GammaSpaceMean, "%.3f"), blendedBelow);
    out += Curve(level, c.MeanLevel, "#444", 0.05, [](const TCurvePoint&) { return true; });

    // The figures in words, as the text report has them.
    const double sx = 560;
    double sy = top + 386;
    out += Text(sx, sy - 20, "Figures", " font-weight=\"bold\"");
    constexpr std::size_t Columns = 64;
    auto figure = [&](const std::string& label, const std::string& value) {
        const std::vector<std::string> lines = Wrap(label + ": " + value, Columns);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += Text(sx + (i == 0 ? 0 : 12), sy, lines[i]);
            sy += 16;
        }
    };
    figure("working space", WorkingSpace(a, c));
    figure("pattern gamma", PatternGamma(a));
    if (a.GammaFits) figure("but", GammaFitsWords(a));
    if (a.Levels.Changed) figure("levels", LevelsWords(a));
    if (a.Framed || a.Cropped) figure("pattern place", PlaceWords(a));
    figure("MTF50", Mtf50Line(c));
    if (const auto peak = Overshoot(a, c)) figure("overshoot", OvershootLine(*peak));
    figure("alias", AliasLine(c));
    figure("centre", "(" + Format(a.CentreX, "%.2f") + ", " + Format(a.CentreY, "%.2f") + "): " + ConventionWords(a, "%+.3f", ""));
    if (c.WithheldAbove) figure("withheld", WithheldWords(c));
    for (const std::string& text : a.Notes) figure("note", text);
    const double ty = sy + 14;
    out += Text(sx, ty, "f", " font-weight=\"bold\"");
    for (std::size_t r = 0; r < views.size(); ++r) out += Text(sx, ty + 18 * static_cast<double>(r + 1), views[r].Name);
    int column = 0;
    for (double f : TableFrequencies) {
        const double x = sx + 110 + 48 * column++;
        out += Text(x, ty, Format(f, "%.2f"), " font-weight=\"bold\" text-anchor=\"end\"");
        for (std::size_t r = 0; r < views.size(); ++r) {
            const auto v = FigureAt(c, *views[r].Curve, f, views[r].Limit);
            out += Text(x, ty + 18 * static_cast<double>(r + 1), v ? Format(*v, "%.3f") : "-", " text-anchor=\"end\"");
        }
    }
    sy = ty + 18 * static_cast<double>(views.size()) + 22;
    for (const std::string& text : {std::string(AWords), NoFigureWords(a, c)})
        for (const std::string& line : Wrap(text, Columns + 4)) {
            out += Text(sx, sy, line, " fill=\"#444\"");
            sy += 15;
        }

    const int pageH = static_cast<int>(std::ceil(std::max(level.Y + level.H + 50, sy + 10)));
    const std::string size = "width=\"" + std::to_string(PageW) + "\" height=\"" + std::to_string(pageH) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + " viewBox=\"0 0 " + std::to_string(PageW) + " " +
           std::to_string(pageH) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">\n"
           "<rect " + size + " fill=\"#fafafa\"/>\n" + out + "</svg>\n";
}

}  // namespace ringtide
