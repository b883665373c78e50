// The analysis as text for people and as JSON for scripts, written without any window library.
#include "analysis/AnalysisReport.h"

#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"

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

using namespace report;

// Reads the name from left to right and gives up at the first part that doesn't match, case
// included. For "out/ringtide-800x600-gamma-2.2.png" the folder goes first, then the takes and
// digit runs leave "2.2.png", and "2.2" is returned. A gamma outside the list, or any text before
// "ringtide-", gives no value.
std::optional<std::string> GammaFromFileName(const std::string& fileName) {
#ifdef _WIN32
    // The colon counts as a separator too, so a drive-relative name such as "C:ringtide-..." loses
    // its drive.
    const auto slash = fileName.find_last_of("/\\:");
#else
    const auto slash = fileName.find_last_of('/');
#endif
    std::string_view name(fileName);
    if (slash != std::string::npos) name.remove_prefix(slash + 1);
    // ringtide-<digits>x<digits>-gamma-<g>.<letters and digits>
    auto take = [&](std::string_view text) {
        // substr stops at the end of the view, so a name shorter than the text just fails to
        // match. Only a match shortens the view, which is why the calls must run in the order of
        // the name's parts.
        if (name.substr(0, text.size()) != text) return false;
        name.remove_prefix(text.size());
        return true;
    };
    auto digits = [&] {
        // At least one digit is required, so "ringtide-x600" fails. The cast matters because
        // isdigit is undefined for negative char values, which bytes of non-ASCII names can be.
        std::size_t n = 0;
        while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n])) != 0) ++n;
        name.remove_prefix(n);
        return n > 0;
    };
    if (!take("ringtide-") || !digits() || !take("x") || !digits() || !take("-gamma-")) return std::nullopt;
    for (const char* gamma : {"0.67", "1.0", "1.5", "2.2", "none"}) {
        // Each candidate starts from its own copy, so one that matches in part takes nothing from
        // the next.
        std::string_view rest = name;
        if (rest.substr(0, std::strlen(gamma)) != gamma) continue;
        rest.remove_prefix(std::strlen(gamma));
        // Something must follow the dot: all_of is true for an empty range, so "2.2." would
        // otherwise pass. A second dot, as in "2.2.tar.gz", fails the letters-and-digits test
        // below.
        if (rest.size() < 2 || rest[0] != '.') continue;
        rest.remove_prefix(1);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            return std::string(gamma);
    }
    return std::nullopt;
}


// Collects short phrases in parts and joins them with "; ". It speaks for the first channel only
// and needs at least one channel, as front() on an empty vector is undefined. Both ReportText and
// ReportJson call it, so a change of wording shows in both.
std::string ReportSummary(const TRingAnalysis& a) {
    const TChannelAnalysis& c = a.Channels.front();
    std::vector<std::string> parts;

    // What it keeps at a frequency well inside the limit both axes share.
    std::string response;
    const double limit = std::min(a.LimitX, a.LimitY);
    // 0.2 is preferred and 0.1 is the fallback; the first that lies inside the smaller limit and
    // has a figure on either axis ends the loop. With a limit of 0.15, 0.2 is passed over. If
    // neither will do, response stays empty and only the halving phrase is printed.
    for (double f : {0.2, 0.1}) {
        if (f >= limit - PhaseBand(limit)) continue;
        const auto h = FigureAt(c, c.Horizontal, f, a.LimitX), v = FigureAt(c, c.Vertical, f, a.LimitY);
        if (!h && !v) continue;
        auto percent = [](double value) { return Format(100 * value, "%.0f") + " %"; };
        // The rounded texts are compared, not the numbers: 0.912 and 0.914 both read "91 %" and
        // become one figure without naming an axis. If only one axis has a figure, it is given
        // without saying which.
        if (h && v && percent(*h) != percent(*v))
            response = "keeps " + percent(*h) + " horizontally, " + percent(*v) + " vertically at " + Short(f);
        else
            response = "keeps " + percent(h ? *h : *v) + " at " + Short(f);
        break;
    }
    // The order of the tests matters: a measured figure wins, then a curve known to stay above
    // half, and only then is the point called unknown.
    auto half = [](const TMtf50& m) -> std::string {
        if (m) return "half at " + Format(*m, "%.2f");
        if (m.StaysAbove) return "above half up to the limit";
        return "unknown where it halves";
    };
    std::string halves = half(c.Mtf50Horizontal);
    if (half(c.Mtf50Vertical) != halves) {
        // Two different figures share one "half at". Otherwise each axis keeps its own phrase, as
        // in "half at 0.31 horizontally, above half up to the limit vertically".
        if (c.Mtf50Horizontal && c.Mtf50Vertical)
            halves = "half at " + Format(*c.Mtf50Horizontal, "%.2f") + " horizontally, " + Format(*c.Mtf50Vertical, "%.2f") +
                     " vertically";
        else
            halves += " horizontally, " + half(c.Mtf50Vertical) + " vertically";
    }
    // With everything withheld, the response, overshoot and alias phrases are all left out, but
    // the verdict is still added.
    if (AllWithheld(c)) {
        parts.push_back("response withheld: too few rings to measure it");
    } else {
        parts.push_back(response.empty() ? halves : response + ", " + halves);
        if (const auto peak = Overshoot(a, c))
            parts.push_back("sharpened: overshoot up to " + Format(peak->A, "%.2f") + " at " + Format(peak->F, "%.2f"));
        // The figure as exact as the table's: a word's bound falls between two
        // figures that round to the same two decimals.
        parts.push_back(AliasWords(c) + (c.AliasTiles > 0 ? " (alias " + Format(c.Alias, "%.3f") + ")" : ""));
    }
    if (!a.ScaleUnknown.empty()) parts.insert(parts.begin(), "scale unknown: " + a.ScaleUnknown);
    // Inserted at the front after the scale's warning, so where both apply this one is read first.
    if (a.CroppedOrEnlarged) parts.insert(parts.begin(), "cropped, or enlarged from a smaller pattern: give --source");
    parts.push_back(VerdictWords(a, c));
    if (c.WithheldAbove && !AllWithheld(c)) parts.push_back("figures above " + Short(*c.WithheldAbove) + " withheld");

    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

std::string ReportText(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    std::string out = "Ringtide analysis of " + ReadableText(source.FileName) + " (" + source.Format +
                      (source.Lossy ? ", lossy: its compression distorts the figures" : "") + ")\n";
    out += "  " + ReportSummary(a) + "\n";
    // A labelled field, its value wrapped under itself.
    constexpr std::size_t Columns = 96;
    auto field = [&](const std::string& label, const std::string& value) {
        std::string name = label;
        // The value starts in the same column for labels up to 13 characters: "pattern gamma" plus
        // two spaces is exactly 15. A longer label, such as a long channel name, widens its own
        // column. With the usual 15, values wrap at 96 - 2 - 15 = 79 characters.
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
    field("source", a.ScaleUnknown.empty() ? std::to_string(a.SourceWidth) + " x " + std::to_string(a.SourceHeight) +
                                                 " pixels before scaling (" + SourceOrigin(a) + ")"
                                           : std::string("unknown"));
    field("pattern gamma", PatternGamma(a));
    // The empty label leaves 15 blanks, so this text reads as a continuation of the pattern gamma
    // above it.
    if (a.GammaFits) field("", GammaFitsWords(a));
    if (a.Levels.Changed) field("levels", LevelsWords(a));
    if (a.ScaleUnknown.empty() && (a.Framed || a.Cropped)) field("pattern place", PlaceWords(a));
    field("scale", a.ScaleUnknown.empty() ? "x " + Format(a.ScaleX, "%.5f") + ", y " + Format(a.ScaleY, "%.5f") + " (" + ScaleWords(a) + ")"
                                          : "unknown: " + a.ScaleUnknown);
    field("centre", "(" + Format(a.CentreX, "%.3f") + ", " + Format(a.CentreY, "%.3f") + "): " + ConventionWords(a, "%+.3f", " pixels"));
    field("working space", WorkingSpace(a, c));

    // The heading is 29 characters wide, the same as the row labels below (4 spaces and 25 for the
    // name). Each column then takes two spaces and five characters, the dash for a missing figure
    // included; change these widths together.
    std::string header = "  response       cycles/pixel";
    for (double f : TableFrequencies) header += "  " + Format(f, "%5.2f");
    out += header + "\n";
    for (const TCurveView& v : Curves(a, c)) {
        char label[40];
        // snprintf cuts the label at 39 characters, and a name over 25 pushes its row's figures
        // out of line.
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
    // Starts at 1 because the first channel has already been reported in full above.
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

// The stays_above flags tell two missing figures apart: true means the curve never fell to half
// within the limit, false that the point is not known.
std::string JsonMtf50(const TChannelAnalysis& c) {
    return std::string("{\"horizontal\": ") + Optional(c.Mtf50Horizontal.F, "%.4f") + ", \"vertical\": " +
           Optional(c.Mtf50Vertical.F, "%.4f") + ", \"horizontal_stays_above\": " + Bool(c.Mtf50Horizontal.StaysAbove) +
           ", \"vertical_stays_above\": " + Bool(c.Mtf50Vertical.StaysAbove) + "}";
}

std::string JsonWithheld(const TChannelAnalysis& c) {
    if (!c.WithheldAbove) return "null";
    return "{\"above\": " + Number(*c.WithheldAbove, "%.4f") + ", \"reason\": " + JsonString(c.WithheldReason) + "}";
}

// Returns bare members, with no braces and no comma or newline after the last; ReportJson adds the
// name and braces. ReportJson writes the first channel's members itself, with verdict and
// working_gamma inside "gamma", so a new channel figure has to be added in both places.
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

// The JSON is put together by hand: each member up to "notes" ends with its own comma, while
// "mean_level" leaves it to the channels block. New members belong before "mean_level", or the
// commas no longer fit. Like the summary, it needs at least one channel.
std::string ReportJson(const TRingAnalysis& a, const TReportSource& source) {
    const TChannelAnalysis& c = a.Channels.front();
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(source.FileName) + ",\n";
    out += "  \"format\": " + JsonString(source.Format) + ", \"lossy\": " + Bool(source.Lossy) + ",\n";
    out += "  \"summary\": " + JsonString(ReportSummary(a)) + ",\n";
    out += "  \"width\": " + std::to_string(a.Width) + ", \"height\": " + std::to_string(a.Height) + ",\n";
    // An unknown size, scale and place are null, with the reason beside the scale.
    const bool known = a.ScaleUnknown.empty();
    // The argument is formatted before the choice is made, so the numbers are read even when null
    // is written.
    auto ifKnown = [known](const std::string& value) { return known ? value : std::string("null"); };
    out += "  \"source\": {\"width\": " + ifKnown(std::to_string(a.SourceWidth)) + ", \"height\": " +
           ifKnown(std::to_string(a.SourceHeight)) + ", \"estimated\": " + Bool(a.SourceEstimated) + ", \"from\": " +
           JsonString(a.SourceFrom) + "},\n";
    out += "  \"levels\": {\"black\": " + Number(a.Levels.Black, "%.6g") + ", \"white\": " + Number(a.Levels.White, "%.6g") +
           ", \"changed\": " + Bool(a.Levels.Changed) + "},\n";
    // "framed" is written even with an unknown scale, while the edges and "cropped" turn null.
    out += "  \"pattern\": {\"left\": " + ifKnown(Number(a.PatternLeft, "%.3f")) + ", \"top\": " + ifKnown(Number(a.PatternTop, "%.3f")) +
           ", \"right\": " + ifKnown(Number(a.PatternRight, "%.3f")) + ", \"bottom\": " + ifKnown(Number(a.PatternBottom, "%.3f")) +
           ", \"framed\": " + Bool(a.Framed) + ", \"cropped\": " + ifKnown(Bool(a.Cropped)) + "},\n";
    // Either x and y hold numbers and "unknown" is null, or they are null and "unknown" holds the
    // reason.
    out += "  \"scale\": {\"x\": " + ifKnown(Number(a.ScaleX, "%.6f")) + ", \"y\": " + ifKnown(Number(a.ScaleY, "%.6f")) +
           ", \"unknown\": " + (known ? std::string("null") : JsonString(a.ScaleUnknown)) + "},\n";
    out += "  \"limit\": {\"x\": " + Number(a.LimitX, "%.4f") + ", \"y\": " + Number(a.LimitY, "%.4f") + "},\n";
    out += "  \"centre\": {\"x\": " + Number(a.CentreX, "%.4f") + ", \"y\": " + Number(a.CentreY, "%.4f") + "},\n";
    out += "  \"offset\": {\"x\": " + ifKnown(Number(a.OffsetX, "%.4f")) + ", \"y\": " + ifKnown(Number(a.OffsetY, "%.4f")) + "},\n";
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
    out += "    \"verdict_withheld\": " + (a.VerdictWithheld.empty() ? std::string("null") : JsonString(a.VerdictWithheld)) + ",\n";
    out += "    \"linear_mean\": " + Number(a.LinearMean, "%.4f") + ", \"gamma_space_mean\": " +
           Number(a.GammaSpaceMean, "%.4f") + "},\n";
    out += "  \"notes\": [";
    for (std::size_t i = 0; i < a.Notes.size(); ++i) out += (i > 0 ? ", " : "") + JsonString(a.Notes[i]);
    out += "],\n";
    out += "  \"mean_level\": " + JsonCurve(c.MeanLevel);
    // With a single channel the "channels" key is absent rather than empty, so scripts must test
    // for it. Names serve as keys and need to differ from each other.
    if (a.Channels.size() > 1) {
        out += ",\n  \"channels\": {";
        for (std::size_t i = 1; i < a.Channels.size(); ++i) {
            out += (i > 1 ? ",\n    " : "\n    ") + JsonString(a.Channels[i].Name) + ": {\n";
            out += JsonChannel(a.Channels[i], "      ") + "}";
        }
        out += "}";
    }
    // The leading newline ends the last member, whichever branch wrote it.
    out += "\n}\n";
    return out;
}

}  // namespace ringtide
