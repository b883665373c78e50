// The axis fit: banded least squares over the lines nearest an axis, and the chirp's curvature undone.
#include "analysis/AxisFit.h"

#include "analysis/AnalysisTuning.h"
#include "analysis/ResponseCurves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ringtide {

namespace {

// A symmetric positive definite band matrix of half-bandwidth B, solved in
// place by symmetric elimination (Cholesky's method without square roots).
class TBandSystem {
public:
    TBandSystem(int n, int b) : B(b), FN(n), FA(static_cast<std::size_t>(n) * static_cast<std::size_t>(b + 1), 0.0), FR(static_cast<std::size_t>(n), 0.0) {}
    double& A(int i, int j) { return FA[static_cast<std::size_t>(i) * static_cast<std::size_t>(B + 1) + static_cast<std::size_t>(j - i)]; }  // j >= i
    double& R(int i) { return FR[static_cast<std::size_t>(i)]; }
    int Size() const { return FN; }

    bool Solve() {
        for (int i = 0; i < FN; ++i) {
            for (int k = std::max(0, i - B); k < i; ++k) {
                const double factor = A(k, i) / A(k, k);
                double* row = &A(i, i);
                const double* pivot = &A(k, i);
                const int last = std::min(FN - 1, k + B);
                for (int j = i; j <= last; ++j) row[j - i] -= factor * pivot[j - i];
            }
            if (!(A(i, i) > 0)) return false;
        }
        // Forward: L y = r with L = U^T D^-1, U the upper band above.
        for (int i = 0; i < FN; ++i) {
            for (int k = std::max(0, i - B); k < i; ++k) R(i) -= A(k, i) / A(k, k) * R(k);
        }
        for (int i = FN - 1; i >= 0; --i) {
            for (int j = i + 1; j <= std::min(FN - 1, i + B); ++j) R(i) -= A(i, j) * R(j);
            R(i) /= A(i, i);
        }
        return true;
    }

private:
    int B;
    int FN;
    std::vector<double> FA, FR;
};

}  // namespace

std::optional<std::complex<double>> TAxisFit::At(double X) const {
    const double k = (X - Origin) / Step;
    if (G.size() < 2 || k < 0 || k > static_cast<double>(G.size() - 1)) return std::nullopt;
    const auto j = std::min(static_cast<std::size_t>(k), G.size() - 2);
    const double t = k - static_cast<double>(j);
    return (1 - t) * G[j] + t * G[j + 1];
}

TAxisFit FitAxis(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& m, bool horizontal, int maxBand,
                 bool explained) {
    TAxisFit fit;
    // Knots a fixed step of frequency apart: close where the rings change
    // fast, wide where a scaler whose weights vary from pixel to pixel (a box
    // at an odd ratio) needs averaging over its cycle.
    fit.Step = std::clamp(AxisKnotFrequency * Pi / (horizontal ? m.P.AlphaX : m.P.AlphaY), AxisKnotStep, AxisMaxKnotStep);
    const double centre = horizontal ? m.P.CentreX : m.P.CentreY;
    const double across = horizontal ? m.P.CentreY : m.P.CentreX;
    const double alphaAcross = horizontal ? m.P.AlphaY : m.P.AlphaX;
    const int from = horizontal ? m.X0 : m.Y0, to = horizontal ? m.X1 : m.Y1;
    const int acrossFrom = horizontal ? m.Y0 : m.X0, acrossTo = horizontal ? m.Y1 : m.X1;
    // Lines whose rings across stay coarse: there the response across is
    // that at nearly zero frequency, the same on every line.
    const int band = std::clamp(static_cast<int>(AxisBandFrequency * Pi / alphaAcross), 0, maxBand);
    const int middle = static_cast<int>(std::lround(across));
    const int lineFrom = std::max(acrossFrom, middle - band), lineTo = std::min(acrossTo - 1, middle + band);
    fit.Origin = std::floor((from - centre) / fit.Step) * fit.Step;
    const int knots = static_cast<int>(std::ceil((to - 1 - centre - fit.Origin) / fit.Step)) + 1;
    if (knots < 4 || lineTo < lineFrom) return fit;
    // Per knot: the mean, the rings, and the image the source's sampling
    // leaves of them (e^(i (p - 2 pi x)), x the source position), which a
    // scaler without a steep filter passes near the source's limit.
    constexpr int T = 5;
    TBandSystem system(T * knots, 2 * T);
    const double sourceCentre = horizontal ? m.SourceCx : m.SourceCy;
    const double scale = horizontal ? m.ScaleX : m.ScaleY;
    const double alpha = horizontal ? m.P.AlphaX : m.P.AlphaY;
    // On the output's grid the image differs from the rings by 1 / scale
    // cycles per pixel; near a whole number of cycles the two are one (a
    // reduction by a whole factor), and the image is left out.
    const double apart = std::abs(1 / scale - std::round(1 / scale));
    const bool image = apart >= AxisImageApart;
    // The phase is separable: e^(i p) = e^(i alpha X^2) e^(i p across), so
    // one table along the axis and one value per line; the image's factor
    // e^(-+ 2 pi i x) is a table along the axis too.
    const auto count = static_cast<std::size_t>(to - from);
    std::vector<std::complex<double>> rings(count), shift(count, 1.0);
    for (std::size_t n = 0; n < count; ++n) {
        const double X = from + static_cast<double>(n) - centre;
        rings[n] = std::polar(1.0, alpha * X * X);
        if (image) shift[n] = std::polar(1.0, -(X >= 0 ? 2 : -2) * Pi * (sourceCentre + X / scale));
    }
    auto terms = [&](std::size_t n, const std::complex<double>& lineFactor) {
        const std::complex<double> e = rings[n] * lineFactor, q = e * shift[n];
        return std::array<double, T>{1, e.real(), e.imag(), image ? q.real() : 0.0, image ? q.imag() : 0.0};
    };
    auto sample = [&](int i, int line) {
        const int x = horizontal ? i : line, y = horizontal ? line : i;
        return static_cast<double>(linear[plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                         static_cast<std::size_t>(x)) *
                                                        static_cast<std::size_t>(plane.Step)]]);
    };
    auto knotOf = [&](int i, int& j, double& t) {
        const double k = (i - centre - fit.Origin) / fit.Step;
        j = std::clamp(static_cast<int>(k), 0, knots - 2);
        t = k - j;
    };
    for (int line = lineFrom; line <= lineTo; ++line) {
        const double Y = line - across;
        const std::complex<double> lineFactor = std::polar(1.0, alphaAcross * Y * Y);
        // The pixels between two knots summed locally, then added at once.
        std::array<double, 2 * T * 2 * T> local{};
        std::array<double, 2 * T> localR{};
        int current = -1;
        auto flush = [&] {
            if (current < 0) return;
            const int base = T * current;
            for (int a = 0; a < 2 * T; ++a) {
                system.R(base + a) += localR[static_cast<std::size_t>(a)];
                for (int c = a; c < 2 * T; ++c) system.A(base + a, base + c) += local[static_cast<std::size_t>(a * 2 * T + c)];
            }
            local.fill(0);
            localR.fill(0);
        };
        for (int i = from; i < to; ++i) {
            const double u = sample(i, line);
            int j;
            double t;
            knotOf(i, j, t);
            if (j != current) {
                flush();
                current = j;
            }
            const std::array<double, T> b = terms(static_cast<std::size_t>(i - from), lineFactor);
            std::array<double, 2 * T> basis;
            for (int c = 0; c < T; ++c) {
                basis[static_cast<std::size_t>(c)] = (1 - t) * b[static_cast<std::size_t>(c)];
                basis[static_cast<std::size_t>(T + c)] = t * b[static_cast<std::size_t>(c)];
            }
            for (int a = 0; a < 2 * T; ++a) {
                localR[static_cast<std::size_t>(a)] += basis[static_cast<std::size_t>(a)] * u;
                for (int c = a; c < 2 * T; ++c) local[static_cast<std::size_t>(a * 2 * T + c)] += basis[static_cast<std::size_t>(a)] * basis[static_cast<std::size_t>(c)];
            }
        }
        flush();
    }
    // Smoothness: the second differences of each unknown weigh a little, so
    // that where the data cannot tell the terms apart (the centre, the grid's
    // limit) the fit follows its neighbours.
    const double weight = AxisSmoothness * (lineTo - lineFrom + 1) * fit.Step;
    // A trace of ridge keeps the system definite where a term has no data
    // (the image left out) and only the smoothness speaks.
    for (int i = 0; i < system.Size(); ++i) system.A(i, i) += 1e-6 * weight;
    for (int j = 1; j + 1 < knots; ++j)
        for (int c = 0; c < T; ++c) {
            const int idx[3] = {T * (j - 1) + c, T * j + c, T * (j + 1) + c};
            const double coef[3] = {1, -2, 1};
            for (int a = 0; a < 3; ++a)
                for (int b = a; b < 3; ++b) system.A(idx[a], idx[b]) += weight * coef[a] * coef[b];
        }
    if (!system.Solve()) return fit;
    fit.G.resize(static_cast<std::size_t>(knots));
    for (int j = 0; j < knots; ++j) fit.G[static_cast<std::size_t>(j)] = {system.R(T * j + 1), -system.R(T * j + 2)};
    if (!explained) return fit;
    // How much of the lines the model explains: near 1 for the pattern.
    double sum = 0, squares = 0, residual = 0, count2 = 0;
    for (int line = lineFrom; line <= lineTo; ++line) {
        const double Y = line - across;
        const std::complex<double> lineFactor = std::polar(1.0, alphaAcross * Y * Y);
        for (int i = from; i < to; ++i) {
            const double u = sample(i, line);
            int j;
            double t;
            knotOf(i, j, t);
            const std::array<double, T> b = terms(static_cast<std::size_t>(i - from), lineFactor);
            double model = 0;
            for (int c = 0; c < T; ++c) model += ((1 - t) * system.R(T * j + c) + t * system.R(T * (j + 1) + c)) * b[static_cast<std::size_t>(c)];
            sum += u;
            squares += u * u;
            residual += (u - model) * (u - model);
            count2 += 1;
        }
    }
    const double variance = squares - sum * sum / count2;
    fit.Explained = variance > 0 ? std::clamp(1 - residual / variance, 0.0, 1.0) : 0.0;
    return fit;
}

std::optional<double> PlaneWaveResponse(const TAxisFit& fit, double alpha, double f, double window) {
    // Both sides of the centre, where both hold the window.
    double sum = 0;
    int sides = 0;
    for (const double side : {1.0, -1.0}) {
        const double xf = side * Pi * f / alpha;
        const double step = 0.25;
        std::complex<double> integral = 0;
        bool inside = true;
        for (double u = -window; u <= window && inside; u += step) {
            const auto g = fit.At(xf + u);
            if (!g) {
                inside = false;
                break;
            }
            // A raised-cosine taper over the outer half keeps the cut ends of
            // the oscillating integrand from adding their own terms.
            const double r = std::abs(u) / window;
            const double taper = r < 0.5 ? 1.0 : 0.5 + 0.5 * std::cos(Pi * (r - 0.5) / 0.5);
            integral += *g * std::polar(taper * step, alpha * u * u);
        }
        if (!inside) continue;
        sum += std::abs(integral) * std::sqrt(alpha / Pi);
        ++sides;
    }
    if (sides == 0) return std::nullopt;
    return sum / sides;
}

double ImageFreeAmplitude(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& m, int x0, int y0,
                          bool horizontal) {
    constexpr int N = 5;
    double a[N][N + 1] = {};
    for (int y = y0; y < y0 + TileSide; ++y)
        for (int x = x0; x < x0 + TileSide; ++x) {
            const double X = x - m.P.CentreX, Y = y - m.P.CentreY;
            const double p = m.P.AlphaX * X * X + m.P.AlphaY * Y * Y;
            const double along = horizontal ? X : Y;
            const double source = horizontal ? m.SourceCx + X / m.ScaleX : m.SourceCy + Y / m.ScaleY;
            const double image = p - (along >= 0 ? 2 : -2) * Pi * source;
            const double basis[N] = {1, std::cos(p), std::sin(p), std::cos(image), std::sin(image)};
            const double u = linear[plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                   static_cast<std::size_t>(x)) *
                                                  static_cast<std::size_t>(plane.Step)]];
            for (int i = 0; i < N; ++i) {
                for (int j = 0; j < N; ++j) a[i][j] += basis[i] * basis[j];
                a[i][N] += basis[i] * u;
            }
        }
    for (int c = 0; c < N; ++c) {
        int pivot = c;
        for (int r = c + 1; r < N; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        if (!(std::abs(a[pivot][c]) > 1e-9)) return std::numeric_limits<double>::quiet_NaN();
        for (int k = 0; k <= N; ++k) std::swap(a[c][k], a[pivot][k]);
        for (int r = 0; r < N; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = 0; k <= N; ++k) a[r][k] -= f * a[c][k];
        }
    }
    return std::hypot(a[1][N] / a[1][1], a[2][N] / a[2][2]);
}

TAxisResponse AxisResponse(const TSamplePlane& plane, const std::vector<float>& linear, const TModel& m, bool horizontal,
                           double amplitude, int maxBand, bool explained) {
    TAxisResponse r;
    const TAxisFit fit = FitAxis(plane, linear, m, horizontal, maxBand, explained);
    r.Explained = fit.Explained;
    if (fit.G.empty()) return r;
    const double alpha = horizontal ? m.P.AlphaX : m.P.AlphaY;
    const double scale = horizontal ? m.ScaleX : m.ScaleY;
    const double sourceLimit = 0.5 / scale;
    // Where the chirp turns fast across a kernel its curvature is undone;
    // elsewhere G is the response itself, and the window would not fit.
    const bool deconvolve = alpha > AxisDeconvolveAbove;
    const double window = AxisWindow * std::sqrt(Pi / alpha) + 8;
    for (double f = AxisCurveStep; f < sourceLimit - 1e-9; f += AxisCurveStep) {
        std::optional<double> a;
        if (deconvolve) a = PlaneWaveResponse(fit, alpha, f, window);
        if (!a) {
            const auto right = fit.At(Pi * f / alpha), left = fit.At(-Pi * f / alpha);
            if (right && left)
                a = (std::abs(*right) + std::abs(*left)) / 2;
            else if (right || left)
                a = std::abs(right ? *right : *left);
        }
        if (!a) continue;
        const TCurvePoint point{f, *a / amplitude};
        r.All.push_back(point);
        const bool gap = std::abs(f - 0.5) < Gap || f * scale > 0.5 - Gap;
        if (f < 0.5 && !gap) r.InBand.push_back(point);
    }
    return r;
}

}  // namespace ringtide
