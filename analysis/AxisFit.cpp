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

std::optional<std::complex<double>> SideResponse(const TAxisFit& fit, double alpha, double f, double window, double side) {
    const double xf = side * Pi * f / alpha;
    const double step = 0.25;
    std::complex<double> integral = 0;
    for (double u = -window; u <= window; u += step) {
        const auto g = fit.At(xf + u);
        if (!g) return std::nullopt;
        // A raised-cosine taper over the outer half keeps the cut ends of
        // the oscillating integrand from adding their own terms.
        const double r = std::abs(u) / window;
        const double taper = r < 0.5 ? 1.0 : 0.5 + 0.5 * std::cos(Pi * (r - 0.5) / 0.5);
        integral += *g * std::polar(taper * step, alpha * u * u);
    }
    // sqrt(alpha / (i pi)): the Fresnel integral's own factor.
    return integral * std::polar(std::sqrt(alpha / Pi), -Pi / 4);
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

namespace {

// The periods, in cycles per output pixel, over which the deconvolved
// response of a scaler whose taps change from pixel to pixel ripples. Its
// weights follow the source position's fraction x - floor(x), which steps by
// 1 / scale source pixels per output pixel; its m-th harmonic is the image of
// the source's sampling m cycles per source pixel away, on the output grid
// nu = m / scale - round(m / scale) cycles per pixel from the rings: the
// same chirp centred pi nu / alpha pixels aside, which the integral that
// undoes the curvature picks up as e^(2 pi i delta f). A plane wave's fit over
// a whole line leaves such images out; so does taking the ripple out of the
// complex response. Images the fit takes apart itself, and those whose period
// is too long to tell from the response's own curvature, are left.
std::vector<double> RipplePeriods(double alpha, double scale, bool imageFitted) {
    std::vector<double> periods;
    for (int m = 1; m <= AxisRippleHarmonics; ++m) {
        const double nu = std::abs(m / scale - std::round(m / scale));
        if (nu < 1e-9 || (m == 1 && imageFitted)) continue;
        const double period = alpha / (Pi * nu);
        if (period > AxisRippleMaxPeriod || period < 2 * AxisCurveStep) continue;
        // Harmonics whose images fall together leave one ripple.
        bool known = false;
        for (double p : periods) known = known || std::abs(p / period - 1) < 0.02;
        if (!known) periods.push_back(period);
    }
    return periods;
}

// The curve through f = 0 (both sides: the left one at -f) with the ripples
// taken out: at each point a least-squares fit over a span of a period
// either side of a quadratic and a sine and cosine of each period, its
// value at the point. Real and imaginary parts share the basis. Points near
// the output grid's limit, where the rings' phase decides, take no part; a
// point whose span holds less than a period keeps its value.
void RemoveRipples(const std::vector<double>& fs, std::vector<std::optional<std::complex<double>>>& curve,
                   const std::vector<double>& periods) {
    if (periods.empty()) return;
    const double reach = *std::max_element(periods.begin(), periods.end());
    const std::size_t terms = 3 + 2 * periods.size();
    std::vector<std::optional<std::complex<double>>> out = curve;
    std::vector<double> normal(terms * terms), re(terms), im(terms);
    // The frequencies step evenly: each offset's basis once, the span's points by index.
    const double step = fs.size() > 1 ? fs[1] - fs[0] : 1;
    const auto offsets = static_cast<std::ptrdiff_t>(std::floor(reach / step + 1e-6));
    std::vector<double> bases(static_cast<std::size_t>(2 * offsets + 1) * terms);
    for (std::ptrdiff_t o = -offsets; o <= offsets; ++o) {
        double* basis = &bases[static_cast<std::size_t>(o + offsets) * terms];
        const double u = static_cast<double>(o) * step;
        basis[0] = 1;
        basis[1] = u;
        basis[2] = u * u;
        for (std::size_t k = 0; k < periods.size(); ++k) {
            basis[3 + 2 * k] = std::cos(2 * Pi * u / periods[k]);
            basis[4 + 2 * k] = std::sin(2 * Pi * u / periods[k]);
        }
    }
    const auto n = static_cast<std::ptrdiff_t>(fs.size());
    for (std::ptrdiff_t ii = 0; ii < n; ++ii) {
        const auto i = static_cast<std::size_t>(ii);
        if (!curve[i]) continue;
        std::fill(normal.begin(), normal.end(), 0.0);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        double low = 0, high = 0;
        for (std::ptrdiff_t jj = std::max<std::ptrdiff_t>(0, ii - offsets); jj <= std::min(n - 1, ii + offsets); ++jj) {
            const auto j = static_cast<std::size_t>(jj);
            if (!curve[j] || std::abs(Fold(fs[j]) - 0.5) < Gap) continue;
            const double u = fs[j] - fs[i];
            low = std::min(low, u);
            high = std::max(high, u);
            const double* basis = &bases[static_cast<std::size_t>(jj - ii + offsets) * terms];
            for (std::size_t a = 0; a < terms; ++a) {
                re[a] += basis[a] * curve[j]->real();
                im[a] += basis[a] * curve[j]->imag();
                for (std::size_t b = 0; b < terms; ++b) normal[a * terms + b] += basis[a] * basis[b];
            }
        }
        if (high - low < reach) continue;
        // Gaussian elimination with partial pivoting, both right-hand sides at once.
        bool solved = true;
        for (std::size_t c = 0; c < terms && solved; ++c) {
            std::size_t pivot = c;
            for (std::size_t r = c + 1; r < terms; ++r)
                if (std::abs(normal[r * terms + c]) > std::abs(normal[pivot * terms + c])) pivot = r;
            if (!(std::abs(normal[pivot * terms + c]) > 1e-12)) {
                solved = false;
                break;
            }
            for (std::size_t k = 0; k < terms; ++k) std::swap(normal[c * terms + k], normal[pivot * terms + k]);
            std::swap(re[c], re[pivot]);
            std::swap(im[c], im[pivot]);
            for (std::size_t r = c + 1; r < terms; ++r) {
                const double factor = normal[r * terms + c] / normal[c * terms + c];
                for (std::size_t k = c; k < terms; ++k) normal[r * terms + k] -= factor * normal[c * terms + k];
                re[r] -= factor * re[c];
                im[r] -= factor * im[c];
            }
        }
        if (!solved) continue;
        for (std::size_t c = terms; c-- > 0;) {
            for (std::size_t k = c + 1; k < terms; ++k) {
                re[c] -= normal[c * terms + k] * re[k];
                im[c] -= normal[c * terms + k] * im[k];
            }
            re[c] /= normal[c * terms + c];
            im[c] /= normal[c * terms + c];
        }
        out[i] = std::complex<double>(re[0], im[0]);
    }
    curve = std::move(out);
}

}  // namespace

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
    std::vector<double> fs;
    for (double f = AxisCurveStep; f < sourceLimit - 1e-9; f += AxisCurveStep) fs.push_back(f);
    // Both sides' complex responses, the ripple of the images of the source's sampling taken out.
    std::vector<std::optional<std::complex<double>>> right(fs.size()), left(fs.size());
    if (deconvolve) {
        for (std::size_t i = 0; i < fs.size(); ++i) {
            right[i] = SideResponse(fit, alpha, fs[i], window, 1);
            left[i] = SideResponse(fit, alpha, fs[i], window, -1);
        }
        const bool imageFitted = std::abs(1 / scale - std::round(1 / scale)) >= AxisImageApart;
        const std::vector<double> periods = scale < 1 ? RipplePeriods(alpha, scale, imageFitted) : std::vector<double>{};
        if (!periods.empty()) {
            // One curve through f = 0: the left side holds the negative frequencies.
            const std::size_t n = fs.size();
            std::vector<double> whole(2 * n + 1);
            std::vector<std::optional<std::complex<double>>> values(2 * n + 1);
            for (std::size_t i = 0; i < n; ++i) {
                whole[n - 1 - i] = -fs[i];
                values[n - 1 - i] = left[i];
                whole[n + 1 + i] = fs[i];
                values[n + 1 + i] = right[i];
            }
            whole[n] = 0;
            values[n] = SideResponse(fit, alpha, 0, window, 1);
            RemoveRipples(whole, values, periods);
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = values[n - 1 - i];
                right[i] = values[n + 1 + i];
            }
        }
    }
    for (std::size_t i = 0; i < fs.size(); ++i) {
        const double f = fs[i];
        std::optional<double> a;
        if (right[i] && left[i])
            a = (std::abs(*right[i]) + std::abs(*left[i])) / 2;
        else if (right[i] || left[i])
            a = std::abs(right[i] ? *right[i] : *left[i]);
        if (!a) {
            const auto gr = fit.At(Pi * f / alpha), gl = fit.At(-Pi * f / alpha);
            if (gr && gl)
                a = (std::abs(*gr) + std::abs(*gl)) / 2;
            else if (gr || gl)
                a = std::abs(gr ? *gr : *gl);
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
