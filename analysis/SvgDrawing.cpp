// Drawing primitives shared by the report's pages.
#include "analysis/SvgDrawing.h"

#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"

#include <algorithm>
#include <cmath>

namespace ringtide::svg {

using report::Format;
using report::Number;

// Builds SVG markup as strings, from single elements up to plots and the whole document. TFrame
// maps data values to page positions, and Axes and Curve both draw through it, so giving them the
// same frame keeps a curve on its grid. The pieces are concatenated by the caller and handed to
// Page as the body; later pieces paint over earlier ones. Labels are escaped here, but style,
// colour and extra strings go into the markup as given. The frame's ranges must not be empty,
// since the mapping divides by them.
double TFrame::Px(double f) const { return X + (f - F0) / (F1 - F0) * W; }

double TFrame::Py(double a) const { return Y + H - (std::clamp(a, A0, A1) - A0) / (A1 - A0) * H; }

std::string Escape(const std::string& s) {
    std::string out;
    // Goes through the cleaned text once, character by character, so the & of an entity just
    // written is not escaped again.
    for (char c : ReadableText(s)) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Text(double x, double y, const std::string& text, const std::string& extra) {
    // The extra attributes follow the closing quote directly, so they must begin with a space.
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

std::string Hatch(double x, double y, double w, double h, double spacing, const std::string& colour) {
    std::string out;
    // Strokes rise to the right: x + (y + h - Y) along each, starting at offsets t along the bottom edge.
    for (double t = spacing / 2 - h; t < w; t += spacing) {
        double x1 = x + t, y1 = y + h, x2 = x + t + h, y2 = y;
        // The strokes rise at 45 degrees, so cutting some length off in x moves y by the same
        // length. In that example t = -8 gives a stroke from (x, y + 2) to (x + 2, y).
        if (x1 < x) {
            y1 -= x - x1;
            x1 = x;
        }
        if (x2 > x + w) {
            y2 += x2 - (x + w);
            x2 = x + w;
        }
        if (x2 > x1) out += Line(x1, y1, x2, y2, "stroke=\"" + colour + "\" stroke-width=\"1\"");
    }
    return out;
}

namespace {

// Grid lines beyond these many on an axis would be a grey wash.
constexpr int MaxGridLines = 25;

// The step asked for, or 2, 5, 10, 20 ... times it where that leaves too many
// lines over the range; none (zero) over a range that is no number.
double GridStep(double step, double from, double to) {
    const double range = to - from;
    if (!std::isfinite(range) || !(step > 0)) return 0;
    // The factors 2, 2.5, 2 repeat, keeping the steps round. A step of 0.1 over a range of 10
    // would give 100 intervals; it becomes 0.2 (50), then 0.5 (20) and stops.
    for (int k = 0; range / step > MaxGridLines; ++k) step *= k % 3 == 1 ? 2.5 : 2;
    return step;
}

}  // namespace

std::string Axes(const TFrame& f, double fStep, double aStep, const std::string& xLabel, const std::string& yLabel) {
    // The filled rectangle comes first, as it would cover any grid lines written before it.
    std::string out = Rect(f.X, f.Y, f.W, f.H, "fill=\"#ffffff\" stroke=\"#888\"");
    fStep = GridStep(fStep, f.F0, f.F1);
    aStep = GridStep(aStep, f.A0, f.A1);
    // A step of 0 means no grid, and without the check v would never advance. The 1e-9 keeps the
    // last line when repeated adding overshoots F1 slightly.
    for (double v = f.F0; fStep > 0 && v <= f.F1 + 1e-9; v += fStep) {
        out += Line(f.Px(v), f.Y, f.Px(v), f.Y + f.H, "stroke=\"#e4e4e4\"");
        out += Text(f.Px(v), f.Y + f.H + 14, Format(v, "%.2g"), " text-anchor=\"middle\"");
    }
    for (double v = f.A0; aStep > 0 && v <= f.A1 + 1e-9; v += aStep) {
        out += Line(f.X, f.Py(v), f.X + f.W, f.Py(v), "stroke=\"#e4e4e4\"");
        out += Text(f.X - 6, f.Py(v) + 4, Format(v, "%.3g"), " text-anchor=\"end\"");
    }
    out += Text(f.X + f.W / 2, f.Y + f.H + 30, xLabel, " text-anchor=\"middle\"");
    // Written out instead of using Text, because the label is placed and turned by a transform; it
    // therefore has to call Escape itself.
    out += "<text transform=\"translate(" + Number(f.X - 40, "%.1f") + "," + Number(f.Y + f.H / 2, "%.1f") +
           ") rotate(-90)\" text-anchor=\"middle\">" + Escape(yLabel) + "</text>\n";
    return out;
}

std::string Curve(const TFrame& f, const std::vector<TCurvePoint>& curve, const std::string& colour, double breakAt,
                  const std::function<bool(const TCurvePoint&)>& shown, const std::string& dashes, double width) {
    std::string out;
    std::string points;
    // Ends the current polyline, if it has points, and starts afresh, so calling it twice in a row
    // is harmless.
    auto flush = [&] {
        if (!points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + Format(width, "%g") + "\"" +
                   (dashes.empty() ? std::string() : " stroke-dasharray=\"" + dashes + "\"") + " points=\"" + points + "\"/>\n";
        points.clear();
    };
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // A point out of range or not shown also breaks the line, so its neighbours are not joined
        // across it.
        if (curve[i].F < f.F0 || curve[i].F > f.F1 || !shown(curve[i])) {
            flush();
            continue;
        }
        if (i > 0 && curve[i].F - curve[i - 1].F > breakAt) flush();
        points += Number(f.Px(curve[i].F), "%.1f") + "," + Number(f.Py(curve[i].A), "%.1f") + " ";
    }
    // Writes the last run, which no gap has ended.
    flush();
    return out;
}

// The body goes in unescaped, since it is markup already. The viewBox equals the size, making one
// drawing unit one pixel at the natural size.
std::string Page(int width, int height, const std::string& body) {
    const std::string size = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + " viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">\n"
           "<rect " + size + " fill=\"#fafafa\"/>\n" + body + "</svg>\n";
}

}  // namespace ringtide::svg
