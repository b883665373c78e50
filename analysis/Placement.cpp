// Finding the pattern in the image: chirp rates from ring crossings and matches, the source's size, quadratic phase fits.
#include "analysis/Placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ringtide {

namespace {

constexpr double Pi = std::numbers::pi;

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

}  // namespace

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

}  // namespace ringtide
