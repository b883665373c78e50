// The ring pattern measured in a scaled image: found and placed, its gamma and levels told, then every
// 16 x 16 tile (step 8) and the axes pixel by pixel fitted by least squares against the pattern's own phase.
#include "analysis/RingAnalysis.h"

#include "analysis/AnalysisTuning.h"
#include "analysis/AxisFit.h"
#include "analysis/GammaVerdict.h"
#include "analysis/PatternLevels.h"
#include "analysis/Placement.h"
#include "analysis/ResponseCurves.h"
#include "analysis/RingModel.h"
#include "analysis/TileAnalyser.h"
#include "analysis/TileFit.h"

#include "pattern/RingPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace ringtide {

namespace {

// A curve's value at f by linear interpolation, its ends held beyond it.
std::optional<double> CurveAt(const std::vector<TCurvePoint>& curve, double f) {
    if (curve.empty() || f > curve.back().F + AxisCurveStep) return std::nullopt;
    if (f <= curve.front().F) return curve.front().A;
    const auto next = std::lower_bound(curve.begin(), curve.end(), f, [](const TCurvePoint& p, double v) { return p.F < v; });
    if (next == curve.end()) return curve.back().A;
    const auto prev = next - 1;
    return prev->A + (next->A - prev->A) * (f - prev->F) / (next->F - prev->F);
}

struct TPlaneFigures {
    TChannelAnalysis Channel;
    double AxisExplained = 0;  // the lesser share the two axis fits explain
};

TPlaneFigures AnalysePlane(const std::string& name, const TSamplePlane& plane, TPlaneAnalyser& analyser, const TModel& model, float g,
                           const TCycle& cycle, double amplitude, unsigned threads, const std::atomic<bool>* cancel) {
    TPlaneFigures figures;
    TChannelAnalysis& result = figures.Channel;
    result.Name = name;
    TFitter& fitter = analyser.Fitter();
    fitter.SetPlacement(model.P);
    fitter.ComputeBlocks(0, fitter.TilesY() + 1, threads);
    CheckCancelled(cancel);
    result.TilesX = fitter.TilesX();
    result.TilesY = fitter.TilesY();
    std::vector<TTileState> tiles;
    tiles.reserve(static_cast<std::size_t>(result.TilesX) * static_cast<std::size_t>(result.TilesY));
    for (int ty = 0; ty < result.TilesY; ++ty) {
        CheckCancelled(cancel);
        for (int tx = 0; tx < result.TilesX; ++tx) tiles.push_back(analyser.Tile(model, tx, ty));
    }

    std::vector<TCurvePoint> h, v, diag, level;
    const bool enlarged = model.ScaleX > 1.05 || model.ScaleY > 1.05;
    for (const TTileState& t : tiles) {
        const TTileFit& f = t.Fit;
        result.Tiles.push_back(f);
        if (!f.Valid) continue;
        const double X = f.X - model.P.CentreX, Y = f.Y - model.P.CentreY;
        const bool inBand = f.Fx < 0.5 && f.Fy < 0.5;
        const int x0 = static_cast<int>(f.X - (TileSide - 1) / 2.0), y0 = static_cast<int>(f.Y - (TileSide - 1) / 2.0);
        auto along = [&](bool horizontal) {
            return enlarged ? ImageFreeAmplitude(plane, analyser.Linear(), model, x0, y0, horizontal) / amplitude : static_cast<double>(f.A);
        };
        if (std::abs(Y) <= 8 && inBand) h.push_back({f.Fx, along(true)});
        if (std::abs(X) <= 8 && inBand) v.push_back({f.Fy, along(false)});
        // Along the source's diagonals: |dx| = |dy| in source pixels.
        const double off = std::abs(std::abs(X) / model.ScaleX - std::abs(Y) / model.ScaleY) *
                           std::min(model.ScaleX, model.ScaleY) / std::sqrt(2.0);
        if (off <= 6 && inBand) diag.push_back({Length(f.Fx, f.Fy), f.A});
        level.push_back({Length(f.Fx, f.Fy), f.Mean});
    }
    // Along the axes pixel by pixel: where tiles span too many frequencies,
    // and for the alias beyond a reduction's limit.
    const double span = std::max(model.P.AlphaX, model.P.AlphaY) * TileSide / Pi;
    const bool fastRings = span > AxisCurvesAbove;
    TAxisResponse horizontal, vertical;
    if (fastRings || model.ScaleX < 1 || model.ScaleY < 1) {
        // The alias alone needs no more than the axis itself.
        const int band = fastRings ? AxisMaxBand : 0;
        CheckCancelled(cancel);
        horizontal = AxisResponse(plane, analyser.Linear(), model, true, amplitude, band, span > MaxTileSpan);
        CheckCancelled(cancel);
        vertical = AxisResponse(plane, analyser.Linear(), model, false, amplitude, band, span > MaxTileSpan);
    }
    figures.AxisExplained = std::min(horizontal.Explained, vertical.Explained);
    // Tiles where they stand for one frequency; where a strong reduction's
    // rings change too fast across them, the axes' fit.
    result.Horizontal = fastRings ? horizontal.InBand : Binned(h, 0.01);
    result.Vertical = fastRings ? vertical.InBand : Binned(v, 0.01);
    // The diagonal has tiles only: none where they span too many frequencies.
    if (!fastRings) result.Diagonal = Binned(diag, 0.01);
    result.MeanLevel = Binned(level, 0.02);
    // The diagonal's tile centres lie 8 pixels apart, frequency alpha |X| / pi.
    result.MaxStep = std::max(0.035, 1.6 * 8 * std::max(model.P.AlphaX, model.P.AlphaY) / Pi);
    // Alias: beyond the limit a scaler's response is that of each axis in
    // turn, measured along the axes; a tile beyond the axes' reach gives its own.
    double aliasSum = 0;
    for (const TTileFit& f : result.Tiles) {
        if (!f.InSource || (f.Fx < 0.5 && f.Fy < 0.5)) continue;
        const auto hx = CurveAt(horizontal.All, f.Fx), hy = CurveAt(vertical.All, f.Fy);
        double a = 0;
        if (hx && hy)
            a = *hx * *hy;
        else if (f.Valid)
            a = f.A;
        else
            continue;
        aliasSum += a * a;
        ++result.AliasTiles;
    }
    result.Alias = result.AliasTiles > 0 ? std::sqrt(aliasSum / result.AliasTiles) : 0.0;
    // Enlargements end at the source's limit: the response's last points
    // tell whether it halves before that.
    const double limitX = std::min(0.5, 0.5 / model.ScaleX), limitY = std::min(0.5, 0.5 / model.ScaleY);
    result.Mtf50Horizontal = Mtf50(result.Horizontal, result.MaxStep, limitX);
    result.Mtf50Vertical = Mtf50(result.Vertical, result.MaxStep, limitY);
    CheckCancelled(cancel);
    JudgeGamma(result, analyser, model, tiles, g, cycle);
    return figures;
}

}  // namespace

double SourceAmplitude(float g) { return TCycle(g).Amplitude(g); }

float GammaOfText(const std::string& text) {
    const auto item = std::find(GammaItemTexts.begin(), GammaItemTexts.end(), text);
    return GammaExponent(item == GammaItemTexts.end() ? -1 : static_cast<int>(item - GammaItemTexts.begin()));
}

namespace {

// The pattern's extent along an axis as the image shows it: between its
// borders where it has them or where the centre lies in the middle, else
// (a crop) twice the farther reach from the centre.
double VisibleExtent(double centre, int from, int to, bool bordered) {
    // A centre a grid's shift away from the middle is the whole pattern too.
    if (bordered || std::abs(centre - (from + to - 1) / 2.0) <= std::max(1.0, 0.01 * (to - from))) return to - from;
    return 2 * std::max(centre - from + 0.5, to - 0.5 - centre);
}

// Places the rings: the centre, the chirp rates and the source they came
// from, refined by the rings' phase. linear is a provisional table.
TModel PlaceRings(const TSamplePlane& plane, TPlaneAnalyser& analyser, const TAnalysisOptions& options, const TPatternRect& rect,
                  bool borderedX, bool borderedY) {
    TModel model;
    model.X0 = rect.X0;
    model.Y0 = rect.Y0;
    model.X1 = rect.X1;
    model.Y1 = rect.Y1;
    model.P.CentreX = SymmetryCentre(plane, true, rect).value_or((rect.X0 + rect.X1 - 1) / 2.0);
    model.P.CentreY = SymmetryCentre(plane, false, rect).value_or((rect.Y0 + rect.Y1 - 1) / 2.0);
    const std::vector<double> px = Profile(plane, analyser.Linear(), true, model.P.CentreX, model.P.CentreY, rect.X0, rect.X1);
    const std::vector<double> py = Profile(plane, analyser.Linear(), false, model.P.CentreY, model.P.CentreX, rect.Y0, rect.Y1);
    for (const auto* profile : {&px, &py}) {
        const double growth = RingLawGrowth(*profile);
        if (growth < 1 / MaxLawGrowth || growth > MaxLawGrowth)
            throw ENotRingPattern(growth > 1 ? "the rings do not follow the pattern's law: their frequency grows more slowly than their radius"
                                             : "the rings do not follow the pattern's law: their frequency grows faster than their radius");
    }
    const bool given = options.SourceWidth && options.SourceHeight;
    const bool wholeFrame = rect.X0 == 0 && rect.Y0 == 0 && rect.X1 == plane.Width && rect.Y1 == plane.Height;
    std::optional<double> ax = ChirpRateAlong(px), ay = ChirpRateAlong(py);
    auto extents = [&] {
        return std::make_pair(VisibleExtent(model.P.CentreX, rect.X0, rect.X1, borderedX),
                              VisibleExtent(model.P.CentreY, rect.Y0, rect.Y1, borderedY));
    };
    if (given) {
        SetSource(model, *options.SourceWidth, *options.SourceHeight);
        // A given source on a whole frame starts from the frame's scale,
        // unless the rings, timed where they are many enough to time, say
        // that the pattern reaches well beyond the frame: a crop, which the
        // ring law measures whatever part of the pattern it shows.
        if (wholeFrame && ax && ay) {
            const auto [w, h] = extents();
            const double timedX = std::sqrt(model.K / *ax) / model.R, timedY = std::sqrt(model.K / *ay) / model.R;
            const bool timeable = std::max(*ax, *ay) <= MaxChirpRate;
            const bool beyond = timedX * *options.SourceWidth > w * (1 + CropTimedApart) ||
                                timedY * *options.SourceHeight > h * (1 + CropTimedApart);
            if (!(timeable && beyond)) ax = ay = std::nullopt;
        }
        if (ax && ay) {
            model.P.AlphaX = *ax;
            model.P.AlphaY = *ay;
            ScalesFromAlpha(model);
        } else {
            // Too few rings to time: the pattern filling what the image shows.
            const auto [w, h] = extents();
            model.ScaleX = w / *options.SourceWidth;
            model.ScaleY = h / *options.SourceHeight;
            model.P.AlphaX = model.K / (model.R * model.R * model.ScaleX * model.ScaleX);
            model.P.AlphaY = model.K / (model.R * model.R * model.ScaleY * model.ScaleY);
        }
    } else {
        if (!ax || !ay) throw ENotRingPattern("no rings found around the middle of the image");
        const auto [w, h] = extents();
        const auto source = EstimateSource(*ax, *ay, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
        if (!source) throw ENotRingPattern("the rings' spacing fits no pattern size");
        SetSource(model, source->first, source->second);
        model.P.AlphaX = *ax;
        model.P.AlphaY = *ay;
    }
    ScalesFromAlpha(model);
    for (double limit : RefineLimits) {
        CheckCancelled(options.Cancel);
        analyser.Refine(model, limit);
        if (!given) {
            const auto [w, h] = extents();
            const auto source = EstimateSource(model.P.AlphaX, model.P.AlphaY, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
            if (source && (source->first != model.SourceWidth || source->second != model.SourceHeight)) {
                SetSource(model, source->first, source->second);
                ScalesFromAlpha(model);
            }
        }
    }
    return model;
}

// Whether the image's four corner pixels hold the source's corner pixel, as
// a mapping of first and last pixel centres onto each other samples it; a
// filter averaging around pixel centres mixes in its neighbours, whose
// values at the pattern's corners differ widely.
bool CornersHoldTheSourcesCorner(const TSamplePlane& plane, const TModel& model, float g) {
    const TRingGeometry geometry = RingGeometry(model.SourceWidth, model.SourceHeight);
    const float xv = RingCoordinate(geometry.nx, model.SourceWidth % 2 == 1, geometry.R);
    const float yv = RingCoordinate(geometry.ny, model.SourceHeight % 2 == 1, geometry.R);
    const double code = MakeGammaTable(g)[RingIndexExact(xv, yv, geometry.K)] / 255.0;
    const double expected = model.Black + (model.White - model.Black) * code;
    for (const auto& [x, y] : {std::pair{model.X0, model.Y0}, std::pair{model.X1 - 1, model.Y0}, std::pair{model.X0, model.Y1 - 1},
                               std::pair{model.X1 - 1, model.Y1 - 1}}) {
        const double value = plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) + static_cast<std::size_t>(x)) *
                                           static_cast<std::size_t>(plane.Step)] /
                             static_cast<double>(plane.MaxValue);
        if (std::abs(value - expected) > CornerTolerance) return false;
    }
    return true;
}

// A filter's response to the chirp's curvature shifts the rings' phase by an
// amount growing with the square of the frequency, which the fit cannot tell
// from a change of scale: a scale within 0.3 % of what a mapping of the whole
// pattern gives (pixel centres or aligned corners onto each other) is taken as
// that, and the centre fitted again with it. Only where the image shows the
// whole extent of the pattern on that axis.
void SnapScale(TModel& model, TPlaneAnalyser& analyser, const std::pair<double, double>& extent, bool wholeX, bool wholeY,
               bool cornerPixels) {
    auto snap = [cornerPixels](double fitted, double out, int source, bool whole) {
        if (!whole) return fitted;
        const double centres = out / source;
        const double corners = source > 1 ? (out - 1.0) / (source - 1) : centres;
        // A filter's phase can pull the fit as far as corners lie from
        // centres: corners only where the corner pixels say so.
        const double nearer = !cornerPixels || std::abs(fitted - centres) <= std::abs(fitted - corners) ? centres : corners;
        return std::abs(fitted / nearer - 1) < ScaleSnap ? nearer : fitted;
    };
    const double sx = snap(model.ScaleX, extent.first, model.SourceWidth, wholeX);
    const double sy = snap(model.ScaleY, extent.second, model.SourceHeight, wholeY);
    if (sx == model.ScaleX && sy == model.ScaleY) return;
    model.P.AlphaX = model.K / (model.R * model.R * sx * sx);
    model.P.AlphaY = model.K / (model.R * model.R * sy * sy);
    for (double limit : {0.3, 0.45}) analyser.Refine(model, limit, true);
}

std::string Convention(const TRingAnalysis& result, const TModel& model, const std::pair<double, double>& extent, bool whole,
                       const TSamplePlane& plane, float g) {
    const double nominalX = extent.first / model.SourceWidth, nominalY = extent.second / model.SourceHeight;
    const double cornersX = model.SourceWidth > 1 ? (extent.first - 1.0) / (model.SourceWidth - 1) : nominalX;
    const double cornersY = model.SourceHeight > 1 ? (extent.second - 1.0) / (model.SourceHeight - 1) : nominalY;
    auto near = [](double a, double b) { return std::abs(a / b - 1) < 2e-4 + 0.02 / std::max(1.0, a * 1000); };
    const bool centred = std::abs(result.OffsetX) < 0.05 && std::abs(result.OffsetY) < 0.05;
    const bool cornerShift = std::abs(result.OffsetX - 0.5 * (1 - model.ScaleX)) < 0.05 &&
                             std::abs(result.OffsetY - 0.5 * (1 - model.ScaleY)) < 0.05;
    const double middleX = (model.X0 + model.X1 - 1) / 2.0, middleY = (model.Y0 + model.Y1 - 1) / 2.0;
    // Aligned corners keep the middle where pixel centres would too, so the
    // scale decides; where both fit, pixel centres.
    if (whole && near(model.ScaleX, cornersX) && near(model.ScaleY, cornersY) &&
        !(near(model.ScaleX, nominalX) && near(model.ScaleY, nominalY)) && std::abs(model.P.CentreX - middleX) < 0.05 &&
        std::abs(model.P.CentreY - middleY) < 0.05 && !centred && CornersHoldTheSourcesCorner(plane, model, g))
        return "aligned corners";
    if (centred) return "pixel centres";
    if (cornerShift) return "pixel corners";
    return "shifted";
}

// The model of an unscaled crop when the image holds exactly the pattern's
// own values there: a pattern whose half-size the chirp rate gives at scale
// 1 and whose centre lies on a whole or half pixel, drawn as the renderer
// draws it, matches a sample of the image's pixels value for value.
std::optional<TModel> UnscaledCrop(const TSamplePlane& plane, const TModel& fitted, float g) {
    const TGammaTable table = MakeGammaTable(g);
    // alpha = K / R^2 = pi / (2 R) at scale 1.
    const double halfSize = Pi / (2 * std::sqrt(fitted.P.AlphaX * fitted.P.AlphaY));
    const int stepX = std::max(1, (fitted.X1 - fitted.X0) / CropSamplesPerSide);
    const int stepY = std::max(1, (fitted.Y1 - fitted.Y0) / CropSamplesPerSide);
    auto sample = [&](int x, int y) {
        return plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) + static_cast<std::size_t>(x)) *
                             static_cast<std::size_t>(plane.Step)] *
               255.0 / plane.MaxValue;
    };
    auto matches = [&](int w, int h, double cx, double cy) {
        const TRingGeometry geometry = RingGeometry(w, h);
        const double ox = geometry.cx - cx, oy = geometry.cy - cy;
        int tried = 0, missed = 0;
        // Each grid point with its right and lower neighbours: pixels
        // repeated by an enlargement hold the pattern's values too, but
        // not on neighbouring pixels.
        for (int gy = fitted.Y0; gy < fitted.Y1 - 1; gy += stepY)
            for (int gx = fitted.X0; gx < fitted.X1 - 1; gx += stepX)
                for (const auto& [x, y] : {std::pair{gx, gy}, std::pair{gx + 1, gy}, std::pair{gx, gy + 1}}) {
                    const double i = x + ox, j = y + oy;
                    if (i < 0 || j < 0 || i > w - 1 || j > h - 1) return false;
                    const double dx = std::abs(i - geometry.cx), dy = std::abs(j - geometry.cy);
                    const int nx = static_cast<int>(std::lround(w % 2 == 1 ? dx : dx - 0.5));
                    const int ny = static_cast<int>(std::lround(h % 2 == 1 ? dy : dy - 0.5));
                    const float xv = RingCoordinate(nx, w % 2 == 1, geometry.R), yv = RingCoordinate(ny, h % 2 == 1, geometry.R);
                    ++tried;
                    if (std::abs(sample(x, y) - table[RingIndexExact(xv, yv, geometry.K)]) > 0.5 && ++missed > tried / 200 + 2) return false;
                }
        return tried > 0;
    };
    // The centre on the nearest whole or half pixel, or one beside it.
    const double hx = std::round(2 * fitted.P.CentreX) / 2, hy = std::round(2 * fitted.P.CentreY) / 2;
    for (int twice = static_cast<int>(std::lround(2 * halfSize)) - CropSizeReach;
         twice <= static_cast<int>(std::lround(2 * halfSize)) + CropSizeReach; ++twice) {
        const int larger = twice + 1;
        if (larger < 32 || larger > MaxSourceSide) continue;
        for (double cx : {hx, hx - 0.5, hx + 0.5})
            for (double cy : {hy, hy - 0.5, hy + 0.5}) {
                // A centre on a whole pixel belongs to an odd side.
                const bool oddX = cx == std::floor(cx), oddY = cy == std::floor(cy);
                const int w = (larger % 2 == 1) == oddX ? larger : larger - 1, h = (larger % 2 == 1) == oddY ? larger : larger - 1;
                if (std::max(w, h) != larger || !matches(w, h, cx, cy)) continue;
                TModel m = fitted;
                SetSource(m, w, h);
                m.P.CentreX = cx;
                m.P.CentreY = cy;
                m.P.AlphaX = m.P.AlphaY = m.K / (m.R * m.R);
                ScalesFromAlpha(m);
                return m;
            }
    }
    return std::nullopt;
}

// Why no figure can be trusted, or nothing: a strong reduction of a small
// source leaves so few rings inside the new grid's limit that each tile,
// and the scaler's kernel, spans a wide range of their frequencies.
std::string WithheldReason(const TModel& model) {
    const double alpha = std::max(model.P.AlphaX, model.P.AlphaY);
    if (alpha <= MaxChirpRate) return {};
    // alpha = pi / (2 R s^2): the half-size R that brings it down.
    const double scale = std::min(model.ScaleX, model.ScaleY);
    const double half = Pi / (2 * MaxChirpRate * scale * scale);
    const int side = static_cast<int>(std::ceil((2 * half + 1) / 256) * 256);
    char text[400];
    std::snprintf(text, sizeof text,
                  "figures withheld: at scale %.3g a %d x %d source leaves too few rings inside the new grid's limit "
                  "(the limit lies %.0f pixels from the centre); a source of %d x %d or larger measures this scale",
                  scale, model.SourceWidth, model.SourceHeight, Pi * 0.5 / alpha, side, side);
    return text;
}

}  // namespace

TRingAnalysis AnalyzeRingPlanes(const std::vector<std::pair<std::string, TSamplePlane>>& planes,
                                const TAnalysisOptions& options) {
    if (planes.empty()) throw ENotRingPattern("the image has no samples");
    const TSamplePlane& first = planes.front().second;
    const int W = first.Width, H = first.Height;
    if (W < 32 || H < 32) throw ENotRingPattern("the image is " + std::to_string(W) + " x " + std::to_string(H) +
                                                " pixels; measuring needs at least 32 x 32");
    const unsigned threads = ThreadCount(options);
    CheckCancelled(options.Cancel);
    TRingAnalysis result;
    result.Width = W;
    result.Height = H;
    result.MaxValue = first.MaxValue;

    // Where the pattern lies, with a provisional table: the rings' phase
    // hardly depends on it.
    const TPatternRect rect = FindPatternRect(first);
    CheckCancelled(options.Cancel);
    if (rect.X1 - rect.X0 < 32 || rect.Y1 - rect.Y0 < 32) throw ENotRingPattern("the image is a plain area: no rings in it");
    CheckPatternShape(rect, W, H);
    const bool borderedX = rect.X0 > 0 && rect.X1 < W, borderedY = rect.Y0 > 0 && rect.Y1 < H;
    bool sourceOverridden = false;
    result.Framed = rect.X0 > 0 || rect.Y0 > 0 || rect.X1 < W || rect.Y1 < H;
    const float provisional = GammaOfText(options.Gamma.value_or("1.0"));
    const TCycle provisionalCycle(provisional);
    TPlaneAnalyser placing(first, LinearTable(first.MaxValue, provisional), provisionalCycle.Amplitude(provisional));
    TModel model = PlaceRings(first, placing, options, rect, borderedX, borderedY);
    CheckCancelled(options.Cancel);
    if (options.SourceWidth && options.SourceHeight) {
        // A pattern of the given size would end inside the image, where the
        // rings go on: the size is wrong. One from the file's own
        // description gives way to the rings; one given is refused.
        const double halfW = (model.SourceCx + 0.5) * model.ScaleX, halfH = (model.SourceCy + 0.5) * model.ScaleY;
        const double slackX = std::max(2.0, 0.03 * (rect.X1 - rect.X0)), slackY = std::max(2.0, 0.03 * (rect.Y1 - rect.Y0));
        const bool contradicted = model.P.CentreX - halfW > rect.X0 + slackX || model.P.CentreX + halfW < rect.X1 - slackX ||
                                  model.P.CentreY - halfH > rect.Y0 + slackY || model.P.CentreY + halfH < rect.Y1 - slackY;
        if (contradicted) {
            TAnalysisOptions estimated = options;
            estimated.SourceWidth.reset();
            estimated.SourceHeight.reset();
            TModel other = PlaceRings(first, placing, estimated, rect, borderedX, borderedY);
            const std::string given = std::to_string(*options.SourceWidth) + " x " + std::to_string(*options.SourceHeight);
            const std::string fits = std::to_string(other.SourceWidth) + " x " + std::to_string(other.SourceHeight);
            if (options.SourceFrom != "metadata")
                throw ENotRingPattern("the rings contradict the source size " + given + ": they go on beyond where a pattern "
                                      "of that size would end; they fit a source of about " + fits);
            result.Notes.push_back("The file's description gives a source of " + given + ", which the rings contradict; measured as " +
                                   "the source of " + fits + " they fit.");
            model = other;
            sourceOverridden = true;
        }
    }

    // The pattern's gamma and levels, from the coarse rings around the centre.
    CheckCancelled(options.Cancel);
    const TLevelsFit levels = FitLevels(first, model);
    int item = 1;
    if (options.Gamma) {
        result.GammaText = *options.Gamma;
        result.GammaFrom = options.GammaFrom;
        const auto known = std::find(GammaItemTexts.begin(), GammaItemTexts.end(), *options.Gamma);
        item = known == GammaItemTexts.end() ? 1 : static_cast<int>(known - GammaItemTexts.begin());
        if (levels.Best && *levels.Best != item) result.GammaFits = GammaItemTexts[static_cast<std::size_t>(*levels.Best)];
        // Where no table fits clearly best, the given one may still fit
        // clearly worse than another: the image contradicts it all the same.
        if (!result.GammaFits && levels.Pixels >= LevelsMinPixels) {
            const auto fittest = std::min_element(levels.Residual.begin(), levels.Residual.end());
            const auto fittestItem = static_cast<std::size_t>(fittest - levels.Residual.begin());
            if (*fittest < LevelsMaxResidual && levels.Residual[static_cast<std::size_t>(item)] > LevelsClearRatio * *fittest)
                result.GammaFits = GammaItemTexts[fittestItem];
        }
    } else {
        if (!levels.Best)
            throw ENotRingPattern(levels.Pixels < LevelsMinPixels
                                      ? "cannot tell the pattern's gamma: too little of the pattern around its centre is kept "
                                        "whole to compare"
                                      : "this does not look like the ring pattern: the levels around its centre fit none of the "
                                        "pattern's gamma tables",
                                  ENotRingPattern::TAdvice::GiveGamma);
        item = *levels.Best;
        result.GammaText = GammaItemTexts[static_cast<std::size_t>(item)];
        result.GammaFrom = "detected";
    }
    const float g = GammaOfText(result.GammaText);
    result.Gamma = g;
    // Levels only from the table the image fits: another would take its
    // misfit for a change of levels.
    if (levels.Pixels >= LevelsMinPixels && !result.GammaFits) {
        const double black = levels.Black[static_cast<std::size_t>(item)], white = levels.White[static_cast<std::size_t>(item)];
        // A given size or gamma can place the pattern where the image does
        // not hold it (a cropped copy described as the whole pattern): the
        // levels undone from rings that are not there would multiply noise
        // into figures of thousands.
        if (!(white - black > LevelsMinContrast && white - black < LevelsMaxContrast)) {
            // Levels far outside the range are a misfit's, not figures to show.
            char range[120] = "";
            if (black >= -0.5 && white <= 1.5 && black < white)
                std::snprintf(range, sizeof range, " (from %.0f %% to %.0f %% of the range, where the pattern's go from black to white)",
                              100 * black, 100 * white);
            throw ENotRingPattern(std::string("this does not look like the ring pattern: the levels around its centre do not vary as "
                                              "the pattern's do") + range +
                                  "; a photograph or noise is no pattern, and a cropped copy cannot be measured as a whole one");
        }
        const double tolerance = levels.Frequency > LevelsSharpUpTo ? LevelsToleranceSoft : LevelsTolerance;
        if (std::abs(black) > tolerance || std::abs(white - 1) > tolerance) {
            result.Levels = {black * first.MaxValue, white * first.MaxValue, true};
            model.Black = black;
            model.White = white;
        }
    }
    if (!result.Levels.Changed) result.Levels = {0, static_cast<double>(first.MaxValue), false};

    const TCycle cycle = g == provisional ? provisionalCycle : TCycle(g);
    const double amplitude = cycle.Amplitude(g);
    // Another table than the provisional one refines the placement again.
    std::optional<TPlaneAnalyser> retabled;
    const bool sameTable = g == provisional && !result.Levels.Changed;
    if (!sameTable) retabled.emplace(first, LinearTable(first.MaxValue, g, model.Black, model.White), amplitude);
    TPlaneAnalyser& analyser = sameTable ? placing : *retabled;
    if (!sameTable)
        for (double limit : {0.25, 0.35, 0.45}) {
            CheckCancelled(options.Cancel);
            analyser.Refine(model, limit);
        }
    CheckCancelled(options.Cancel);

    const std::pair<double, double> extent{VisibleExtent(model.P.CentreX, rect.X0, rect.X1, borderedX),
                                           VisibleExtent(model.P.CentreY, rect.Y0, rect.Y1, borderedY)};
    // The whole pattern is in view on an axis when its expected size there
    // matches what the image shows.
    const bool wholeX = std::abs(model.ScaleX * model.SourceWidth / extent.first - 1) < 0.01;
    const bool wholeY = std::abs(model.ScaleY * model.SourceHeight / extent.second - 1) < 0.01;
    SnapScale(model, analyser, extent, wholeX, wholeY, wholeX && wholeY && CornersHoldTheSourcesCorner(first, model, g));
    // Without a size, a crop of a pattern shows the same rings as the whole
    // of a smaller one enlarged: only the pattern's own values, unscaled,
    // tell it for a crop; otherwise the reader is told it might be one.
    const bool estimated = !(options.SourceWidth && options.SourceHeight) || sourceOverridden;
    bool croppedOrEnlarged = false;
    if (estimated && model.ScaleX > 1 + ScaleSnap && model.ScaleY > 1 + ScaleSnap) {
        if (const auto crop = !result.Levels.Changed ? UnscaledCrop(first, model, g) : std::nullopt) {
            model = *crop;
            result.Notes.push_back("The image holds the pattern's own values unscaled: a crop of a pattern whose larger side is " +
                                   std::to_string(std::max(model.SourceWidth, model.SourceHeight)) + " pixels; give --source for the other.");
        } else if (!result.Framed) {
            croppedOrEnlarged = true;
        }
    }

    result.SourceEstimated = estimated;
    result.SourceFrom = result.SourceEstimated ? "rings" : options.SourceFrom;
    result.SourceWidth = model.SourceWidth;
    result.SourceHeight = model.SourceHeight;
    result.ScaleX = model.ScaleX;
    result.ScaleY = model.ScaleY;
    result.CentreX = model.P.CentreX;
    result.CentreY = model.P.CentreY;
    // Against pixel centres mapped onto each other from the pattern's first
    // visible pixel.
    result.OffsetX = model.P.CentreX - (rect.X0 + (model.SourceCx + 0.5) * model.ScaleX - 0.5);
    result.OffsetY = model.P.CentreY - (rect.Y0 + (model.SourceCy + 0.5) * model.ScaleY - 0.5);
    result.PatternLeft = model.P.CentreX + 0.5 - (model.SourceCx + 0.5) * model.ScaleX;
    result.PatternRight = model.P.CentreX + 0.5 + (model.SourceCx + 0.5) * model.ScaleX;
    result.PatternTop = model.P.CentreY + 0.5 - (model.SourceCy + 0.5) * model.ScaleY;
    result.PatternBottom = model.P.CentreY + 0.5 + (model.SourceCy + 0.5) * model.ScaleY;
    result.Cropped = result.PatternLeft < rect.X0 - 1 || result.PatternTop < rect.Y0 - 1 || result.PatternRight > rect.X1 + 1 ||
                     result.PatternBottom > rect.Y1 + 1;
    // A crop hides where the scaler's grid began.
    result.Convention = result.Cropped ? "unknown" : Convention(result, model, extent, wholeX && wholeY, first, g);
    result.LimitX = std::min(0.5, 0.5 / model.ScaleX);
    result.LimitY = std::min(0.5, 0.5 / model.ScaleY);
    // An estimate that may be far off is named unknown rather than given.
    if (result.SourceEstimated) {
        if (std::max(model.P.AlphaX, model.P.AlphaY) > EstimateMaxChirpRate)
            result.ScaleUnknown = "too few of the pattern's rings lie inside the new grid's limit to tell its size from their "
                                  "spacing; give --source";
        else if (rect.EdgeHidden)
            result.ScaleUnknown = "the pattern's edge, its rings blended to the level of the canvas around it, cannot be told "
                                  "from the canvas; give --source";
    }
    if (!result.ScaleUnknown.empty()) {
        // Where the pattern lies follows from its size: only the image's
        // part that shows it is known.
        result.PatternLeft = rect.X0;
        result.PatternTop = rect.Y0;
        result.PatternRight = rect.X1;
        result.PatternBottom = rect.Y1;
        result.Cropped = false;
        result.Convention = "unknown";
    } else if (croppedOrEnlarged) {
        result.CroppedOrEnlarged = true;
        result.Notes.push_back("The pattern fills the image: cropped, or enlarged from a smaller pattern: give --source.");
    } else if (result.SourceEstimated && !(wholeX && wholeY)) {
        result.Notes.push_back("The pattern looks cropped, so its size is estimated from what the image shows; its size before scaling, when given, makes the scale exact.");
    }
    result.LinearMean = cycle.Mean(g);
    result.GammaSpaceMean = std::pow(cycle.Mean(1.0), static_cast<double>(g));

    const TPlaneFigures firstFigures =
        AnalysePlane(planes.front().first, first, analyser, model, g, cycle, amplitude, threads, options.Cancel);
    result.Channels.push_back(firstFigures.Channel);
    const std::string withheld = WithheldReason(model);
    // The rings must be there: at low frequencies the fit explains most of
    // each tile, or, where tiles span too many frequencies, of the axes.
    {
        std::vector<double> explained;
        for (const TTileFit& f : result.Channels.front().Tiles)
            if (f.Valid && Length(f.Fx, f.Fy) < 0.2) explained.push_back(f.Explained);
        const bool tilesTell = std::max(model.P.AlphaX, model.P.AlphaY) * TileSide / Pi <= MaxTileSpan;
        const bool rings = tilesTell ? explained.size() >= 3 && Median(explained) >= 0.5 : firstFigures.AxisExplained >= 0.5;
        if (!rings) throw ENotRingPattern("the image does not show the ring pattern");
    }
    for (std::size_t i = 1; i < planes.size(); ++i) {
        TPlaneAnalyser other(planes[i].second, LinearTable(planes[i].second.MaxValue, g, model.Black, model.White), amplitude);
        result.Channels.push_back(
            AnalysePlane(planes[i].first, planes[i].second, other, model, g, cycle, amplitude, threads, options.Cancel).Channel);
    }
    // The verdict weighs the blended rings' mean through the pattern's table:
    // under a table the image contradicts it would judge the wrong curve.
    if (result.GammaFits) {
        result.VerdictWithheld = "the image fits gamma " + *result.GammaFits + ", not the " +
                                 (result.GammaFrom == "option" ? "given " + result.GammaText
                                  : result.GammaFrom == "name" ? result.GammaText + " its name says"
                                                               : result.GammaText + " its description says");
        for (TChannelAnalysis& c : result.Channels) {
            c.Verdict = "withheld";
            c.WorkingGamma.reset();
        }
    }
    if (!withheld.empty())
        for (TChannelAnalysis& c : result.Channels) {
            c.WithheldAbove = 0.0;
            c.WithheldReason = withheld;
            c.Horizontal.clear();
            c.Vertical.clear();
            c.Diagonal.clear();
            c.Mtf50Horizontal = {};
            c.Mtf50Vertical = {};
            c.Alias = std::numeric_limits<double>::quiet_NaN();
            c.AliasTiles = 0;
        }
    return result;
}

TRingAnalysis AnalyzeRingImage(int width, int height, int channels, int maxValue, const std::uint16_t* samples,
                               const TAnalysisOptions& options) {
    std::vector<std::pair<std::string, TSamplePlane>> planes;
    auto plane = [&](const std::uint16_t* base, int step) { return TSamplePlane{width, height, maxValue, base, step}; };
    if (channels == 1) {
        planes.emplace_back("grey", plane(samples, 1));
        return AnalyzeRingPlanes(planes, options);
    }
    // Grey stored as colour: the channels agree within one level.
    const int tolerance = std::max(1, maxValue / 255);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bool grey = true;
    for (std::size_t i = 0; i < count && grey; ++i) {
        const int r = samples[3 * i], g = samples[3 * i + 1], b = samples[3 * i + 2];
        grey = std::abs(r - g) <= tolerance && std::abs(g - b) <= tolerance;
    }
    if (grey) {
        planes.emplace_back("grey", plane(samples + 1, 3));
        return AnalyzeRingPlanes(planes, options);
    }
    std::vector<std::uint16_t> mean(count);
    for (std::size_t i = 0; i < count; ++i)
        mean[i] = static_cast<std::uint16_t>((samples[3 * i] + samples[3 * i + 1] + samples[3 * i + 2] + 1) / 3);
    planes.emplace_back("mean", plane(mean.data(), 1));
    planes.emplace_back("red", plane(samples, 3));
    planes.emplace_back("green", plane(samples + 1, 3));
    planes.emplace_back("blue", plane(samples + 2, 3));
    return AnalyzeRingPlanes(planes, options);
}

}  // namespace ringtide