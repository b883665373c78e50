// One plane's tiles described against the model, and the placement refined on the bands through the middle.
#pragma once

#include "analysis/Placement.h"
#include "analysis/RingModel.h"
#include "analysis/TileFit.h"

#include <cmath>
#include <numbers>

namespace ringtide {

struct TTileState {
    TTileFit Fit;
    TSolved Solved;
};

class TPlaneAnalyser {
public:
    // linear: the linear light of each sample value, the pattern's levels undone.
    TPlaneAnalyser(const TSamplePlane& plane, std::vector<float> linear, double amplitude)
        : FAmplitude(amplitude), FLinear(std::move(linear)), FFitter(plane, FLinear) {}

    const std::vector<float>& Linear() const { return FLinear; }
    TFitter& Fitter() { return FFitter; }

    TTileState Tile(const TModel& m, int tx, int ty) const {
        TTileState t;
        t.Solved = FFitter.FitTile(tx, ty);
        Describe(m, tx, ty, t);
        return t;
    }

    void Describe(const TModel& m, int tx, int ty, TTileState& t) const {
        TTileFit& f = t.Fit;
        f.X = static_cast<float>(FFitter.TileCentreX(tx));
        f.Y = static_cast<float>(FFitter.TileCentreY(ty));
        const double X = f.X - m.P.CentreX, Y = f.Y - m.P.CentreY;
        const double fx = m.P.AlphaX * std::abs(X) / Pi, fy = m.P.AlphaY * std::abs(Y) / Pi;
        f.Fx = static_cast<float>(fx);
        f.Fy = static_cast<float>(fy);
        f.A = static_cast<float>(Length(t.Solved.A1, t.Solved.B1) / FAmplitude);
        f.Mean = static_cast<float>(t.Solved.A0);
        // The pattern is 0.5 - 0.5 sin p: a shift d of the phase gives a1 = -A sin d, b1 = -A cos d.
        if (FPhases) f.Phase = static_cast<float>(std::atan2(-t.Solved.A1, -t.Solved.B1));
        f.Explained = static_cast<float>(t.Solved.Explained);
        // Within the source, away from the gaps at 0.5 (output and source,
        // per axis), and with rings the fit can tell from the mean.
        const double sx = m.SourceCx + X / m.ScaleX, sy = m.SourceCy + Y / m.ScaleY;
        const double reachX = (TileSide / 2.0) / m.ScaleX, reachY = (TileSide / 2.0) / m.ScaleY;
        const int px = static_cast<int>(f.X - (TileSide - 1) / 2.0), py = static_cast<int>(f.Y - (TileSide - 1) / 2.0);
        const bool inside = sx - reachX >= -0.5 && sx + reachX <= m.SourceWidth - 0.5 && sy - reachY >= -0.5 &&
                            sy + reachY <= m.SourceHeight - 0.5 && px >= m.X0 && px + TileSide <= m.X1 && py >= m.Y0 &&
                            py + TileSide <= m.Y1;
        const bool gap = std::abs(Fold(fx) - 0.5) < Gap || std::abs(Fold(fy) - 0.5) < Gap ||
                         fx * m.ScaleX > 0.5 - Gap || fy * m.ScaleY > 0.5 - Gap;
        const bool foldedToZero = (fx > 0.5 || fy > 0.5) && Length(Fold(fx), Fold(fy)) < Gap;
        f.InSource = inside && !foldedToZero;
        f.Valid = inside && !gap && !foldedToZero && t.Solved.Conditioning >= MinConditioning;
    }

    // One refinement step on the bands through the middle, limited to tiles
    // below limit cycles per output pixel.
    void Refine(TModel& m, double limit, bool scaleFixed = false) {
        FFitter.SetPlacement(m.P);
        FPhases = true;
        RefineAxis(m, limit, true, scaleFixed);
        RefineAxis(m, limit, false, scaleFixed);
        FPhases = false;
        ScalesFromAlpha(m);
    }

private:
    void RefineAxis(TModel& m, double limit, bool horizontal, bool scaleFixed) {
        std::vector<std::array<double, 3>> points;
        const int tiles = horizontal ? FFitter.TilesY() : FFitter.TilesX();
        const double centre = horizontal ? m.P.CentreY : m.P.CentreX;
        // The tile rows (columns) whose centres lie within 12 pixels of the
        // middle, their blocks computed together.
        int first = tiles, last = -1;
        for (int t = 0; t < tiles; ++t) {
            const double c = horizontal ? FFitter.TileCentreY(t) : FFitter.TileCentreX(t);
            if (std::abs(c - centre) > 12) continue;
            first = std::min(first, t);
            last = t;
        }
        if (last < 0) return;
        // Along the band, only the tiles below the limit.
        const int along = horizontal ? FFitter.TilesX() : FFitter.TilesY();
        const double alongCentre = horizontal ? m.P.CentreX : m.P.CentreY;
        const double reach = (limit + 0.02) * Pi / (horizontal ? m.P.AlphaX : m.P.AlphaY) + 8;
        int from = along, to = -1;
        for (int s = 0; s < along; ++s) {
            const double c = horizontal ? FFitter.TileCentreX(s) : FFitter.TileCentreY(s);
            if (std::abs(c - alongCentre) > reach) continue;
            from = std::min(from, s);
            to = s;
        }
        if (to < 0) return;
        if (horizontal)
            FFitter.ComputeBlocks(first, last + 2, 1, from, to + 2);
        else
            FFitter.ComputeBlocks(from, to + 2, 1, first, last + 2);
        for (int t = first; t <= last; ++t) {
            for (int s = from; s <= to; ++s) {
                const int tx = horizontal ? s : t, ty = horizontal ? t : s;
                const TTileState state = Tile(m, tx, ty);
                const TTileFit& f = state.Fit;
                const double freq = horizontal ? f.Fx : f.Fy;
                if (freq > limit || !f.Valid || f.A < 0.15 || f.Explained < 0.3) continue;
                const double X = horizontal ? f.X - m.P.CentreX : f.Y - m.P.CentreY;
                points.push_back({X, FoldHalfTurn(f.Phase), static_cast<double>(f.A) * f.A});
            }
        }
        if (points.size() < 4) return;
        const auto c = FitQuadratic(points);
        if (!c) return;
        double& alpha = horizontal ? m.P.AlphaX : m.P.AlphaY;
        double& position = horizontal ? m.P.CentreX : m.P.CentreY;
        const double next = scaleFixed ? alpha : alpha + (*c)[1];
        if (!(next > 0) || std::abs(next - alpha) > 0.5 * alpha) return;
        alpha = next;
        const double shift = -(*c)[2] / (2 * alpha);
        if (std::abs(shift) < 8) position += shift;
    }

private:
    double FAmplitude;
    std::vector<float> FLinear;
    TFitter FFitter;
    bool FPhases = false;  // the tiles' phases, needed only while refining
};

}  // namespace ringtide
