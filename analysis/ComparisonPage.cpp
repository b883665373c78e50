// The comparison's page: the response curves and mean levels overlaid, the notes and the ranked table, as SVG.
#include "analysis/ComparisonReport.h"

#include "analysis/ComparisonTable.h"
#include "analysis/ReportWords.h"
#include "analysis/SvgDrawing.h"

#include <algorithm>
#include <cmath>

namespace ringtide {

using namespace report;
using namespace comparison;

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
double TitleAndLegend(std::string& out, const std::vector<TMeasuredImage>& images, TRankBy by) {
    out += Text(24, 30, "Ringtide comparison of " + std::to_string(images.size()) + (images.size() == 1 ? " image" : " images"),
                " font-size=\"18\" font-weight=\"bold\"");
    double y = 52;
    out += Text(24, y, RankingWords(by) + (images.size() > 1 ? " Differences are to #1." : ""), " fill=\"#444\"");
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
double TablePanel(std::string& out, const std::vector<TMeasuredImage>& images, double y, TRankBy by) {
    const std::vector<TColumn> columns = TableColumns();
    const std::vector<TTableRow> rows = TableRows(images, by);
    // The right edge of each figure's column, the left of each word's.
    const double edges[] = {100, 130, 138, 366, 430, 488, 540, 600, 650, 706, 756, 812, 826};
    static_assert(std::size(edges) == 13);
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
    for (const std::string& line : Wrap(std::string(ErrorWords) + " " + MarksWords, 150)) {
        out += Text(24, y, line, " fill=\"#444\"");
        y += 15;
    }
    return y;
}

}  // namespace

std::string ComparisonSvg(const std::vector<TMeasuredImage>& images, TRankBy by) {
    std::string out;
    const double top = TitleAndLegend(out, images, by) + 30;
    ResponsePanel(out, images, {70, top, 400, 260, 0, 0.75, 0, 1.2}, true);
    ResponsePanel(out, images, {560, top, 400, 260, 0, 0.75, 0, 1.2}, false);
    const double second = top + 260 + 80;
    MeanLevelPanel(out, images, 70, second);
    const double notesEnd = NotesPanel(out, images, 560, second);
    const double tableEnd = TablePanel(out, images, std::max(second + 240 + 70, notesEnd + 20), by);
    return Page(PageW, static_cast<int>(std::ceil(tableEnd + 10)), out);
}

}  // namespace ringtide
