// A comparison against an earlier run's JSON: the images matched, and each figure that moved named.
#include "analysis/ComparisonReport.h"

#include "analysis/ComparisonTable.h"
#include "analysis/JsonReader.h"
#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace ringtide {

using namespace report;
using namespace comparison;

namespace {

using json::TValue;

// The figures a baseline is compared in, from either side.
struct TCompared {
    std::string File;
    double ScaleX = 0, ScaleY = 0;
    TFigure Mtf50H, Mtf50V, Alias;
    std::vector<std::pair<std::string, TFigure>> Responses;  // "A horizontal at 0.25", ...
    std::string Verdict;
    TFigure WorkingGamma;
    std::string Convention;
};

std::vector<std::pair<std::string, TFigure>> ResponsesOf(const TChannelAnalysis& c, double limitX, double limitY) {
    std::vector<std::pair<std::string, TFigure>> out;
    for (const auto& [name, curve, limit] : {std::tuple{"horizontal", &c.Horizontal, limitX}, std::tuple{"vertical", &c.Vertical, limitY}})
        for (double f : TableFrequencies) out.emplace_back("A " + std::string(name) + " at " + Short(f), ResponseFigure(c, *curve, f, limit));
    return out;
}

TCompared ComparedOf(const TMeasuredImage& m) {
    const TRingAnalysis& a = m.Analysis;
    const TChannelAnalysis& c = Figures(a);
    const TFigures f = FiguresOf(a);
    const double unknown = std::nan("");
    const bool known = a.ScaleUnknown.empty();
    return {m.Source.FileName, known ? a.ScaleX : unknown, known ? a.ScaleY : unknown, f.Mtf50H, f.Mtf50V, f.Alias, ResponsesOf(c, a.LimitX, a.LimitY), c.Verdict,
            c.WorkingGamma ? TFigure{c.WorkingGamma, ""} : TFigure{}, a.Convention};
}

// Reads one image's entry of the baseline, saying where it is wrong.
class TEntryReader {
public:
    TEntryReader(const TValue& entry, std::size_t index) : FEntry(entry), FWhere("The baseline's image " + std::to_string(index + 1)) {
        if (entry.Kind != TValue::TKind::Object) throw Exception(FWhere + " is not a JSON object.");
        if (const TValue* file = entry.Find("file"); file && file->Kind == TValue::TKind::String) FWhere += " (" + file->String + ")";
    }

    const TValue& Member(const TValue& object, const std::string& key, const std::string& path) const {
        const TValue* v = object.Find(key);
        if (v == nullptr) throw Exception(FWhere + " has no \"" + path + key + "\".");
        return *v;
    }
    const TValue& Object(const std::string& key) const {
        const TValue& v = Member(FEntry, key, "");
        if (v.Kind != TValue::TKind::Object) throw Exception(FWhere + ": \"" + key + "\" is not an object.");
        return v;
    }
    std::string String(const TValue& object, const std::string& key, const std::string& path = "") const {
        const TValue& v = Member(object, key, path);
        if (v.Kind != TValue::TKind::String) throw Exception(FWhere + ": \"" + path + key + "\" is not a string.");
        return v.String;
    }
    std::optional<double> NumberOrNull(const TValue& object, const std::string& key, const std::string& path = "") const {
        const TValue& v = Member(object, key, path);
        if (v.Kind == TValue::TKind::Null) return std::nullopt;
        if (v.Kind != TValue::TKind::Number) throw Exception(FWhere + ": \"" + path + key + "\" is not a number.");
        return v.Number;
    }
    double Number(const TValue& object, const std::string& key, const std::string& path = "") const {
        const auto v = NumberOrNull(object, key, path);
        if (!v) throw Exception(FWhere + ": \"" + path + key + "\" is null.");
        return *v;
    }
    // A whole number from least to most: a count the JSON wrote.
    int Integer(const TValue& object, const std::string& key, int least, int most) const {
        const double v = Number(object, key);
        if (!(v >= least && v <= most) || v != std::floor(v))
            throw Exception(FWhere + ": \"" + key + "\" is not a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ".");
        return static_cast<int>(v);
    }
    bool Bool(const TValue& object, const std::string& key, const std::string& path) const {
        const TValue& v = Member(object, key, path);
        if (v.Kind != TValue::TKind::Bool) throw Exception(FWhere + ": \"" + path + key + "\" is not true or false.");
        return v.Bool;
    }
    std::vector<TCurvePoint> Curve(const TValue& object, const std::string& key, const std::string& path) const {
        const TValue& v = Member(object, key, path);
        std::vector<TCurvePoint> curve;
        auto bad = [&] { return Exception(FWhere + ": \"" + path + key + "\" is not a list of [frequency, A] pairs."); };
        if (v.Kind != TValue::TKind::Array) throw bad();
        for (const TValue& p : v.Array) {
            if (p.Kind != TValue::TKind::Array || p.Array.size() != 2 || p.Array[0].Kind != TValue::TKind::Number ||
                p.Array[1].Kind != TValue::TKind::Number)
                throw bad();
            curve.push_back({p.Array[0].Number, p.Array[1].Number});
        }
        return curve;
    }

    [[noreturn]] void Fail(const std::string& what) const { throw Exception(FWhere + ": " + what + "."); }

private:
    const TValue& FEntry;
    std::string FWhere;
};

// The baseline's entry as its figures, read the way the current ones are:
// the curves through FigureAt with the entry's own limits and withheld
// figures. The JSON does not carry the curves' gap step; the current
// analysis's (or the usual one) decides where a baseline curve has a gap.
TCompared ComparedOf(const TValue& entry, std::size_t index, double maxStep) {
    const TEntryReader r(entry, index);
    TCompared out;
    out.File = r.String(entry, "file");
    const TValue& scale = r.Object("scale");
    // A scale named unknown is null: no number to compare.
    out.ScaleX = r.NumberOrNull(scale, "x", "scale.").value_or(std::nan(""));
    out.ScaleY = r.NumberOrNull(scale, "y", "scale.").value_or(std::nan(""));
    const TValue& limit = r.Object("limit");
    const double limitX = r.Number(limit, "x", "limit."), limitY = r.Number(limit, "y", "limit.");
    TChannelAnalysis c;
    c.MaxStep = maxStep;
    if (const TValue& withheld = r.Member(entry, "withheld", ""); withheld.Kind != TValue::TKind::Null) {
        if (withheld.Kind != TValue::TKind::Object) r.Fail("\"withheld\" is neither an object nor null");
        c.WithheldAbove = r.Number(withheld, "above", "withheld.");
    }
    const TValue& mtf50 = r.Object("mtf50");
    out.Mtf50H = Mtf50Figure(r.NumberOrNull(mtf50, "horizontal", "mtf50."), r.Bool(mtf50, "horizontal_stays_above", "mtf50."),
                             c.WithheldAbove, limitX);
    out.Mtf50V = Mtf50Figure(r.NumberOrNull(mtf50, "vertical", "mtf50."), r.Bool(mtf50, "vertical_stays_above", "mtf50."),
                             c.WithheldAbove, limitY);
    const auto alias = r.NumberOrNull(entry, "alias");
    out.Alias = AliasFigure(alias ? *alias : std::nan(""), r.Integer(entry, "alias_tiles", 0, std::numeric_limits<int>::max()), c.WithheldAbove);
    const TValue& response = r.Object("response");
    c.Horizontal = r.Curve(response, "horizontal", "response.");
    c.Vertical = r.Curve(response, "vertical", "response.");
    out.Responses = ResponsesOf(c, limitX, limitY);
    const TValue& gamma = r.Object("gamma");
    out.Verdict = r.String(gamma, "verdict", "gamma.");
    if (const auto g = r.NumberOrNull(gamma, "working_gamma", "gamma.")) out.WorkingGamma = {g, ""};
    out.Convention = r.String(entry, "convention");
    return out;
}

// "Above half up to the limit": the limit it names follows the scale, which
// is compared on its own, and the JSON's four decimals may print it a
// hundredth apart from the figure it was written from.
bool StaysAbove(const TFigure& f) { return !f.Value && !f.None.empty() && f.None.front() == '>'; }

// One sentence per change between a matched pair.
void Changes(std::vector<std::string>& out, const TCompared& was, const TCompared& now, double tolerance) {
    const std::string who = ReadableText(now.File) + ": ";
    auto figure = [&](const std::string& name, const TFigure& a, const TFigure& b, const char* format = "%.3f",
                      const char* signedFormat = "%+.3f") {
        if (a.Value && b.Value) {
            if (std::abs(*b.Value - *a.Value) > tolerance)
                out.push_back(who + name + " " + Format(*a.Value, format) + " -> " + Format(*b.Value, format) + " (" +
                              Format(*b.Value - *a.Value, signedFormat) + ")");
        } else if (a.Value.has_value() != b.Value.has_value() || (a.None != b.None && !(StaysAbove(a) && StaysAbove(b)))) {
            out.push_back(who + name + " " + a.Words() + " -> " + b.Words());
        }
    };
    // The scale is fitted to a few parts in ten thousand: a change beyond a
    // thousandth is another scale, whatever the figures' tolerance.
    if (std::abs(now.ScaleX - was.ScaleX) > 1e-3 * std::abs(was.ScaleX) || std::abs(now.ScaleY - was.ScaleY) > 1e-3 * std::abs(was.ScaleY))
        out.push_back(who + "scale " + Format(was.ScaleX, "%.4f") + " x " + Format(was.ScaleY, "%.4f") + " -> " + Format(now.ScaleX, "%.4f") +
                      " x " + Format(now.ScaleY, "%.4f"));
    figure("MTF50 horizontal", was.Mtf50H, now.Mtf50H);
    figure("MTF50 vertical", was.Mtf50V, now.Mtf50V);
    figure("alias", was.Alias, now.Alias);
    for (std::size_t k = 0; k < now.Responses.size() && k < was.Responses.size(); ++k)
        figure(now.Responses[k].first, was.Responses[k].second, now.Responses[k].second);
    if (was.Verdict != now.Verdict) out.push_back(who + "working space " + ReadableText(was.Verdict) + " -> " + ReadableText(now.Verdict));
    figure("working gamma", was.WorkingGamma, now.WorkingGamma, "%.2f", "%+.2f");
    if (was.Convention != now.Convention)
        out.push_back(who + "convention " + ReadableText(was.Convention) + " -> " + ReadableText(now.Convention));
}

}  // namespace

std::vector<std::string> BaselineChanges(const std::vector<TMeasuredImage>& images, const std::string& baselineJson, double tolerance) {
    json::TValue document;
    try {
        document = json::Parse(baselineJson);
    } catch (const Exception& e) {
        throw Exception("The baseline is not valid JSON: " + e.Message());
    }
    // A comparison's object lists its images; an analysis's object is one.
    std::vector<const TValue*> entries;
    if (const TValue* list = document.Find("images")) {
        if (list->Kind != TValue::TKind::Array) throw Exception("The baseline's \"images\" is not a list.");
        for (const TValue& entry : list->Array) entries.push_back(&entry);
    } else if (document.Find("file") != nullptr) {
        entries.push_back(&document);
    } else {
        throw Exception("The baseline is neither a comparison's JSON (with \"images\") nor an analysis's (with \"file\").");
    }
    const double maxStep = images.empty() ? TChannelAnalysis().MaxStep : Figures(images.front().Analysis).MaxStep;
    std::vector<TCompared> was;
    for (std::size_t j = 0; j < entries.size(); ++j) was.push_back(ComparedOf(*entries[j], j, maxStep));

    // By file name (the whole path, else the name without folders) where any
    // matches; where none does (renamed or temporary files), by position.
    std::vector<std::optional<std::size_t>> partner(images.size());
    std::vector<bool> taken(was.size(), false);
    bool byName = false;
    for (bool whole : {true, false})
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (partner[i]) continue;
            // The baseline's JSON holds each name as valid UTF-8.
            const std::string name = ValidUtf8(images[i].Source.FileName);
            for (std::size_t j = 0; j < was.size(); ++j)
                if (!taken[j] && (whole ? was[j].File == name : BaseName(was[j].File) == BaseName(name))) {
                    partner[i] = j;
                    taken[j] = byName = true;
                    break;
                }
        }
    if (!byName)
        for (std::size_t i = 0; i < images.size() && i < was.size(); ++i) {
            partner[i] = i;
            taken[i] = true;
        }

    std::vector<std::string> out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!partner[i]) {
            out.push_back(ReadableText(images[i].Source.FileName) + ": not in the baseline");
            continue;
        }
        // The current figures as the JSON writes them, read back as the
        // baseline is: both sides at the precision written, so that a run
        // compared with its own JSON moves by nothing, at any tolerance.
        TCompared now;
        try {
            now = ComparedOf(json::Parse(ReportJson(images[i].Analysis, images[i].Source)), i, maxStep);
        } catch (const Exception&) {
            // A figure no JSON can hold (not finite), which no baseline holds
            // either: the figures as measured.
            now = ComparedOf(images[i]);
        }
        Changes(out, was[*partner[i]], now, tolerance);
    }
    for (std::size_t j = 0; j < was.size(); ++j)
        if (!taken[j]) out.push_back(ReadableText(was[j].File) + ": in the baseline, not measured now");
    return out;
}

}  // namespace ringtide
