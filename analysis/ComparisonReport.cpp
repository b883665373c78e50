// Several scaled patterns side by side: the ranked table, one JSON object, one page, and the changes against a baseline.
#include "analysis/ComparisonReport.h"

#include "analysis/JsonReader.h"
#include "analysis/ReportWords.h"
#include "analysis/SvgDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

namespace ringtide {

using namespace report;

namespace {

// The frequencies the comparison's table and page give A at, cycles per
// output pixel: one in the middle of a reduction's band, one near its top,
// where filters part most.
constexpr double ComparedFrequencies[] = {0.25, 0.4};

const TChannelAnalysis& Figures(const TRingAnalysis& a) { return a.Channels.front(); }

std::string BaseName(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\:");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's name for a column: without its folders, long names cut in the
// middle so that both the start and the extension show.
std::string ShortName(const std::string& path, std::size_t width = 24) {
    const std::string name = BaseName(path);
    if (name.size() <= width) return name;
    const std::size_t tail = (width - 3) / 2, head = width - 3 - tail;
    return name.substr(0, head) + "..." + name.substr(name.size() - tail);
}

// A figure as the tables show it: its value, or what stands for none: "-"
// (a gap, or at or beyond the limit), "withheld", ">0.33" (MTF50: above half
// up to that limit) or "none" (alias: nothing finer than the output grid).
struct TFigure {
    std::optional<double> Value;
    std::string None = "-";

    std::string Cell() const { return Value ? Format(*Value, "%.3f") : None; }
    // In a sentence the marks read as words.
    std::string Words() const {
        if (Value) return Format(*Value, "%.3f");
        if (None == "-") return "unknown";
        if (None == "none") return "none possible";
        if (!None.empty() && None[0] == '>') return "above half up to " + None.substr(1);
        return None;
    }
    bool operator==(const TFigure& o) const = default;
};

TFigure Mtf50Figure(const std::optional<double>& f, bool staysAbove, const std::optional<double>& withheldAbove, double limit) {
    if (f) return {f, ""};
    if (staysAbove) return {std::nullopt, ">" + Short(limit)};
    return {std::nullopt, withheldAbove ? "withheld" : "-"};
}

TFigure AliasFigure(double alias, int tiles, const std::optional<double>& withheldAbove) {
    if (withheldAbove && *withheldAbove <= 0) return {std::nullopt, "withheld"};
    if (tiles == 0) return {std::nullopt, "none"};
    if (!std::isfinite(alias)) return {std::nullopt, "-"};
    return {alias, ""};
}

TFigure ResponseFigure(const TChannelAnalysis& c, const std::vector<TCurvePoint>& curve, double f, double limit) {
    if (const auto v = FigureAt(c, curve, f, limit)) return {v, ""};
    if (f < limit - 1e-9 && c.WithheldAbove && f > *c.WithheldAbove + 1e-9) return {std::nullopt, "withheld"};
    return {std::nullopt, "-"};
}

std::string Signed(const std::optional<double>& a, const std::optional<double>& b, const char* format = "%+.3f") {
    return a && b ? Format(*a - *b, format) : "-";
}

std::string Difference(const TFigure& figure, const TFigure& reference) { return Signed(figure.Value, reference.Value); }

// The working space in a word, with its exponent where one was fitted.
std::string SpaceCell(const TChannelAnalysis& c) {
    const std::string word = c.Verdict == "linear" || c.Verdict == "gamma" ? c.Verdict : "undetermined";
    return c.WorkingGamma ? word + " " + Format(*c.WorkingGamma, "%.2f") : word;
}

std::string ScaleCell(const TRingAnalysis& a) {
    if (std::abs(a.ScaleX - a.ScaleY) < 5e-5) return Format(a.ScaleX, "%.4f");
    return Format(a.ScaleX, "%.4f") + "x" + Format(a.ScaleY, "%.4f");
}

// One image's figures as the table and the page compare them.
struct TFigures {
    TFigure Mtf50H, Mtf50V;
    std::vector<TFigure> Horizontal, Vertical;  // at ComparedFrequencies
    TFigure Alias;
};

TFigures FiguresOf(const TRingAnalysis& a) {
    const TChannelAnalysis& c = Figures(a);
    TFigures f;
    f.Mtf50H = Mtf50Figure(c.Mtf50Horizontal.F, c.Mtf50Horizontal.StaysAbove, c.WithheldAbove, a.LimitX);
    f.Mtf50V = Mtf50Figure(c.Mtf50Vertical.F, c.Mtf50Vertical.StaysAbove, c.WithheldAbove, a.LimitY);
    for (double freq : ComparedFrequencies) {
        f.Horizontal.push_back(ResponseFigure(c, c.Horizontal, freq, a.LimitX));
        f.Vertical.push_back(ResponseFigure(c, c.Vertical, freq, a.LimitY));
    }
    f.Alias = AliasFigure(c.Alias, c.AliasTiles, c.WithheldAbove);
    return f;
}

// The ranking. A scaler's author choosing a filter first wants no false
// rings, then the most detail: by alias, fewest false rings first (an
// enlargement, which cannot fold rings back, counts as none); where the
// alias is the same to two decimals, the sharper first, by the mean of the
// axes' MTF50 (a response above half up to the limit counts as the limit).
// Unknown figures rank last; equal ones keep the order given.
constexpr const char* RankingWords =
    "Ranked by alias, fewest false rings first; where the alias is the same to two decimals, by MTF50, the sharper first.";

std::optional<double> AliasKey(const TRingAnalysis& a) {
    const TFigure alias = AliasFigure(Figures(a).Alias, Figures(a).AliasTiles, Figures(a).WithheldAbove);
    if (alias.None == "none") return 0.0;
    if (!alias.Value) return std::nullopt;
    return std::round(*alias.Value * 100) / 100;
}

std::optional<double> Mtf50Key(const TRingAnalysis& a) {
    const TChannelAnalysis& c = Figures(a);
    double sum = 0;
    int n = 0;
    for (const auto& [m, limit] : {std::pair{&c.Mtf50Horizontal, a.LimitX}, std::pair{&c.Mtf50Vertical, a.LimitY}}) {
        if (m->F) sum += *m->F;
        else if (m->StaysAbove) sum += limit;
        else continue;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum / n;
}

std::vector<std::size_t> Ranking(const std::vector<TMeasuredImage>& images) {
    std::vector<std::size_t> order(images.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Known before unknown; then the lower (alias) or higher (MTF50) first.
    auto before = [](const std::optional<double>& a, const std::optional<double>& b, bool lowerFirst) -> int {
        if (a.has_value() != b.has_value()) return a ? -1 : 1;
        if (!a || *a == *b) return 0;
        return (*a < *b) == lowerFirst ? -1 : 1;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const TRingAnalysis &a = images[i].Analysis, &b = images[j].Analysis;
        if (const int k = before(AliasKey(a), AliasKey(b), true)) return k < 0;
        return before(Mtf50Key(a), Mtf50Key(b), false) < 0;
    });
    return order;
}

// The table both the text and the page show: a row per image in rank order,
// and under each image but the first its difference to the first.
struct TColumn {
    std::string Group, Name;  // a group's name stands over this column and the next
    bool Left = false;        // words, aligned left; figures align right
};

struct TTableRow {
    std::size_t Image = 0;
    std::vector<std::string> Cells;
    std::vector<std::string> Differences;  // empty for the first image
};

std::vector<TColumn> TableColumns() {
    std::vector<TColumn> columns = {{"", "rank"}, {"", "#"}, {"", "file", true}, {"", "scale"}, {"MTF50", "h"}, {"", "v"}};
    static_assert(std::size(ComparedFrequencies) == 2, "a group spans two columns");
    for (const char* group : {"A horizontal", "A vertical"})
        for (std::size_t i = 0; i < std::size(ComparedFrequencies); ++i)
            columns.push_back({i == 0 ? group : "", Short(ComparedFrequencies[i])});
    columns.push_back({"", "alias"});
    columns.push_back({"", "working space", true});
    return columns;
}

std::vector<TTableRow> TableRows(const std::vector<TMeasuredImage>& images) {
    std::vector<TTableRow> rows;
    if (images.empty()) return rows;
    const TRingAnalysis& first = images.front().Analysis;
    const TFigures reference = FiguresOf(first);
    const std::vector<std::size_t> order = Ranking(images);
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        const TRingAnalysis& a = images[i].Analysis;
        const TFigures f = FiguresOf(a);
        TTableRow row;
        row.Image = i;
        row.Cells = {std::to_string(rank + 1), "#" + std::to_string(i + 1), ShortName(images[i].Source.FileName), ScaleCell(a),
                     f.Mtf50H.Cell(), f.Mtf50V.Cell()};
        for (const auto* side : {&f.Horizontal, &f.Vertical})
            for (const TFigure& figure : *side) row.Cells.push_back(figure.Cell());
        row.Cells.push_back(f.Alias.Cell());
        row.Cells.push_back(SpaceCell(Figures(a)));
        if (i != 0) {
            row.Differences = {"", "", "vs #1", Signed(a.ScaleX, first.ScaleX, "%+.4f"), Difference(f.Mtf50H, reference.Mtf50H),
                               Difference(f.Mtf50V, reference.Mtf50V)};
            for (std::size_t k = 0; k < f.Horizontal.size(); ++k)
                row.Differences.push_back(Difference(f.Horizontal[k], reference.Horizontal[k]));
            for (std::size_t k = 0; k < f.Vertical.size(); ++k)
                row.Differences.push_back(Difference(f.Vertical[k], reference.Vertical[k]));
            row.Differences.push_back(Difference(f.Alias, reference.Alias));
            row.Differences.push_back(Signed(Figures(a).WorkingGamma, Figures(first).WorkingGamma, "%+.2f"));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

constexpr const char* MarksWords =
    "MTF50 in cycles per pixel, h horizontal, v vertical; >0.5: above half up to that limit. -: no figure (a gap, or at or "
    "beyond the limit; in a difference, none on either side). withheld: too few rings to measure. alias none: nothing finer "
    "than the output grid, so no false rings possible.";

bool ScalesDiffer(const std::vector<TMeasuredImage>& images) {
    for (const TMeasuredImage& m : images)
        if (std::abs(m.Analysis.ScaleX - images.front().Analysis.ScaleX) > 1e-3 * images.front().Analysis.ScaleX ||
            std::abs(m.Analysis.ScaleY - images.front().Analysis.ScaleY) > 1e-3 * images.front().Analysis.ScaleY)
            return true;
    return false;
}

constexpr const char* ScalesWords = "The images are at different scales: their figures compare the scalers at different ratios.";

}  // namespace

std::string ComparisonText(const std::vector<TMeasuredImage>& images) {
    constexpr std::size_t Columns = 96;
    std::string out = "Ringtide comparison of " + std::to_string(images.size()) + (images.size() == 1 ? " image" : " images") + "\n";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TReportSource& s = images[i].Source;
        out += "  #" + std::to_string(i + 1) + " " + s.FileName + " (" + s.Format +
               (s.Lossy ? ", lossy: its compression distorts the figures" : "") + ")" + (i == 0 ? ", the reference" : "") + "\n";
        for (const std::string& line : Wrap(ReportSummary(images[i].Analysis), Columns - 6)) out += "      " + line + "\n";
    }
    if (images.empty()) return out;
    out += "\n";
    auto note = [&](const std::string& text) {
        for (const std::string& line : Wrap(text, Columns - 2)) out += "  " + line + "\n";
    };
    note(std::string(RankingWords) + (images.size() > 1 ? " Under each image, its difference to #1." : ""));

    const std::vector<TColumn> columns = TableColumns();
    const std::vector<TTableRow> rows = TableRows(images);
    std::vector<std::size_t> width(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        width[k] = columns[k].Name.size();
        for (const TTableRow& row : rows) {
            width[k] = std::max(width[k], row.Cells[k].size());
            if (!row.Differences.empty()) width[k] = std::max(width[k], row.Differences[k].size());
        }
    }
    // A group's name stands over its two columns: the second widens to hold it.
    for (std::size_t k = 0; k + 1 < columns.size(); ++k)
        if (const std::size_t span = width[k] + 2 + width[k + 1]; columns[k].Group.size() > span)
            width[k + 1] += columns[k].Group.size() - span;
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "  ";
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::string pad(width[k] - std::min(width[k], cells[k].size()), ' ');
            text += (k > 0 ? "  " : "") + (columns[k].Left ? cells[k] + pad : pad + cells[k]);
        }
        out += trimmed(text);
    };
    // Group names start where their first column does.
    std::string groups = "  ";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        std::size_t at = 2;
        for (std::size_t j = 0; j < k; ++j) at += width[j] + 2;
        if (!columns[k].Group.empty()) {
            groups.resize(std::max(groups.size(), at), ' ');
            groups.replace(at, std::string::npos, columns[k].Group);
        }
    }
    out += trimmed(groups);
    std::vector<std::string> names;
    for (const TColumn& c : columns) names.push_back(c.Name);
    line(names);
    for (const TTableRow& row : rows) {
        line(row.Cells);
        if (!row.Differences.empty()) line(row.Differences);
    }
    out += "\n";
    note(MarksWords);
    note(AWords);
    if (ScalesDiffer(images)) note(ScalesWords);
    return out;
}

std::string ComparisonJson(const std::vector<TMeasuredImage>& images) {
    std::string out = "{\n";
    if (!images.empty()) out += "  \"reference\": " + JsonString(images.front().Source.FileName) + ",\n";
    out += "  \"ranking\": [";
    const std::vector<std::size_t> order = Ranking(images);
    for (std::size_t r = 0; r < order.size(); ++r) out += (r ? ", " : "") + JsonString(images[order[r]].Source.FileName);
    out += "],\n  \"images\": [";
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The single report's object, indented one level deeper. Its strings
        // escape every control character, so each line break lies between
        // tokens and indenting after it changes no value.
        std::string entry = ReportJson(images[i].Analysis, images[i].Source);
        while (!entry.empty() && entry.back() == '\n') entry.pop_back();
        out += i ? ",\n    " : "\n    ";
        for (char c : entry) out += c == '\n' ? std::string("\n    ") : std::string(1, c);
    }
    out += images.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

namespace {

using namespace svg;

constexpr int PageW = 1000;

// Each image's line. Colours darkest first and their lightness rising step
// by step, so that a grey print keeps their order; each with a dash pattern
// and a marker of its own, so that a grey print still tells them apart.
// Past eight the styles repeat with the markers shifted.
struct TStyle {
    std::string Colour, Dashes;
    int Marker;
};

TStyle StyleOf(std::size_t i) {
    static const char* const colours[] = {"#111111", "#23349a", "#b2182b", "#1b7837", "#a45ad6", "#e06a10", "#22b0d0", "#d4ad2a"};
    static const char* const dashes[] = {"", "9 4", "2 3", "9 3 2 3", "5 5", "12 3 3 3", "1 3", "6 2 2 2"};
    const std::size_t k = i % 8;
    return {colours[k], dashes[k], static_cast<int>((k + i / 8) % 8)};
}

// A marker of plain rectangles, lines and filled polylines.
std::string Marker(double x, double y, const TStyle& s) {
    constexpr double r = 4.5;
    const std::string fill = "fill=\"" + s.Colour + "\" stroke=\"" + s.Colour + "\"";
    const std::string open = "fill=\"#ffffff\" stroke=\"" + s.Colour + "\" stroke-width=\"1.5\"";
    auto shape = [&](std::initializer_list<std::pair<double, double>> points, const std::string& style) {
        std::string p;
        for (const auto& [dx, dy] : points) p += Format(x + dx, "%.1f") + "," + Format(y + dy, "%.1f") + " ";
        return "<polyline " + style + " points=\"" + p + "\"/>\n";
    };
    const std::string stroke = "stroke=\"" + s.Colour + "\" stroke-width=\"2\"";
    switch (s.Marker) {
        case 0: return Rect(x - r + 0.5, y - r + 0.5, 2 * r - 1, 2 * r - 1, fill);
        case 1: return shape({{0, -r}, {r, r * 0.8}, {-r, r * 0.8}, {0, -r}}, fill);
        case 2: return shape({{0, -r - 0.5}, {r + 0.5, 0}, {0, r + 0.5}, {-r - 0.5, 0}, {0, -r - 0.5}}, fill);
        case 3: return Line(x - r, y - r, x + r, y + r, stroke) + Line(x - r, y + r, x + r, y - r, stroke);
        case 4: return shape({{0, r}, {r, -r * 0.8}, {-r, -r * 0.8}, {0, r}}, fill);
        case 5: return Line(x - r - 1, y, x + r + 1, y, stroke) + Line(x, y - r - 1, x, y + r + 1, stroke);
        case 6: return Rect(x - r + 0.5, y - r + 0.5, 2 * r - 1, 2 * r - 1, open);
        default: return shape({{0, -r - 0.5}, {r + 0.5, 0}, {0, r + 0.5}, {-r - 0.5, 0}, {0, -r - 0.5}}, open);
    }
}

// The legend's sample of a line: a stretch in the image's dashes with its marker.
std::string Sample(double x, double y, const TStyle& s) {
    return Line(x, y, x + 34, y, "stroke=\"" + s.Colour + "\" stroke-width=\"2\"" + (s.Dashes.empty() ? "" : " stroke-dasharray=\"" + s.Dashes + "\"")) +
           Marker(x + 17, y, s);
}

// Limits that differ by less than this are drawn as one.
constexpr double SameLimit = 0.005;

// The title, how the page ranks, and the legend: per image its line, its
// name and its plain summary. Returns the height used.
double TitleAndLegend(std::string& out, const std::vector<TMeasuredImage>& images) {
    out += Text(24, 30, "Ringtide comparison of " + std::to_string(images.size()) + (images.size() == 1 ? " image" : " images"),
                " font-size=\"18\" font-weight=\"bold\"");
    double y = 52;
    out += Text(24, y, std::string(RankingWords) + (images.size() > 1 ? " Differences are to #1." : ""), " fill=\"#444\"");
    y += 24;
    out += "<g id=\"legend\">\n";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TStyle s = StyleOf(i);
        out += Sample(24, y - 4, s);
        std::string name = "#" + std::to_string(i + 1) + " " + ShortName(images[i].Source.FileName, 40) + (i == 0 ? " (reference)" : "");
        out += Text(68, y, name, " font-weight=\"bold\"");
        // The summary beside the name, wrapped under itself where it is long.
        const double sx = 68 + std::max(230.0, 7.4 * static_cast<double>(name.size()) + 14);
        const auto columns = static_cast<std::size_t>((PageW - 24 - sx) / 6.6);
        const std::vector<std::string> lines = Wrap(ReportSummary(images[i].Analysis), columns);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            out += Text(sx, y, lines[k], " fill=\"#444\"");
            y += 16;
        }
        if (lines.empty()) y += 16;
        y += 4;
    }
    out += "</g>\n";
    return y;
}

// One axis's response of every image, with each distinct limit's ideal.
void ResponsePanel(std::string& out, const std::vector<TMeasuredImage>& images, const TFrame& frame, bool horizontal) {
    out += Text(frame.X, frame.Y - 8, std::string(horizontal ? "Horizontal" : "Vertical") + " response A against frequency",
                " font-weight=\"bold\"");
    out += Axes(frame, 0.1, 0.2, "cycles per output pixel", "A (1 = kept whole)");
    std::vector<double> limits;
    for (const TMeasuredImage& m : images) {
        const double limit = horizontal ? m.Analysis.LimitX : m.Analysis.LimitY;
        if (std::none_of(limits.begin(), limits.end(), [&](double l) { return std::abs(l - limit) < SameLimit; })) limits.push_back(limit);
    }
    std::sort(limits.begin(), limits.end());
    for (std::size_t k = 0; k < limits.size(); ++k) {
        const double limit = limits[k], band = PhaseBand(limit);
        out += Rect(frame.Px(limit - band), frame.Y, frame.Px(limit + band) - frame.Px(limit - band), frame.H,
                    "fill=\"#000\" fill-opacity=\"0.06\"");
        out += "<polyline fill=\"none\" stroke=\"#999\" stroke-dasharray=\"6 4\" points=\"" + Number(frame.Px(0), "%.1f") + "," +
               Number(frame.Py(1), "%.1f") + " " + Number(frame.Px(limit), "%.1f") + "," + Number(frame.Py(1), "%.1f") + " " +
               Number(frame.Px(limit), "%.1f") + "," + Number(frame.Py(0), "%.1f") + "\"/>\n";
        out += Text(frame.Px(limit + band) + 4, frame.Y + 14 + 14 * static_cast<double>(k), "limit " + Short(limit), " fill=\"#777\"");
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TRingAnalysis& a = images[i].Analysis;
        const TChannelAnalysis& c = Figures(a);
        const std::vector<TCurvePoint>& curve = horizontal ? c.Horizontal : c.Vertical;
        const double limit = horizontal ? a.LimitX : a.LimitY;
        const TStyle s = StyleOf(i);
        out += Curve(frame, curve, s.Colour, c.MaxStep, [&](const TCurvePoint& p) { return Shown(c, p, limit); }, s.Dashes);
        // Markers every 0.1 cycles per pixel, each image's a little further
        // along, so that markers of curves lying on each other stay apart.
        const double offset = 0.05 + 0.08 * static_cast<double>(i % 8) / 8;
        for (double f = offset; f < frame.F1; f += 0.1)
            if (const auto v = FigureAt(c, curve, f, limit)) out += Marker(frame.Px(f), frame.Py(*v), s);
    }
}

// The mean level of every image against |f|, with the levels linear light
// keeps and full blending in gamma space gives.
void MeanLevelPanel(std::string& out, const std::vector<TMeasuredImage>& images, double x, double y) {
    double lo = 1, hi = 0, fMax = 0.75;
    for (const TMeasuredImage& m : images) {
        lo = std::min({lo, m.Analysis.LinearMean, m.Analysis.GammaSpaceMean});
        hi = std::max({hi, m.Analysis.LinearMean, m.Analysis.GammaSpaceMean});
        for (const TCurvePoint& p : Figures(m.Analysis).MeanLevel) {
            lo = std::min(lo, p.A);
            hi = std::max(hi, p.A);
            fMax = std::max(fMax, p.F);
        }
    }
    if (lo > hi) lo = hi = 0.5;
    const double pad = std::max(0.02, (hi - lo) * 0.15);
    const double step = (hi - lo + 2 * pad) > 0.3 ? 0.1 : 0.05;
    lo = std::floor((lo - pad) / step) * step;
    hi = std::ceil((hi + pad) / step) * step;
    fMax = std::min(std::ceil(fMax * 4) / 4, 2.0);
    const TFrame level{x, y, 400, 240, 0, fMax, lo, hi};
    out += Text(level.X, level.Y - 8, "Mean level (linear light) against |f|", " font-weight=\"bold\"");
    out += Axes(level, fMax > 1 ? 0.25 : 0.1, step, "cycles per output pixel, |(fx, fy)|", "mean level");
    // The patterns' reference levels, each drawn once; their labels go on
    // last, on a light ground, since the curves of scalers that keep the
    // level run along the first.
    std::vector<std::pair<double, bool>> drawn;
    std::string labels;
    auto reference = [&](double v, bool linear) {
        for (const auto& [level0, kind] : drawn)
            if (kind == linear && std::abs(level0 - v) < 0.003) return;
        drawn.emplace_back(v, linear);
        const std::string colour = linear ? "#2a7" : "#c33";
        out += Line(level.X, level.Py(v), level.X + level.W, level.Py(v), "stroke=\"" + colour + "\" stroke-dasharray=\"6 4\"");
        const std::string label = linear ? "linear light keeps " + Format(v, "%.3f") : "gamma-encoded, fully blended " + Format(v, "%.3f");
        const double y0 = level.Py(v) + (linear ? -5 : 15), width = 6.8 * static_cast<double>(label.size());
        labels += Rect(level.X + level.W - 6 - width, y0 - 11, width + 4, 14, "fill=\"#ffffff\" fill-opacity=\"0.85\"");
        labels += Text(level.X + level.W - 4, y0, label, " text-anchor=\"end\" fill=\"" + colour + "\"");
    };
    for (const TMeasuredImage& m : images) {
        reference(m.Analysis.LinearMean, true);
        if (std::abs(m.Analysis.GammaSpaceMean - m.Analysis.LinearMean) > 0.005) reference(m.Analysis.GammaSpaceMean, false);
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TStyle s = StyleOf(i);
        const std::vector<TCurvePoint>& curve = Figures(images[i].Analysis).MeanLevel;
        out += Curve(level, curve, s.Colour, 0.05, [](const TCurvePoint&) { return true; }, s.Dashes);
        const double offset = 0.05 + 0.08 * static_cast<double>(i % 8) / 8;
        for (double f = offset; f < level.F1; f += fMax > 1 ? 0.2 : 0.1)
            if (const auto v = ResponseAt(curve, f, 0.05)) out += Marker(level.Px(f), level.Py(*v), s);
    }
    out += labels;
}

// What a reader needs beside the plots: how to read them, and each image's caveats.
double NotesPanel(std::string& out, const std::vector<TMeasuredImage>& images, double x, double y) {
    out += Text(x, y - 8, "Reading the plots", " font-weight=\"bold\"");
    y += 8;
    std::vector<std::string> notes = {AWords,
                                      "The dashed grey line is the ideal: everything kept up to the limit, nothing after; "
                                      "in the shaded band at a limit the rings' phase decides more than the scaler.",
                                      "The mean level stays on the line linear light keeps where a scaler averages in linear "
                                      "light, and moves towards the fully blended one where it averages gamma-encoded values."};
    for (std::size_t i = 0; i < images.size(); ++i) {
        const TRingAnalysis& a = images[i].Analysis;
        const TChannelAnalysis& c = Figures(a);
        const std::string who = "#" + std::to_string(i + 1) + ": ";
        if (c.WithheldAbove) notes.push_back(who + "withheld " + WithheldWords(c));
        if (a.GammaFits) notes.push_back(who + GammaFitsWords(a));
        if (images[i].Source.Lossy) notes.push_back(who + "read from a lossy " + images[i].Source.Format + ": its compression distorts the figures");
    }
    if (ScalesDiffer(images)) notes.push_back(ScalesWords);
    for (const std::string& note : notes) {
        for (const std::string& line : Wrap(note, 62)) {
            out += Text(x, y, line, " fill=\"#444\"");
            y += 15;
        }
        y += 5;
    }
    return y;
}

// The ranked table with each image's line, and its differences to #1 under it.
double TablePanel(std::string& out, const std::vector<TMeasuredImage>& images, double y) {
    const std::vector<TColumn> columns = TableColumns();
    const std::vector<TTableRow> rows = TableRows(images);
    // The right edge of each figure's column, the left of each word's.
    const double edges[] = {100, 130, 138, 376, 440, 496, 560, 614, 678, 732, 796, 812};
    static_assert(std::size(edges) == 12);
    out += Text(24, y, "Figures, ranked", " font-weight=\"bold\"");
    y += 20;
    for (std::size_t k = 0; k < columns.size() && k < std::size(edges); ++k) {
        const std::string anchor = columns[k].Left ? "" : " text-anchor=\"end\"";
        if (!columns[k].Group.empty()) out += Text(columns[k].Left ? edges[k] : edges[k] - 40, y, columns[k].Group, " font-weight=\"bold\"");
        out += Text(edges[k], y + 16, columns[k].Name, " font-weight=\"bold\"" + anchor);
    }
    y += 22;
    out += Line(24, y, PageW - 24, y, "stroke=\"#bbb\"");
    y += 16;
    for (const TTableRow& row : rows) {
        out += Sample(24, y - 4, StyleOf(row.Image));
        for (std::size_t k = 0; k < row.Cells.size() && k < std::size(edges); ++k)
            out += Text(edges[k], y, row.Cells[k], columns[k].Left ? "" : " text-anchor=\"end\"");
        y += 16;
        if (!row.Differences.empty()) {
            for (std::size_t k = 0; k < row.Differences.size() && k < std::size(edges); ++k)
                if (!row.Differences[k].empty())
                    out += Text(edges[k], y, row.Differences[k],
                                std::string(" fill=\"#666\" font-size=\"11\"") + (columns[k].Left ? "" : " text-anchor=\"end\""));
            y += 16;
        }
        out += Line(24, y - 11, PageW - 24, y - 11, "stroke=\"#e4e4e4\"");
        y += 2;
    }
    y += 6;
    for (const std::string& line : Wrap(MarksWords, 150)) {
        out += Text(24, y, line, " fill=\"#444\"");
        y += 15;
    }
    return y;
}

}  // namespace

std::string ComparisonSvg(const std::vector<TMeasuredImage>& images) {
    std::string out;
    const double top = TitleAndLegend(out, images) + 30;
    ResponsePanel(out, images, {70, top, 400, 260, 0, 0.75, 0, 1.2}, true);
    ResponsePanel(out, images, {560, top, 400, 260, 0, 0.75, 0, 1.2}, false);
    const double second = top + 260 + 80;
    MeanLevelPanel(out, images, 70, second);
    const double notesEnd = NotesPanel(out, images, 560, second);
    const double tableEnd = TablePanel(out, images, std::max(second + 240 + 70, notesEnd + 20));
    return Page(PageW, static_cast<int>(std::ceil(tableEnd + 10)), out);
}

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
    return {m.Source.FileName, a.ScaleX, a.ScaleY, f.Mtf50H, f.Mtf50V, f.Alias, ResponsesOf(c, a.LimitX, a.LimitY), c.Verdict,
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
    out.ScaleX = r.Number(scale, "x", "scale.");
    out.ScaleY = r.Number(scale, "y", "scale.");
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
    out.Alias = AliasFigure(alias ? *alias : std::nan(""), static_cast<int>(r.Number(entry, "alias_tiles")), c.WithheldAbove);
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

// One sentence per change between a matched pair.
void Changes(std::vector<std::string>& out, const TCompared& was, const TCompared& now, double tolerance) {
    const std::string who = now.File + ": ";
    auto figure = [&](const std::string& name, const TFigure& a, const TFigure& b, const char* format = "%.3f",
                      const char* signedFormat = "%+.3f") {
        if (a.Value && b.Value) {
            if (std::abs(*b.Value - *a.Value) > tolerance)
                out.push_back(who + name + " " + Format(*a.Value, format) + " -> " + Format(*b.Value, format) + " (" +
                              Format(*b.Value - *a.Value, signedFormat) + ")");
        } else if (a.Value.has_value() != b.Value.has_value() || a.None != b.None) {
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
    if (was.Verdict != now.Verdict) out.push_back(who + "working space " + was.Verdict + " -> " + now.Verdict);
    figure("working gamma", was.WorkingGamma, now.WorkingGamma, "%.2f", "%+.2f");
    if (was.Convention != now.Convention) out.push_back(who + "convention " + was.Convention + " -> " + now.Convention);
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
            const std::string& name = images[i].Source.FileName;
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
            out.push_back(images[i].Source.FileName + ": not in the baseline");
            continue;
        }
        TCompared now = ComparedOf(images[i]);
        Changes(out, was[*partner[i]], now, tolerance);
    }
    for (std::size_t j = 0; j < was.size(); ++j)
        if (!taken[j]) out.push_back(was[j].File + ": in the baseline, not measured now");
    return out;
}

}  // namespace ringtide
