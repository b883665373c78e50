// Drawing primitives shared by the report's pages: plot frames, text, lines, rectangles, curves.
#pragma once

#include "analysis/RingAnalysis.h"

#include <functional>
#include <string>
#include <vector>

// Private to the report's units. The pages keep to text, line, polyline and
// rect with plain fills, strokes and dashes: what Qt's SVG renderer and the
// Win32 build's own renderer both draw.
namespace ringtide::svg {

// A plot's frame: data ranges onto a rectangle of the page.
struct TFrame {
    double X, Y, W, H;
    double F0, F1, A0, A1;
    double Px(double f) const;
    double Py(double a) const;
};

// Text for XML: markup characters escaped; byte sequences that are not
// UTF-8 and control characters, which XML cannot hold, shown as U+FFFD.
std::string Escape(const std::string& s);

std::string Text(double x, double y, const std::string& text, const std::string& extra = "");

std::string Line(double x1, double y1, double x2, double y2, const std::string& style);

std::string Rect(double x, double y, double w, double h, const std::string& style);

// Diagonal hatching over a rectangle, each stroke cut to it.
std::string Hatch(double x, double y, double w, double h, double spacing, const std::string& colour);

// The frame's white ground, its grid, tick labels and axis titles.
std::string Axes(const TFrame& f, double fStep, double aStep, const std::string& xLabel, const std::string& yLabel);

// A curve as polylines, broken where it has a gap (points further apart than
// breakAt), drawn only where shown says; dashes as stroke-dasharray, empty
// for a solid line.
std::string Curve(const TFrame& f, const std::vector<TCurvePoint>& curve, const std::string& colour, double breakAt,
                  const std::function<bool(const TCurvePoint&)>& shown, const std::string& dashes = "", double width = 2);

// The SVG document around a page's elements, on a light ground, in the
// pages' font.
std::string Page(int width, int height, const std::string& body);

}  // namespace ringtide::svg
