// The ring pattern measured in a scaled image: the placement is refined by fitting the rings' phase,
// then every 16 x 16 tile (step 8) is fitted by least squares against the pattern's own phase.
#include "analysis/RingAnalysis.h"

#include "pattern/RingPattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <thread>

namespace ringtide {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int Block = 8;          // tiles are 2 x 2 blocks: 16 x 16 pixels at a step of 8
constexpr int TileSide = 2 * Block;
constexpr double TilePixels = TileSide * TileSide;
constexpr double Gap = 0.03;      // no figures within this of 0.5 cycles per pixel on an axis
constexpr double MinConditioning = 0.25;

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
TSolved Solve(double n, double sc, double ss, double scc, double scs, double sss, const TBlockSums& d) {
    TSolved r;
    // The constant projected out leaves a 2 x 2 system.
    const double mcc = scc - sc * sc / n, mss = sss - ss * ss / n, mcs = scs - sc * ss / n;
    const double rc = d.UC - d.U * sc / n, rs = d.US - d.U * ss / n;
    const double half = (mcc + mss) / 2;
    const double lambdaMin = half - std::sqrt((mcc - mss) * (mcc - mss) / 4 + mcs * mcs);
    r.Conditioning = lambdaMin / (n / 2);
    const double det = mcc * mss - mcs * mcs;
    if (!(det > 1e-12 * n * n)) {
        r.A0 = d.U / n;
        return r;
    }
    r.A1 = (mss * rc - mcs * rs) / det;
    r.B1 = (mcc * rs - mcs * rc) / det;
    r.A0 = (d.U - r.A1 * sc - r.B1 * ss) / n;
    const double total = d.UU - d.U * d.U / n;
    r.Explained = total > 1e-12 * n ? std::clamp((r.A1 * rc + r.B1 * rs) / total, 0.0, 1.0) : 0.0;
    return r;
}

double Fold(double f) { return std::abs(f - std::round(f)); }

// The model of the whole image: placement and the source it came from.
struct TModel {
    TRingPlacement P;
    int SourceWidth = 0, SourceHeight = 0;
    double ScaleX = 1, ScaleY = 1;
    double SourceCx = 0, SourceCy = 0;
    double R = 1, K = 1;
};

void SetSource(TModel& m, int sourceWidth, int sourceHeight) {
    const TRingGeometry g = RingGeometry(sourceWidth, sourceHeight);
    m.SourceWidth = sourceWidth;
    m.SourceHeight = sourceHeight;
    m.SourceCx = g.cx;
    m.SourceCy = g.cy;
    m.R = g.R;
    m.K = g.K;
}

// Scales from the fitted chirp rates: p = K (dx / R)^2 with dx = X / scale.
void ScalesFromAlpha(TModel& m) {
    m.ScaleX = std::sqrt(m.K / m.P.AlphaX) / m.R;
    m.ScaleY = std::sqrt(m.K / m.P.AlphaY) / m.R;
}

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

std::vector<float> LinearTable(int maxValue, double exponent) {
    std::vector<float> table(static_cast<std::size_t>(maxValue) + 1);
    for (int v = 0; v <= maxValue; ++v)
        table[static_cast<std::size_t>(v)] = static_cast<float>(std::pow(static_cast<double>(v) / maxValue, exponent));
    return table;
}

// The same from the logarithms of v / maxValue, for tables made many times.
void PowerTable(const std::vector<double>& logs, double exponent, std::vector<float>& table) {
    table.resize(logs.size());
    table[0] = 0;
    for (std::size_t v = 1; v < logs.size(); ++v) table[v] = static_cast<float>(std::exp(exponent * logs[v]));
}

// The pattern's values over a whole cycle of phase as the renderer draws them,
// by grey level: how often each occurs, and the sum of e^(i phase) where it does.
struct TCycle {
    std::array<double, 256> Share{}, Cos{}, Sin{};

    explicit TCycle(float g) {
        const TGammaTable table = MakeGammaTable(g);
        constexpr int Samples = 2048;
        for (int i = 0; i < Samples; ++i) {
            const double phi = 2 * Pi * (i + 0.5) / Samples;
            const double s = std::sin(phi), c = std::cos(phi);
            const int index = std::clamp(static_cast<int>(127.5 - 127.5 * s), 0, 255);
            const std::size_t v = table[static_cast<std::size_t>(index)];
            Share[v] += 1.0 / Samples;
            Cos[v] += c / Samples;
            Sin[v] += s / Samples;
        }
    }
    // The mean over a cycle of (value / 255)^exponent.
    double Mean(double exponent) const {
        double mean = 0;
        for (std::size_t v = 1; v < Share.size(); ++v)
            if (Share[v] > 0) mean += Share[v] * std::exp(exponent * std::log(static_cast<double>(v) / 255));
        return mean;
    }
    // The amplitude of its fundamental.
    double Amplitude(double exponent) const {
        double c = 0, s = 0;
        for (std::size_t v = 0; v < Share.size(); ++v) {
            if (Share[v] == 0) continue;
            const double w = std::pow(static_cast<double>(v) / 255, exponent);
            c += w * Cos[v];
            s += w * Sin[v];
        }
        return 2 * std::sqrt(c * c + s * s);
    }
};

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

unsigned ThreadCount(const TAnalysisOptions& options) {
    if (options.Threads > 0) return options.Threads;
    return std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
}

// The chirp rate along one line through the middle, from the spacing of the
// rings' crossings of their mean level: crossing k lies where alpha X^2 = k pi.
// How well the chirp cos(alpha X^2) matches a profile over the rings of up
// to 0.25 cycles per pixel, normalised so that matches over short and long
// stretches compare.
double ChirpMatch(const std::vector<double>& profile, double mean, double alpha) {
    const double reach = std::min(0.25 * Pi / alpha, static_cast<double>(profile.size() - 1));
    double c = 0, s = 0;
    for (std::size_t i = 0; static_cast<double>(i) <= reach; ++i) {
        const double x = static_cast<double>(i);
        const double q = alpha * x * x;
        c += (profile[i] - mean) * std::cos(q);
        s += (profile[i] - mean) * std::sin(q);
    }
    return (c * c + s * s) / std::max(reach, 1.0);
}

std::optional<double> ChirpRateAlong(const std::vector<double>& profile) {
    const std::size_t n = profile.size();
    if (n < 16) return std::nullopt;
    double mean = 0;
    for (double v : profile) mean += v;
    mean /= static_cast<double>(n);
    // First from the crossings of the mean level: crossing k lies where
    // alpha X^2 = k pi, so their squared positions step by pi / alpha.
    std::vector<double> squares;
    double last = -1;
    for (std::size_t i = 1; i < n; ++i) {
        const double a = profile[i - 1] - mean, b = profile[i] - mean;
        if ((a < 0) == (b < 0) || a == b) continue;
        const double x = static_cast<double>(i - 1) + a / (a - b);
        // Rings closer than 1.8 pixels are no longer resolved crossing by crossing.
        if (last >= 0 && x - last < 1.8) break;
        squares.push_back(x * x);
        last = x;
    }
    std::optional<double> alpha;
    if (squares.size() >= 4) {
        std::vector<double> steps;
        for (std::size_t i = 2; i < squares.size(); ++i) steps.push_back(squares[i] - squares[i - 1]);
        std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
        if (steps[steps.size() / 2] > 0) alpha = Pi / steps[steps.size() / 2];
    }
    if (!alpha) {
        // Too few rings for that (a strong reduction): every chirp rate, in
        // steps fine enough that the match cannot be stepped over.
        double best = -1;
        for (double a = 0.6; a > 1e-6;) {
            const double score = ChirpMatch(profile, mean, a);
            if (score > best) {
                best = score;
                alpha = a;
            }
            const double reach = std::min(0.25 * Pi / a, static_cast<double>(n - 1));
            a -= std::max(0.3 / (reach * reach), a * 1e-4);
        }
        if (!alpha) return std::nullopt;
    }
    // Sharpened by the best match nearby.
    double best = -1, bestAlpha = *alpha;
    for (int k = -40; k <= 40; ++k) {
        const double candidate = *alpha * (1 + 0.0025 * k);
        const double score = ChirpMatch(profile, mean, candidate);
        if (score > best) {
            best = score;
            bestAlpha = candidate;
        }
    }
    return bestAlpha;
}

// The source's size from the chirp rates, taking the output to hold the
// whole pattern with pixel centres mapped onto each other:
// alpha = pi W^2 / ((M - 1) w^2) per axis with M the larger source side.
std::optional<std::pair<int, int>> EstimateSource(double alphaX, double alphaY, int width, int height) {
    const double qx = alphaX * width * static_cast<double>(width) / Pi;
    const double qy = alphaY * height * static_cast<double>(height) / Pi;
    auto larger = [](double q) { return q >= 4 ? (q + std::sqrt(q * q - 4 * q)) / 2 : -1.0; };
    std::optional<std::pair<int, int>> best;
    // Either side may be the larger.
    const double wx = larger(qx);
    if (wx > 0) {
        const double h = std::sqrt(qy * (wx - 1));
        if (h <= wx + 0.5) best = std::make_pair(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(h)));
    }
    const double hy = larger(qy);
    if (!best && hy > 0) {
        const double w = std::sqrt(qx * (hy - 1));
        if (w <= hy + 0.5) best = std::make_pair(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(hy)));
    }
    if (best && (best->first < 5 || best->second < 5 || best->first > 65535 || best->second > 65535)) return std::nullopt;
    return best;
}

std::vector<double> Profile(const TSamplePlane& plane, const std::vector<float>& linear, bool horizontal) {
    // The middle line (two when the side is even), from the middle outward.
    const int along = horizontal ? plane.Width : plane.Height;
    const int across = horizontal ? plane.Height : plane.Width;
    const int a = (across - 1) / 2, b = across / 2;
    const int start = along / 2;
    std::vector<double> profile;
    for (int i = start; i < along; ++i) {
        auto at = [&](int k) {
            const int x = horizontal ? i : k, y = horizontal ? k : i;
            return static_cast<double>(linear[plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                             static_cast<std::size_t>(x)) *
                                                            static_cast<std::size_t>(plane.Step)]]);
        };
        profile.push_back((at(a) + at(b)) / 2);
    }
    return profile;
}

// Weighted least squares of y = c0 + c1 x^2 + c2 x.
std::optional<std::array<double, 3>> FitQuadratic(const std::vector<std::array<double, 3>>& points) {
    double m[3][4] = {};
    for (const auto& [x, y, w] : points) {
        const double basis[3] = {1, x * x, x};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += w * basis[i] * basis[j];
            m[i][3] += w * basis[i] * y;
        }
    }
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        if (!(std::abs(m[pivot][c]) > 1e-300)) return std::nullopt;
        for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[pivot][k]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
        }
    }
    return std::array<double, 3>{m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

double FoldHalfTurn(double phase) {
    // The sign of a tile's response is unknown (a filter's lobe can invert
    // it), so phases are compared modulo pi.
    while (phase > Pi / 2) phase -= Pi;
    while (phase <= -Pi / 2) phase += Pi;
    return phase;
}

struct TTileState {
    TTileFit Fit;
    TSolved Solved;
};

class TPlaneAnalyser {
public:
    TPlaneAnalyser(const TSamplePlane& plane, float g, double amplitude, unsigned threads)
        : FPlane(plane), FGamma(g), FAmplitude(amplitude), FThreads(threads),
          FLinear(LinearTable(plane.MaxValue, g)), FFitter(plane, FLinear) {}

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
        const bool inside = sx - reachX >= -0.5 && sx + reachX <= m.SourceWidth - 0.5 && sy - reachY >= -0.5 &&
                            sy + reachY <= m.SourceHeight - 0.5;
        const bool gap = std::abs(Fold(fx) - 0.5) < Gap || std::abs(Fold(fy) - 0.5) < Gap ||
                         fx * m.ScaleX > 0.5 - Gap || fy * m.ScaleY > 0.5 - Gap;
        const bool foldedToZero = (fx > 0.5 || fy > 0.5) && Length(Fold(fx), Fold(fy)) < Gap;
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
    const TSamplePlane& FPlane;
    float FGamma;
    double FAmplitude;
    unsigned FThreads;
    std::vector<float> FLinear;
    TFitter FFitter;
    bool FPhases = false;  // the tiles' phases, needed only while refining
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Points (f, value) averaged in bins of width, ascending.
std::vector<TCurvePoint> Binned(const std::vector<TCurvePoint>& points, double width) {
    double top = 0;
    for (const TCurvePoint& p : points) top = std::max(top, p.F);
    const auto bins = static_cast<std::size_t>(top / width) + 1;
    std::vector<TCurvePoint> sums(bins);
    std::vector<int> counts(bins, 0);
    for (const TCurvePoint& p : points) {
        const auto bin = static_cast<std::size_t>(p.F / width);
        sums[bin].F += p.F;
        sums[bin].A += p.A;
        ++counts[bin];
    }
    std::vector<TCurvePoint> out;
    for (std::size_t i = 0; i < bins; ++i)
        if (counts[i] > 0) out.push_back({sums[i].F / counts[i], sums[i].A / counts[i]});
    return out;
}

TMtf50 Mtf50(const std::vector<TCurvePoint>& curve, double maxStep) {
    TMtf50 r;
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const TCurvePoint &a = curve[i - 1], &b = curve[i];
        if (a.A >= 0.5 && b.A < 0.5) {
            if (b.F - a.F > maxStep) return r;  // across a gap the crossing is unknown
            r.F = a.F + (b.F - a.F) * (a.A - 0.5) / (a.A - b.A);
            return r;
        }
    }
    return r;
}

// The working space's exponent: where the scaler blends, the local mean of
// (linear value)^(1/gamma) keeps the source's mean only for the space it
// averaged in.
void JudgeGamma(TChannelAnalysis& result, TPlaneAnalyser& analyser, const TModel& model,
                const std::vector<TTileState>& tiles, float g, const TCycle& cycle) {
    result.Verdict = "undetermined";
    std::vector<std::pair<int, int>> chosen;
    std::vector<std::pair<int, int>> blending;
    for (int ty = 0; ty < result.TilesY; ++ty)
        for (int tx = 0; tx < result.TilesX; ++tx) {
            const TTileFit& f = tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(result.TilesX) + static_cast<std::size_t>(tx)].Fit;
            if (f.Valid && f.A < 0.75 && Length(f.Fx, f.Fy) > 0.08) blending.emplace_back(tx, ty);
        }
    if (blending.size() < 8) return;
    const std::size_t wanted = 40;
    for (std::size_t i = 0; i < blending.size() && chosen.size() < wanted; ++i)
        chosen.push_back(blending[i * std::max<std::size_t>(1, blending.size() / wanted)]);
    // Sixteen-bit samples go through a table of 4096 steps: plenty for a mean.
    const int sampleMax = static_cast<int>(analyser.Linear().size() - 1);
    const int maxValue = std::min(sampleMax, 4095);
    const double indexScale = static_cast<double>(maxValue) / sampleMax;
    analyser.Fitter().SetPlacement(model.P);
    // a0 is linear in the data: per pixel a weight q, so that a0 = sum of w q.
    struct TChosen {
        TFitter::TTilePixels Pixels;
        std::array<float, TileSide * TileSide> Q;
    };
    std::vector<TChosen> pixels(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        TChosen& t = pixels[i];
        t.Pixels = analyser.Fitter().Pixels(chosen[i].first, chosen[i].second);
        double sc = 0, ss = 0, scc = 0, scs = 0, sss = 0;
        for (std::size_t k = 0; k < t.Pixels.C.size(); ++k) {
            const double c = t.Pixels.C[k], sn = t.Pixels.S[k];
            t.Pixels.Sample[k] = static_cast<std::uint16_t>(t.Pixels.Sample[k] * indexScale + 0.5);
            sc += c;
            ss += sn;
            scc += c * c;
            scs += c * sn;
            sss += sn * sn;
        }
        auto a0Of = [&](double u, double uc, double us) {
            TBlockSums d;
            d.U = u;
            d.UC = uc;
            d.US = us;
            return Solve(TilePixels, sc, ss, scc, scs, sss, d).A0;
        };
        const double qU = a0Of(1, 0, 0), qC = a0Of(0, 1, 0), qS = a0Of(0, 0, 1);
        for (std::size_t k = 0; k < t.Q.size(); ++k)
            t.Q[k] = static_cast<float>(qU + qC * t.Pixels.C[k] + qS * t.Pixels.S[k]);
    }
    std::vector<double> logs(static_cast<std::size_t>(maxValue) + 1, 0.0);
    for (std::size_t v = 1; v < logs.size(); ++v) logs[v] = std::log(static_cast<double>(v) / maxValue);
    std::vector<float> table;
    auto deviation = [&](double gamma) {
        const double exponent = g / gamma;
        PowerTable(logs, exponent, table);
        const double expected = cycle.Mean(exponent);
        double sum = 0;
        for (const TChosen& t : pixels) {
            float a0 = 0;
            for (std::size_t k = 0; k < t.Q.size(); ++k) a0 += table[t.Pixels.Sample[k]] * t.Q[k];
            const double e = (a0 - expected) / expected;
            sum += e * e;
        }
        return std::sqrt(sum / static_cast<double>(pixels.size()));
    };
    // A coarse search in log gamma, then golden sections.
    const double lo = std::log(0.25), hi = std::log(6.0);
    constexpr int Steps = 10;
    int bestStep = 0;
    double bestValue = 1e300;
    for (int i = 0; i <= Steps; ++i) {
        const double v = deviation(std::exp(lo + (hi - lo) * i / Steps));
        if (v < bestValue) {
            bestValue = v;
            bestStep = i;
        }
    }
    double a = lo + (hi - lo) * std::max(bestStep - 1, 0) / Steps, b = lo + (hi - lo) * std::min(bestStep + 1, Steps) / Steps;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = deviation(std::exp(c)), fd = deviation(std::exp(d));
    for (int i = 0; i < 8; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = deviation(std::exp(c));
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = deviation(std::exp(d));
        }
    }
    const double gammaW = std::exp((a + b) / 2);
    const double at = deviation(gammaW);
    const double nearby = std::min(deviation(gammaW * 1.3), deviation(gammaW / 1.3));
    // Nothing blended enough for the mean to tell the spaces apart.
    if (!(nearby > at + std::max(0.004, at))) return;
    result.WorkingGamma = gammaW;
    const double toLinear = std::abs(std::log(gammaW));
    const double toGamma = std::abs(std::log(gammaW / g));
    if (std::abs(std::log(static_cast<double>(g))) < 0.05)
        result.Verdict = toLinear < 0.25 ? "linear" : "gamma";
    else
        result.Verdict = toLinear <= toGamma ? "linear" : "gamma";
}

TChannelAnalysis AnalysePlane(const std::string& name, TPlaneAnalyser& analyser, const TModel& model, float g,
                              const TCycle& cycle, unsigned threads) {
    TChannelAnalysis result;
    result.Name = name;
    TFitter& fitter = analyser.Fitter();
    fitter.SetPlacement(model.P);
    fitter.ComputeBlocks(0, fitter.TilesY() + 1, threads);
    result.TilesX = fitter.TilesX();
    result.TilesY = fitter.TilesY();
    std::vector<TTileState> tiles;
    tiles.reserve(static_cast<std::size_t>(result.TilesX) * static_cast<std::size_t>(result.TilesY));
    for (int ty = 0; ty < result.TilesY; ++ty)
        for (int tx = 0; tx < result.TilesX; ++tx) tiles.push_back(analyser.Tile(model, tx, ty));

    std::vector<TCurvePoint> h, v, diag, level;
    double aliasSum = 0;
    for (const TTileState& t : tiles) {
        const TTileFit& f = t.Fit;
        result.Tiles.push_back(f);
        if (!f.Valid) continue;
        const double X = f.X - model.P.CentreX, Y = f.Y - model.P.CentreY;
        const bool inBand = f.Fx < 0.5 && f.Fy < 0.5;
        if (std::abs(Y) <= 8 && inBand) h.push_back({f.Fx, f.A});
        if (std::abs(X) <= 8 && inBand) v.push_back({f.Fy, f.A});
        // Along the source's diagonals: |dx| = |dy| in source pixels.
        const double off = std::abs(std::abs(X) / model.ScaleX - std::abs(Y) / model.ScaleY) *
                           std::min(model.ScaleX, model.ScaleY) / std::sqrt(2.0);
        if (off <= 6 && inBand) diag.push_back({Length(f.Fx, f.Fy), f.A});
        if (!inBand) {
            aliasSum += static_cast<double>(f.A) * f.A;
            ++result.AliasTiles;
        }
        level.push_back({Length(f.Fx, f.Fy), f.Mean});
    }
    result.Horizontal = Binned(h, 0.01);
    result.Vertical = Binned(v, 0.01);
    result.Diagonal = Binned(diag, 0.01);
    result.MeanLevel = Binned(level, 0.02);
    // Tile centres 8 pixels apart, frequency alpha |X| / pi.
    result.MaxStep = std::max(0.035, 1.6 * 8 * std::max(model.P.AlphaX, model.P.AlphaY) / Pi);
    result.Mtf50Horizontal = Mtf50(result.Horizontal, result.MaxStep);
    result.Mtf50Vertical = Mtf50(result.Vertical, result.MaxStep);
    result.Alias = result.AliasTiles > 0 ? std::sqrt(aliasSum / result.AliasTiles) : 0.0;
    JudgeGamma(result, analyser, model, tiles, g, cycle);
    return result;
}

}  // namespace

double SourceAmplitude(float g) { return TCycle(g).Amplitude(g); }

float GammaOfText(const std::string& text) {
    static const char* const items[] = {"0.67", "1.0", "1.5", "2.2"};
    for (int i = 0; i < 4; ++i)
        if (text == items[i]) return GammaExponent(i);
    return GammaExponent(-1);
}

std::optional<double> ResponseAt(const std::vector<TCurvePoint>& curve, double f, double maxStep) {
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (std::abs(curve[i].F - f) < 1e-9) return curve[i].A;
        if (i > 0 && curve[i - 1].F < f && curve[i].F > f) {
            if (curve[i].F - curve[i - 1].F > maxStep) return std::nullopt;
            return curve[i - 1].A + (curve[i].A - curve[i - 1].A) * (f - curve[i - 1].F) / (curve[i].F - curve[i - 1].F);
        }
    }
    return std::nullopt;
}

TRingAnalysis AnalyzeRingPlanes(const std::vector<std::pair<std::string, TSamplePlane>>& planes,
                                const TAnalysisOptions& options) {
    if (planes.empty()) throw ENotRingPattern("the image has no samples");
    const TSamplePlane& first = planes.front().second;
    const int W = first.Width, H = first.Height;
    if (W < 32 || H < 32) throw ENotRingPattern("the image is " + std::to_string(W) + " x " + std::to_string(H) +
                                                " pixels; measuring needs at least 32 x 32");
    const std::string gammaText = options.Gamma.value_or("1.0");
    const float g = GammaOfText(gammaText);
    const unsigned threads = ThreadCount(options);
    const TCycle cycle(g);
    const double amplitude = cycle.Amplitude(g);
    TPlaneAnalyser analyser(first, g, amplitude, threads);

    TRingAnalysis result;
    result.Width = W;
    result.Height = H;
    result.MaxValue = first.MaxValue;
    result.Gamma = g;
    result.GammaText = gammaText;
    result.GammaFrom = options.Gamma ? options.GammaFrom : "detected";
    result.SourceFrom = options.SourceWidth ? options.SourceFrom : "rings";
    result.Levels.White = first.MaxValue;
    TModel model;
    model.P.CentreX = (W - 1) / 2.0;
    model.P.CentreY = (H - 1) / 2.0;
    if (options.SourceWidth && options.SourceHeight) {
        SetSource(model, *options.SourceWidth, *options.SourceHeight);
        // Pixel centres onto pixel centres to begin with.
        model.ScaleX = static_cast<double>(W) / *options.SourceWidth;
        model.ScaleY = static_cast<double>(H) / *options.SourceHeight;
        model.P.CentreX = (model.SourceCx + 0.5) * model.ScaleX - 0.5;
        model.P.CentreY = (model.SourceCy + 0.5) * model.ScaleY - 0.5;
        model.P.AlphaX = model.K / (model.R * model.R * model.ScaleX * model.ScaleX);
        model.P.AlphaY = model.K / (model.R * model.R * model.ScaleY * model.ScaleY);
    } else {
        const auto ax = ChirpRateAlong(Profile(first, analyser.Linear(), true));
        const auto ay = ChirpRateAlong(Profile(first, analyser.Linear(), false));
        if (!ax || !ay) throw ENotRingPattern("no rings found around the middle of the image");
        const auto source = EstimateSource(*ax, *ay, W, H);
        if (!source) throw ENotRingPattern("the rings' spacing fits no pattern size");
        SetSource(model, source->first, source->second);
        model.P.AlphaX = *ax;
        model.P.AlphaY = *ay;
        result.SourceEstimated = true;
    }
    ScalesFromAlpha(model);
    for (double limit : {0.1, 0.16, 0.25, 0.35, 0.45, 0.45}) {
        analyser.Refine(model, limit);
        if (result.SourceEstimated) {
            const auto source = EstimateSource(model.P.AlphaX, model.P.AlphaY, W, H);
            if (source && (source->first != model.SourceWidth || source->second != model.SourceHeight)) {
                SetSource(model, source->first, source->second);
                ScalesFromAlpha(model);
            }
        }
    }
    // A filter's response to the chirp's curvature shifts the rings' phase by
    // an amount growing with the square of the frequency, which the fit cannot
    // tell from a change of scale: a scale within 0.3 % of what a whole-image
    // mapping gives (pixel centres or aligned corners onto each other) is taken
    // as that, and the centre fitted again with it.
    {
        auto snap = [](double fitted, int out, int source) {
            const double centres = static_cast<double>(out) / source;
            const double corners = source > 1 ? (out - 1.0) / (source - 1) : centres;
            const double nearer = std::abs(fitted - centres) <= std::abs(fitted - corners) ? centres : corners;
            return std::abs(fitted / nearer - 1) < 0.003 ? nearer : fitted;
        };
        const double sx = snap(model.ScaleX, W, model.SourceWidth), sy = snap(model.ScaleY, H, model.SourceHeight);
        if (sx != model.ScaleX || sy != model.ScaleY) {
            model.P.AlphaX = model.K / (model.R * model.R * sx * sx);
            model.P.AlphaY = model.K / (model.R * model.R * sy * sy);
            for (double limit : {0.3, 0.45}) analyser.Refine(model, limit, true);
        }
    }
    result.SourceWidth = model.SourceWidth;
    result.SourceHeight = model.SourceHeight;
    result.ScaleX = model.ScaleX;
    result.ScaleY = model.ScaleY;
    result.CentreX = model.P.CentreX;
    result.CentreY = model.P.CentreY;
    result.OffsetX = model.P.CentreX - ((model.SourceCx + 0.5) * model.ScaleX - 0.5);
    result.OffsetY = model.P.CentreY - ((model.SourceCy + 0.5) * model.ScaleY - 0.5);
    {
        const double nominalX = static_cast<double>(W) / model.SourceWidth, nominalY = static_cast<double>(H) / model.SourceHeight;
        const double cornersX = model.SourceWidth > 1 ? (W - 1.0) / (model.SourceWidth - 1) : nominalX;
        const double cornersY = model.SourceHeight > 1 ? (H - 1.0) / (model.SourceHeight - 1) : nominalY;
        auto near = [](double a, double b) { return std::abs(a / b - 1) < 2e-4 + 0.02 / std::max(1.0, a * 1000); };
        const bool centred = std::abs(result.OffsetX) < 0.05 && std::abs(result.OffsetY) < 0.05;
        const bool cornerShift = std::abs(result.OffsetX - 0.5 * (1 - model.ScaleX)) < 0.05 &&
                                 std::abs(result.OffsetY - 0.5 * (1 - model.ScaleY)) < 0.05;
        if (near(model.ScaleX, cornersX) && near(model.ScaleY, cornersY) && !(near(model.ScaleX, nominalX) && near(model.ScaleY, nominalY)) &&
            std::abs(model.P.CentreX - (W - 1) / 2.0) < 0.05 && std::abs(model.P.CentreY - (H - 1) / 2.0) < 0.05)
            result.Convention = "aligned corners";
        else if (centred)
            result.Convention = "pixel centres";
        else if (cornerShift)
            result.Convention = "pixel corners";
        else
            result.Convention = "shifted";
    }
    result.LinearMean = cycle.Mean(g);
    result.GammaSpaceMean = std::pow(cycle.Mean(1.0), static_cast<double>(g));

    result.Channels.push_back(AnalysePlane(planes.front().first, analyser, model, g, cycle, threads));
    // The rings must be there: at low frequencies the fit explains most of each tile.
    {
        std::vector<double> explained;
        for (const TTileFit& f : result.Channels.front().Tiles)
            if (f.Valid && Length(f.Fx, f.Fy) < 0.2) explained.push_back(f.Explained);
        if (explained.size() < 3 || Median(explained) < 0.5)
            throw ENotRingPattern("the image does not show the ring pattern");
    }
    for (std::size_t i = 1; i < planes.size(); ++i) {
        TPlaneAnalyser other(planes[i].second, g, amplitude, threads);
        result.Channels.push_back(AnalysePlane(planes[i].first, other, model, g, cycle, threads));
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
