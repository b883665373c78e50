// The analysis as a one-page SVG picture: response curves, the map of A, the mean level, the figures.
#include "analysis/AnalysisReport.h"

#include "analysis/ReportWords.h"
#include "analysis/SvgDrawing.h"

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
using namespace svg;

namespace {

// A perceptually ordered colour for A in 0..1.2 (dark blue through green to yellow).
std::string MapColour(double a) {
    // Six red, green and blue stops in 0..1, evenly spread over A from 0 to 1.2, so neighbouring
    // stops lie 0.24 of A apart.
    static const double stops[][3] = {{0.07, 0.04, 0.30}, {0.23, 0.32, 0.55}, {0.13, 0.57, 0.55},
                                      {0.37, 0.79, 0.38}, {0.99, 0.91, 0.14}, {1.00, 0.55, 0.35}};
    const double t = std::clamp(a / 1.2, 0.0, 1.0) * 5;
    // The cap at 4 keeps stops[i + 1] inside the table: A = 1.2 gives t = 5, i = 4 and u = 1,
    // exactly the last stop. A = 0.3 gives t = 1.25, so i = 1 and u = 0.25, and red is 0.23 + 0.25
    // * (0.13 - 0.23) = 0.205, written as 34 in hex.
    const int i = std::min(static_cast<int>(t), 4);
    const double u = t - i;
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(255 * (stops[i][0] + u * (stops[i + 1][0] - stops[i][0]))),
                  static_cast<int>(255 * (stops[i][1] + u * (stops[i + 1][1] - stops[i][1]))),
                  static_cast<int>(255 * (stops[i][2] + u * (stops[i + 1][2] - stops[i][2]))));
    return text;
}

// The title, the plain summary and a line on the image, in lines the page's
// width holds; returns where the panels below begin.
double Heading(std::string& out, const TRingAnalysis& a, const TReportSource& source) {
    out += Text(24, 30, "Ringtide analysis: " + source.FileName, " font-size=\"18\" font-weight=\"bold\"");
    // The plain summary first, in lines the page's width holds.
    double y = 54;
    // y is the next baseline throughout. One summary line and one line about the image take it
    // from 54 through 73 to 89, and the panels then start at 117; longer texts push the whole page
    // down.
    for (const std::string& line : Wrap(ReportSummary(a), 118)) {
        out += Text(24, y, line, " font-size=\"14\"");
        y += 19;
    }
    // Size and scale are printed only while ScaleUnknown is empty; otherwise fixed words stand in
    // for the numbers.
    const std::string scaled = a.ScaleUnknown.empty() ? " pixels from " + std::to_string(a.SourceWidth) + " x " + std::to_string(a.SourceHeight) +
                                                            " (" + SourceOrigin(a) + "), scale " + Format(a.ScaleX, "%.4f") + " x " +
                                                            Format(a.ScaleY, "%.4f") + ", "
                                                      : std::string(" pixels from a source of unknown size, scale unknown, ");
    std::string about = std::to_string(a.Width) + " x " + std::to_string(a.Height) + scaled +
                        (a.Convention == "unknown" || a.Convention.empty() ? "grid convention unknown" : a.Convention) + ", pattern gamma " + PatternGamma(a) +
                        (source.Lossy ? ", lossy " + source.Format : "");
    for (const std::string& line : Wrap(about, 150)) {
        out += Text(24, y, line, " fill=\"#444\"");
        y += 16;
    }
    // Everything below moves down by what the lines above took beyond one each.
    return y + 28;
}

// Response curves with the ideal: everything kept up to the limit, nothing after.
void ResponsePanel(std::string& out, const TRingAnalysis& a, const std::vector<TCurveView>& views, double top) {
    // The panels draw the first channel only, so the analysis must hold at least one.
    const TChannelAnalysis& c = a.Channels.front();
    // One limit stands for both axes here, the smaller of the two. The curves below are still cut
    // by the limit of their own view.
    const double limit = std::min(a.LimitX, a.LimitY);
    const bool enlarged = Enlarged(a);
    const TFrame response{70, top, 400, 260, 0, 0.75, 0, 1.2};
    out += Text(response.X, response.Y - 8, "Response A against frequency", " font-weight=\"bold\"");
    out += Axes(response, 0.1, 0.2, "cycles per output pixel", "A (1 = kept whole)");
    const double band = PhaseBand(limit);
    // The shaded band reaches equally far either side of the limit. It is drawn before the curves
    // because SVG paints in document order, and it would otherwise tint them.
    out += Rect(response.Px(limit - band), response.Y, response.Px(limit + band) - response.Px(limit - band), response.H,
                "fill=\"#000\" fill-opacity=\"0.06\"");
    // A withheld range that starts at or beyond the right edge of the frame leaves nothing to
    // hatch. A negative start is moved to 0, so that the hatching does not run out over the axis
    // labels.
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
    // Three points make the ideal: level at 1 from frequency 0 to the limit, then straight down to
    // 0.
    out += "<polyline fill=\"none\" stroke=\"#999\" stroke-dasharray=\"6 4\" points=\"" + Number(response.Px(0), "%.1f") + "," +
           Number(response.Py(1), "%.1f") + " " + Number(response.Px(limit), "%.1f") + "," + Number(response.Py(1), "%.1f") + " " +
           Number(response.Px(limit), "%.1f") + "," + Number(response.Py(0), "%.1f") + "\"/>\n";
    out += Text(response.Px(limit + band) + 4, response.Y + 14, "limit " + Short(limit), " fill=\"#777\"");
    out += Text(response.Px(limit + band) + 4, response.Y + 28, enlarged ? "(the source's)" : "(output grid)", " fill=\"#777\"");
    // Indexed by a view's place in the list, in the curves and again in the legend, so there may
    // be no more than three views unless colours are added.
    const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c"};
    for (std::size_t i = 0; i < views.size(); ++i) {
        const TCurveView& v = views[i];
        // The vertical dashed, so that where it lies on the horizontal curve both show.
        out += Curve(response, *v.Curve, colours[i], c.MaxStep, [&](const TCurvePoint& p) { return Shown(c, p, v.Limit); },
                     i == 1 ? "6 4" : "");
    }
    // The legend in the frame's bottom left corner, where a response seldom
    // lies (low frequencies kept low), on white over what does.
    const double lx = response.X + 14, ly = response.Y + response.H - 46;
    // The ground runs from ly - 14 to ly + 40, enough for three rows 16 apart, and ends 6 above
    // the frame's bottom. With everything withheld, ground and rows are both left out.
    if (!AllWithheld(c)) out += Rect(lx - 6, ly - 14, 104, 54, "fill=\"#ffffff\" fill-opacity=\"0.85\"");
    for (std::size_t i = 0; i < views.size() && !AllWithheld(c); ++i) {
        const double ry = ly + 16 * static_cast<double>(i);
        // The sample repeats the curve's colour and its dashes for the second view; change both
        // places together.
        out += Line(lx, ry - 4, lx + 22, ry - 4,
                    "stroke=\"" + std::string(colours[i]) + "\" stroke-width=\"2\"" + (i == 1 ? " stroke-dasharray=\"6 4\"" : ""));
        out += Text(lx + 28, ry, views[i].Name);
    }
}

// The map of A over the image, tiles at their places, with the lines where
// the rings reach the limit.
void TileMapPanel(std::string& out, const TRingAnalysis& a, double top) {
    const TChannelAnalysis& c = a.Channels.front();
    const double mapSide = 300;
    // The smaller of the two fits keeps tiles square and the map within 300 by 300: 60 x 40 tiles
    // give min(5, 7.5) = 5, a map of 300 x 200. The floor of 1 avoids dividing by zero when there
    // are no tiles.
    const double cell = std::min(mapSide / std::max(c.TilesX, 1), mapSide / std::max(c.TilesY, 1));
    const double mx = 560, my = top;
    out += Text(mx, my - 8, "A over the image (tile by tile)", " font-weight=\"bold\"");
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int ty = 0; ty < c.TilesY; ++ty) {
        int tx = 0;
        // Neighbouring tiles of one colour in a row become a single rectangle, which keeps the
        // picture small. A run is at least one tile long, so the loop moves on each time.
        while (tx < c.TilesX) {
            const TTileFit& f = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx)];
            // A is rounded to steps of 0.05 before it is coloured, 0.93 becoming 0.95, so that
            // nearly equal tiles share a colour and join into runs. The comparison below must
            // round the same way, or runs would break or join wrongly.
            const std::string colour = f.Valid ? MapColour(std::round(f.A * 20) / 20) : "#d0d0d0";
            int run = 1;
            while (tx + run < c.TilesX) {
                const TTileFit& g = c.Tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.TilesX) + static_cast<std::size_t>(tx + run)];
                if ((g.Valid ? MapColour(std::round(g.A * 20) / 20) : "#d0d0d0") != colour) break;
                ++run;
            }
            // Half a unit of extra width and height covers hairline gaps between rectangles; the
            // neighbours painted later cover the excess.
            out += "<rect x=\"" + Number(mx + tx * cell, "%.2f") + "\" y=\"" + Number(my + ty * cell, "%.2f") + "\" width=\"" +
                   Number(run * cell + 0.5, "%.2f") + "\" height=\"" + Number(cell + 0.5, "%.2f") + "\" fill=\"" + colour + "\"/>\n";
            tx += run;
        }
    }
    out += "</g>\n";
    // Tile centres are 8 pixels apart: the limit's lines at their pixel places.
    if (!c.Tiles.empty()) {
        const TTileFit& first = c.Tiles.front();
        // Image pixels to map places, anchored on the first tile's centre. With a cell of 5, a
        // pixel 16 to the right of that centre lands at mx + 10 + 2.5, the middle of the third
        // tile.
        auto toMapX = [&](double x) { return mx + (x - first.X) / 8 * cell + cell / 2; };
        auto toMapY = [&](double v) { return my + (v - first.Y) / 8 * cell + cell / 2; };
        // This is pi / (scale^2 (M - 1)) with M the larger source side and the scale in output
        // pixels per source pixel. For M = 1001 and a scale of 0.5, alpha is 0.004 pi, so a limit
        // of 0.5 cycles per pixel is reached 125 pixels from the centre. A scale that is not
        // positive gives 0, and that axis gets no lines.
        const double alphaX = a.ScaleX > 0 ? std::numbers::pi / 2 / (a.ScaleX * a.ScaleX * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double alphaY = a.ScaleY > 0 ? std::numbers::pi / 2 / (a.ScaleY * a.ScaleY * (std::max(a.SourceWidth, a.SourceHeight) - 1) / 2.0) : 0;
        const double right = mx + c.TilesX * cell, bottom = my + c.TilesY * cell;
        for (int s : {-1, 1}) {
            // The rings' frequency is alpha |x - centre| / pi cycles per pixel.
            if (alphaX > 0) {
                const double x = toMapX(a.CentreX + s * a.LimitX * std::numbers::pi / alphaX);
                // With an off-centre pattern or a high limit a line can fall outside the map; it
                // is then dropped, not drawn over the neighbouring panels.
                if (x > mx && x < right) out += Line(x, my, x, bottom, "stroke=\"#fff\" stroke-dasharray=\"4 3\"");
            }
            if (alphaY > 0) {
                const double v = toMapY(a.CentreY + s * a.LimitY * std::numbers::pi / alphaY);
                if (v > my && v < bottom) out += Line(mx, v, right, v, "stroke=\"#fff\" stroke-dasharray=\"4 3\"");
            }
        }
        out += Rect(mx, my, right - mx, bottom - my, "fill=\"none\" stroke=\"#888\"");
    }
    // The colour key, seven swatches of 40 from A = 0 at the bottom to 1.2 at the top. It ends at
    // my + 300, level with the foot of a full-height map.
    for (int i = 0; i <= 6; ++i) {
        const double v = 0.2 * i;
        out += "<rect x=\"" + Number(mx + 320) + "\" y=\"" + Number(my + 260 - i * 40, "%.0f") +
               "\" width=\"16\" height=\"40\" fill=\"" + MapColour(v) + "\"/>\n";
        out += Text(mx + 342, my + 304 - i * 40 - 40 + 4, Format(v, "%.1f"));
    }
    {
        // The caption hangs below the full 300 even when the map is shorter, so its place does not
        // depend on the tile counts.
        double cy = my + mapSide + 18;
        for (const std::string& line : Wrap("grey: no figure (a gap, or folded to zero); white dashes: " + LimitWords(a), 62)) {
            out += Text(mx, cy, line);
            cy += 15;
        }
    }
}

// The mean level: where the scaler blends, averaging in gamma space moves
// it. Returns the panel's bottom.
double MeanLevelPanel(std::string& out, const TRingAnalysis& a, double top) {
    const TChannelAnalysis& c = a.Channels.front();
    // Starting from the two reference levels keeps both their lines inside the frame, even when
    // the curve has no points. In this curve A holds the mean level and F the length of the
    // frequency vector.
    double lo = std::min(a.GammaSpaceMean, a.LinearMean), hi = std::max(a.GammaSpaceMean, a.LinearMean);
    for (const TCurvePoint& p : c.MeanLevel) {
        lo = std::min(lo, p.A);
        hi = std::max(hi, p.A);
    }
    // The least padding of 0.02 keeps the axis from collapsing to zero height when all levels are
    // equal.
    const double pad = std::max(0.02, (hi - lo) * 0.15);
    const double step = (hi - lo + 2 * pad) > 0.3 ? 0.1 : 0.05;
    // Rounding outwards puts both ends on whole steps. Levels of 0.22 to 0.50 get a padding of
    // 0.042 and a step of 0.1, and the axis runs from 0.1 to 0.6.
    lo = std::floor((lo - pad) / step) * step;
    hi = std::ceil((hi + pad) / step) * step;
    double fMax = 0.75;
    for (const TCurvePoint& p : c.MeanLevel) fMax = std::max(fMax, p.F);
    // Up to the next quarter, but no further than 2: a highest frequency of 0.8 gives an axis to
    // 1.0, and 1.1 gives one to 1.25 with the coarser ticks.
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
    // Levels within 0.005 of each other would draw two lines and labels nearly on top of one
    // another, so the second is left out.
    if (std::abs(a.GammaSpaceMean - a.LinearMean) > 0.005)
        reference(a.GammaSpaceMean, "#c33", "gamma-encoded, fully blended " + Format(a.GammaSpaceMean, "%.3f"), blendedBelow);
    // Every point is accepted here: the limit and the withheld range that cut the response curves
    // are not applied to the mean level.
    out += Curve(level, c.MeanLevel, "#444", 0.05, [](const TCurvePoint&) { return true; });
    return level.Y + level.H;
}

// The figures in words, as the text report has them, and the table of
// responses. Returns where the text ends.
double FiguresPanel(std::string& out, const TRingAnalysis& a, const std::vector<TCurveView>& views, double top) {
    const TChannelAnalysis& c = a.Channels.front();
    const double sx = 560;
    // The heading lands at top + 366. The map's caption starts at top + 318 with 15 a line, so
    // three lines of it end clear of the heading and a fourth would touch it.
    double sy = top + 386;
    out += Text(sx, sy - 20, "Figures", " font-weight=\"bold\"");
    constexpr std::size_t Columns = 64;
    // Each call moves sy on by the lines it wrote, so the order of the calls is the order on the
    // page. Continuation lines are indented by 12 to set them off from the next label.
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
    // The pattern's place is told only when the scale is known and the image is framed or cropped.
    if (a.ScaleUnknown.empty() && (a.Framed || a.Cropped)) figure("pattern place", PlaceWords(a));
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
        // Columns end 48 apart, the first at 670. The seventh ends at 958 on a page 1000 wide and
        // an eighth would end at 1006, so more frequencies in the table need narrower columns.
        const double x = sx + 110 + 48 * column++;
        out += Text(x, ty, Format(f, "%.2f"), " font-weight=\"bold\" text-anchor=\"end\"");
        for (std::size_t r = 0; r < views.size(); ++r) {
            // A frequency without a figure gets a dash, so that an empty cell is not taken for a
            // response of zero.
            const auto v = FigureAt(c, *views[r].Curve, f, views[r].Limit);
            out += Text(x, ty + 18 * static_cast<double>(r + 1), v ? Format(*v, "%.3f") : "-", " text-anchor=\"end\"");
        }
    }
    sy = ty + 18 * static_cast<double>(views.size()) + 22;
    // AWords is turned into a std::string because a braced list in a range-based for needs
    // elements of one type.
    for (const std::string& text : {std::string(AWords), NoFigureWords(a, c)})
        for (const std::string& line : Wrap(text, Columns + 4)) {
            out += Text(sx, sy, line, " fill=\"#444\"");
            sy += 15;
        }
    return sy;
}

}  // namespace

std::string ReportSvg(const TRingAnalysis& a, const TReportSource& source) {
    constexpr int PageW = 1000;
    std::string out;
    // The heading comes first, since the number of lines it wraps to decides where the panels
    // begin.
    const double top = Heading(out, a, source);
    // The same list feeds the plot and the table, so curves, legend and rows share one order.
    const std::vector<TCurveView> views = Curves(a, a.Channels.front());
    ResponsePanel(out, a, views, top);
    TileMapPanel(out, a, top);
    const double levelBottom = MeanLevelPanel(out, a, top);
    const double textBottom = FiguresPanel(out, a, views, top);
    // The page is as high as the longer of its two columns. The left one needs 50 more for the
    // axis text under its frame, which ends at top + 590; the right one grows with the figures and
    // notes, so the height is known only after both are laid out.
    const int pageH = static_cast<int>(std::ceil(std::max(levelBottom + 50, textBottom + 10)));
    return Page(PageW, pageH, out);
}

}  // namespace ringtide
