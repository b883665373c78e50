// Least-squares fits of a0 + a1 cos p + b1 sin p over 16 x 16 tiles, from per-axis phase tables and block sums.
#pragma once

#include "analysis/AnalysisTuning.h"
#include "analysis/RingAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace ringtide {

// Per-axis phase terms: p = px(x) + py(y) with px = AlphaX (x - CentreX)^2, so
// that cos p and sin p, and their doubled-angle sums over a tile, come from
// one-dimensional tables.
struct TAxis {
    std::vector<float> C, S;                 // cos and sin of the axis phase at each pixel
    std::vector<double> SumC, SumS, SumC2, SumS2;  // prefix sums of cos, sin, cos 2q, sin 2q

    void Build(int count, double centre, double alpha) {
        C.resize(static_cast<std::size_t>(count));
        S.resize(C.size());
        SumC.assign(C.size() + 1, 0);
        SumS.assign(C.size() + 1, 0);
        SumC2.assign(C.size() + 1, 0);
        SumS2.assign(C.size() + 1, 0);
        // The phase's second difference is the constant 2 alpha, so e^(iq)
        // steps by complex products, started afresh every 256 pixels; the
        // products' rounding stays far below a float's.
        const double rc = std::cos(2 * alpha), rs = std::sin(2 * alpha);
        double c = 0, s = 0, wc = 0, ws = 0;
        for (int i = 0; i < count; ++i) {
            const double d = i - centre;
            if (i % 256 == 0) {
                c = std::cos(alpha * d * d);
                s = std::sin(alpha * d * d);
                wc = std::cos(alpha * (2 * d + 1));
                ws = std::sin(alpha * (2 * d + 1));
            } else {
                const double nc = c * wc - s * ws, ns = c * ws + s * wc;
                c = nc;
                s = ns;
                const double nwc = wc * rc - ws * rs, nws = wc * rs + ws * rc;
                wc = nwc;
                ws = nws;
            }
            const auto k = static_cast<std::size_t>(i);
            C[k] = static_cast<float>(c);
            S[k] = static_cast<float>(s);
            SumC[k + 1] = SumC[k] + c;
            SumS[k + 1] = SumS[k] + s;
            SumC2[k + 1] = SumC2[k] + (c * c - s * s);
            SumS2[k + 1] = SumS2[k] + 2 * c * s;
        }
    }
    struct TSums {
        double C, S, C2, S2;
    };
    TSums Range(int from, int count) const {
        const auto a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(from + count);
        return {SumC[b] - SumC[a], SumS[b] - SumS[a], SumC2[b] - SumC2[a], SumS2[b] - SumS2[a]};
    }
};

// The sums a tile's fit needs from its pixels.
struct TBlockSums {
    double U = 0, UC = 0, US = 0, UU = 0;
    TBlockSums& operator+=(const TBlockSums& o) {
        U += o.U;
        UC += o.UC;
        US += o.US;
        UU += o.UU;
        return *this;
    }
};

struct TSolved {
    double A0 = 0, A1 = 0, B1 = 0;
    double Conditioning = 0;
    double Explained = 0;
};

// Least squares of u = a0 + a1 cos p + b1 sin p over n pixels, from the basis
// sums (sc = sum cos p, ss, scc, scs, sss) and the data sums.
TSolved Solve(double n, double sc, double ss, double scc, double scs, double sss, const TBlockSums& d);

// Fits tiles of one plane against a model.
class TFitter {
public:
    TFitter(const TSamplePlane& plane, const std::vector<float>& linear)
        : FPlane(plane), FLinear(linear), FOffsetX(plane.Width % Block / 2), FOffsetY(plane.Height % Block / 2),
          FBlocksX(plane.Width / Block), FBlocksY(plane.Height / Block) {
        FBlocks.resize(static_cast<std::size_t>(FBlocksX) * static_cast<std::size_t>(std::max(FBlocksY, 0)));
    }
    int TilesX() const { return std::max(FBlocksX - 1, 0); }
    int TilesY() const { return std::max(FBlocksY - 1, 0); }
    double TileCentreX(int tx) const { return FOffsetX + tx * Block + (TileSide - 1) / 2.0; }
    double TileCentreY(int ty) const { return FOffsetY + ty * Block + (TileSide - 1) / 2.0; }

    void SetPlacement(const TRingPlacement& p) {
        FX.Build(FPlane.Width, p.CentreX, p.AlphaX);
        FY.Build(FPlane.Height, p.CentreY, p.AlphaY);
    }

    // Block sums of block rows [byFrom, byTo) and block columns [bxFrom, bxTo), on threads.
    void ComputeBlocks(int byFrom, int byTo, unsigned threads, int bxFrom = 0, int bxTo = 1 << 30) {
        FBxFrom = std::max(bxFrom, 0);
        FBxTo = std::min(bxTo, FBlocksX);
        byFrom = std::max(byFrom, 0);
        byTo = std::min(byTo, FBlocksY);
        const int rows = byTo - byFrom;
        if (rows <= 0) return;
        threads = std::clamp(threads, 1u, static_cast<unsigned>(rows));
        // Below about a million pixels starting threads costs more than it gains.
        if (threads == 1 || static_cast<long>(rows) * (FBxTo - FBxFrom) < 16384) {
            for (int by = byFrom; by < byTo; ++by) ComputeBlockRow(by);
            return;
        }
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([this, t, threads, byFrom, byTo] {
                for (int by = byFrom + static_cast<int>(t); by < byTo; by += static_cast<int>(threads)) ComputeBlockRow(by);
            });
        for (std::thread& w : workers) w.join();
    }

    // The fit of tile (tx, ty) from its four blocks, computed before.
    TSolved FitTile(int tx, int ty) const {
        TBlockSums d;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                d += FBlocks[static_cast<std::size_t>(ty + j) * static_cast<std::size_t>(FBlocksX) + static_cast<std::size_t>(tx + i)];
        return SolveWith(tx, ty, d);
    }

    // A tile's samples with cos p and sin p at each pixel, for fits repeated with other tables.
    struct TTilePixels {
        std::array<std::uint16_t, TileSide * TileSide> Sample;
        std::array<float, TileSide * TileSide> C, S;
    };
    TTilePixels Pixels(int tx, int ty) const {
        TTilePixels p;
        const int x0 = FOffsetX + tx * Block, y0 = FOffsetY + ty * Block;
        std::size_t k = 0;
        for (int y = y0; y < y0 + TileSide; ++y)
            for (int x = x0; x < x0 + TileSide; ++x, ++k) {
                const float cx = FX.C[static_cast<std::size_t>(x)], sx = FX.S[static_cast<std::size_t>(x)];
                const float cy = FY.C[static_cast<std::size_t>(y)], sy = FY.S[static_cast<std::size_t>(y)];
                p.Sample[k] = Sample(x, y);
                p.C[k] = cx * cy - sx * sy;
                p.S[k] = sx * cy + cx * sy;
            }
        return p;
    }

private:
    std::uint16_t Sample(int x, int y) const {
        return FPlane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(FPlane.Width) + static_cast<std::size_t>(x)) *
                              static_cast<std::size_t>(FPlane.Step)];
    }

    TSolved SolveWith(int tx, int ty, const TBlockSums& d) const {
        const int x0 = FOffsetX + tx * Block, y0 = FOffsetY + ty * Block;
        const TAxis::TSums a = FX.Range(x0, TileSide), b = FY.Range(y0, TileSide);
        // cos(p) = cx cy - sx sy, sin(p) = sx cy + cx sy; squares through the doubled angle.
        const double sc = a.C * b.C - a.S * b.S;
        const double ss = a.S * b.C + a.C * b.S;
        const double c2 = a.C2 * b.C2 - a.S2 * b.S2;
        const double s2 = a.S2 * b.C2 + a.C2 * b.S2;
        return Solve(TilePixels, sc, ss, TilePixels / 2 + c2 / 2, s2 / 2, TilePixels / 2 - c2 / 2, d);
    }

    void ComputeBlockRow(int by) {
        const std::size_t step = static_cast<std::size_t>(FPlane.Step);
        const std::size_t width = static_cast<std::size_t>(FPlane.Width);
        TBlockSums* out = FBlocks.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(FBlocksX);
        for (int bx = FBxFrom; bx < FBxTo; ++bx) out[bx] = {};
        const float* lut = FLinear.data();
        const auto x0 = static_cast<std::size_t>(FOffsetX + FBxFrom * Block), x1 = static_cast<std::size_t>(FOffsetX + FBxTo * Block);
        // A row's linear values first, then the block sums over plain arrays.
        thread_local std::vector<float> values;
        values.resize(width);
        for (int y = FOffsetY + by * Block; y < FOffsetY + (by + 1) * Block; ++y) {
            const std::uint16_t* row = FPlane.Samples + static_cast<std::size_t>(y) * width * step;
            if (step == 1) {
                for (std::size_t x = x0; x < x1; ++x) values[x] = lut[row[x]];
            } else {
                for (std::size_t x = x0; x < x1; ++x) values[x] = lut[row[x * step]];
            }
            const float cy = FY.C[static_cast<std::size_t>(y)], sy = FY.S[static_cast<std::size_t>(y)];
            for (int bx = FBxFrom; bx < FBxTo; ++bx) {
                const std::size_t xs = static_cast<std::size_t>(FOffsetX + bx * Block);
                const float* u = values.data() + xs;
                const float* cx = FX.C.data() + xs;
                const float* sx = FX.S.data() + xs;
                float U = 0, UC = 0, US = 0, UU = 0;
                for (int i = 0; i < Block; ++i) {
                    U += u[i];
                    UC += u[i] * cx[i];
                    US += u[i] * sx[i];
                    UU += u[i] * u[i];
                }
                TBlockSums& b = out[bx];
                b.U += U;
                b.UC += static_cast<double>(UC * cy - US * sy);
                b.US += static_cast<double>(US * cy + UC * sy);
                b.UU += UU;
            }
        }
    }

    const TSamplePlane& FPlane;
    const std::vector<float>& FLinear;
    int FOffsetX, FOffsetY, FBlocksX, FBlocksY;
    int FBxFrom = 0, FBxTo = 0;
    TAxis FX, FY;
    std::vector<TBlockSums> FBlocks;
};

// The linear light of each sample value 0..maxValue for a pattern of
// exponent g whose black and white became the given shares of maxValue.
std::vector<float> LinearTable(int maxValue, double exponent, double black = 0, double white = 1);

// The same from the logarithms of v / maxValue, for tables made many times.
void PowerTable(const std::vector<double>& logs, double exponent, std::vector<float>& table);

}  // namespace ringtide
