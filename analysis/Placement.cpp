// Finding the pattern in the image: chirp rates from ring crossings and matches, the source's size, quadratic phase fits.
#include "analysis/Placement.h"

#include "analysis/AnalysisTuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ringtide {

namespace {


// How well the chirp cos(alpha X^2) matches a profile over the rings of up
// to 0.25 cycles per pixel, but no further than sample last, normalised so
// that matches over short and long stretches compare.
double ChirpMatch(const std::vector<double>& profile, double mean, double alpha, double last) {
    const double reach = std::min(0.25 * Pi / alpha, last);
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

double RingLawGrowth(const std::vector<double>& profile) {
    if (profile.size() < 16) return 1;
    double mean = 0;
    for (double v : profile) mean += v;
    mean /= static_cast<double>(profile.size());
    std::vector<double> squares;
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const double a = profile[i - 1] - mean, b = profile[i] - mean;
        if ((a < 0) == (b < 0) || a == b) continue;
        const double x = static_cast<double>(i - 1) + a / (a - b);
        if (!squares.empty() && x - std::sqrt(squares.back()) < 1.8) break;
        squares.push_back(x * x);
    }
    // Every other crossing: a mean level off the rings' middle makes
    // neighbouring steps alternate, pairs of them do not.
    std::vector<double> steps;
    for (std::size_t i = 2; i < squares.size(); ++i) steps.push_back(squares[i] - squares[i - 2]);
    if (steps.size() < 9) return 1;
    const std::size_t third = steps.size() / 3;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double early = median({steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(third)});
    const double late = median({steps.end() - static_cast<std::ptrdiff_t>(third), steps.end()});
    return early > 0 ? late / early : 1;
}

std::optional<double> ChirpRateAlong(const std::vector<double>& profile) {
    const std::size_t n = profile.size();
    if (n < 16) return std::nullopt;
    double mean = 0;
    for (double v : profile) mean += v;
    mean /= static_cast<double>(n);
    // A line that hardly changes holds no rings to time (a blank image, a
    // plain area around the middle).
    const auto [lowest, highest] = std::minmax_element(profile.begin(), profile.end());
    if (*highest - *lowest < MinProfileContrast) return std::nullopt;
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
        // steps fine enough that the match cannot be stepped over. The steps
        // shrink with the square of the stretch matched, so that matching
        // every rate over a long line would cost the square of its length:
        // a rate slow enough to show only a few rings over the whole line
        // is matched over all of it, as there are few such steps; a faster
        // one over its first ChirpMatchReach samples, where a pattern's rings
        // that passed the crossings by show themselves.
        const double whole = static_cast<double>(n - 1);
        const double slow = SlowChirpPhase / (whole * whole);
        const double bounded = std::min(whole, ChirpMatchReach);
        double best = -1;
        for (double a = 0.6; a > 1e-6;) {
            const double stretch = a <= slow ? whole : bounded;
            const double score = ChirpMatch(profile, mean, a, stretch);
            if (score > best) {
                best = score;
                alpha = a;
            }
            const double reach = std::min(0.25 * Pi / a, stretch);
            a -= std::max(0.3 / (reach * reach), a * 1e-4);
        }
        if (!alpha) return std::nullopt;
    }
    // Sharpened by the best match nearby: a fixed number of matches, each
    // over the line at most.
    double best = -1, bestAlpha = *alpha;
    for (int k = -40; k <= 40; ++k) {
        const double candidate = *alpha * (1 + 0.0025 * k);
        const double score = ChirpMatch(profile, mean, candidate, static_cast<double>(n - 1));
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

std::vector<double> Profile(const TSamplePlane& plane, const std::vector<float>& linear, bool horizontal, double centreAlong,
                            double centreAcross, int from, int to) {
    // The two lines nearest the centre, weighted by nearness; outward from
    // the centre towards the farther end, interpolated between pixels.
    const int across = horizontal ? plane.Height : plane.Width;
    const int a = std::clamp(static_cast<int>(std::floor(centreAcross)), 0, across - 1);
    const int b = std::min(a + 1, across - 1);
    const double wb = std::clamp(centreAcross - a, 0.0, 1.0);
    auto at = [&](int i, int k) {
        const int x = horizontal ? i : k, y = horizontal ? k : i;
        return static_cast<double>(linear[plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                         static_cast<std::size_t>(x)) *
                                                        static_cast<std::size_t>(plane.Step)]]);
    };
    auto line = [&](int i) { return (1 - wb) * at(i, a) + wb * at(i, b); };
    const int direction = centreAlong - from < to - 1 - centreAlong ? 1 : -1;
    std::vector<double> profile;
    for (int k = 0;; ++k) {
        const double pos = centreAlong + direction * k;
        const int i0 = static_cast<int>(std::floor(pos));
        if (i0 < from || i0 + 1 > to - 1) break;
        const double t = pos - i0;
        profile.push_back((1 - t) * line(i0) + t * line(i0 + 1));
    }
    return profile;
}

TPatternRect FindPatternRect(const TSamplePlane& plane) {
    auto at = [&](int x, int y) {
        return static_cast<int>(plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) + static_cast<std::size_t>(x)) *
                                              static_cast<std::size_t>(plane.Step)]);
    };
    const int tolerance = std::max(1, plane.MaxValue / 255) * BorderTolerance;
    // A line is border when all its samples lie within the tolerance of one
    // value, the same value as the border's first line.
    auto flat = [&](bool row, int index, int from, int to, int& value) {
        int lo = 1 << 30, hi = -1;
        for (int i = from; i < to; ++i) {
            const int v = row ? at(i, index) : at(index, i);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if (hi - lo > 2 * tolerance) return false;
        }
        if (value < 0) value = (lo + hi) / 2;
        return std::abs(lo - value) <= tolerance && std::abs(hi - value) <= tolerance;
    };
    TPatternRect r{0, 0, plane.Width, plane.Height};
    std::array<int, 4> values = {-1, -1, -1, -1};
    for (bool changed = true; changed;) {
        changed = false;
        if (r.X1 - r.X0 < 32 || r.Y1 - r.Y0 < 32) break;
        if (flat(true, r.Y0, r.X0, r.X1, values[0])) r.Y0++, changed = true;
        if (flat(true, r.Y1 - 1, r.X0, r.X1, values[1])) r.Y1--, changed = true;
        if (flat(false, r.X0, r.Y0, r.Y1, values[2])) r.X0++, changed = true;
        if (flat(false, r.X1 - 1, r.Y0, r.Y1, values[3])) r.X1--, changed = true;
    }
    // Flat lines may be the pattern's own edge, its rings blended away by a
    // reduction: then the first line inside has their level and little
    // contrast. A border differs in level from that line, or meets the
    // rings at full contrast there.
    // A line's mean level and the span of its values.
    auto levelAndSpan = [&](bool row, int index, int from, int to) {
        double sum = 0;
        int lo = 1 << 30, hi = -1;
        for (int i = from; i < to; ++i) {
            const int v = row ? at(i, index) : at(index, i);
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return std::make_pair(sum / std::max(1, to - from), hi - lo);
    };
    auto keep = [&](bool row, int index, int from, int to, int value) {
        const auto [mean, span] = levelAndSpan(row, index, from, to);
        return std::abs(value - mean) > BorderLevelApart * plane.MaxValue || span > BorderContrast * plane.MaxValue;
    };
    // The pattern's own blended edge is as wide on either side, its rings
    // blending at the same distance from its centre: flat lines much wider
    // on one side than on the other are a canvas of the blended level,
    // which may hide the pattern's edge.
    auto side = [&](int& near, int& far, int end, bool row, const std::array<int, 2>& value) {
        const int nearWidth = near, farWidth = end - far, length = end;
        const int margin = std::max(4, length / 50);
        const bool nearKept = near == 0 || keep(row, near, row ? r.X0 : r.Y0, row ? r.X1 : r.Y1, value[0]);
        const bool farKept = far == end || keep(row, far - 1, row ? r.X0 : r.Y0, row ? r.X1 : r.Y1, value[1]);
        const bool alike = std::abs(nearWidth - farWidth) <= margin;
        if (!nearKept && !farKept && !alike) {
            // Both canvas, or the pattern's edge on one side and canvas on
            // the other: which, the flat lines alone cannot tell.
            r.EdgeHidden = true;
            return;
        }
        if (!nearKept) {
            if (nearWidth > farWidth + margin)
                r.EdgeHidden = true;
            else
                near = 0;
        }
        if (!farKept) {
            if (farWidth > nearWidth + margin)
                r.EdgeHidden = true;
            else
                far = end;
        }
    };
    side(r.Y0, r.Y1, plane.Height, true, {values[0], values[1]});
    side(r.X0, r.X1, plane.Width, false, {values[2], values[3]});
    // A border of the level that the line inside it averages to, where that
    // line keeps little of the rings' contrast, may be the pattern's own
    // blended edge going on into a canvas of the same level.
    auto blendedBeside = [&](bool row, int index, int from, int to, int value) {
        const auto [mean, span] = levelAndSpan(row, index, from, to);
        return std::abs(value - mean) <= BorderLevelApart * plane.MaxValue && span < BlendedEdgeContrast * plane.MaxValue;
    };
    if ((r.Y0 > 0 && blendedBeside(true, r.Y0, r.X0, r.X1, values[0])) ||
        (r.Y1 < plane.Height && blendedBeside(true, r.Y1 - 1, r.X0, r.X1, values[1])) ||
        (r.X0 > 0 && blendedBeside(false, r.X0, r.Y0, r.Y1, values[2])) ||
        (r.X1 < plane.Width && blendedBeside(false, r.X1 - 1, r.Y0, r.Y1, values[3])))
        r.EdgeHidden = true;
    return r;
}

double MaxPatternElongation() {
    // From the centre, the line along the longer side L reaches at least
    // L / 2 pixels, the line across at most the shorter side S. The pattern's
    // phase is K (d / R)^2 at d source pixels from its centre, K = pi R / 2,
    // and along any axis d stays within R; with the scales within
    // MaxAnisotropy of each other, S output pixels span at most
    // MaxAnisotropy (2 S / L) R source pixels when L / 2 span R. So the phase
    // across is at most (pi R / 2) MaxAnisotropy^2 (2 S / L)^2, R that of
    // the largest source.
    const double R = (MaxSourceSide - 1) / 2.0;
    return 2 * MaxAnisotropy * std::sqrt(Pi * R / (2 * MinPhaseAcross));
}

void CheckPatternShape(const TPatternRect& rect, int width, int height) {
    const int w = rect.X1 - rect.X0, h = rect.Y1 - rect.Y0;
    const double most = MaxPatternElongation();
    if (std::max(w, h) <= most * std::min(w, h)) return;
    const bool whole = w == width && h == height;
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s %d x %d pixels, too narrow for the pattern: no size or scale of it shows rings across a side "
                  "less than 1/%.0f of the other",
                  whole ? "the image is" : "the part of the image inside its border is", w, h, std::floor(most));
    throw ENotRingPattern(text);
}

std::optional<double> SymmetryCentre(const TSamplePlane& plane, bool horizontal, const TPatternRect& r) {
    // The pattern is symmetric about its centre along every line: the
    // centre is where each line correlates best with its own mirror image.
    const int from = horizontal ? r.X0 : r.Y0, to = horizontal ? r.X1 : r.Y1;
    const int acrossFrom = horizontal ? r.Y0 : r.X0, acrossTo = horizontal ? r.Y1 : r.X1;
    const int length = to - from;
    if (length < 32) return std::nullopt;
    std::vector<std::vector<double>> lines;
    const int count = 3;
    for (int k = 0; k < count; ++k) {
        // Lines close to the middle, where the rings cross them coarsely.
        const int band = std::max(1, std::min(4, (acrossTo - acrossFrom) / 64));
        const int across = std::clamp((acrossFrom + acrossTo) / 2 + (k - count / 2) * band, acrossFrom, acrossTo - 1);
        std::vector<double> line(static_cast<std::size_t>(length));
        double mean = 0;
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? from + i : across, y = horizontal ? across : from + i;
            line[static_cast<std::size_t>(i)] = plane.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.Width) +
                                                              static_cast<std::size_t>(x)) *
                                                             static_cast<std::size_t>(plane.Step)];
            mean += line[static_cast<std::size_t>(i)];
        }
        mean /= length;
        for (double& v : line) v -= mean;
        lines.push_back(std::move(line));
    }
    // Candidates every half pixel; pairs out to a reach that keeps the cost
    // linear in the image's size.
    // The centre lies within a tenth of the middle of what shows the pattern
    // (a frame trimmed, a crop of a few per cent); pairs near it weigh most, as the
    // coarse rings around it survive any scaler, and a reduction's false
    // rings, centred elsewhere, have mirror points of their own.
    const int reach = std::min(SymmetryReach, length / 4);
    std::vector<double> weights(static_cast<std::size_t>(reach));
    for (int t = 0; t < reach; ++t) weights[static_cast<std::size_t>(t)] = 1 - static_cast<double>(t) / reach;
    std::vector<double> score(static_cast<std::size_t>(2 * length), -1e300);
    auto evaluate = [&](int c2, int stride) {
        const int lo = c2 / 2, hi = (c2 + 1) / 2;  // the pair nearest the centre
        const int pairs = std::min({reach, lo + 1, length - hi});
        if (pairs < 8) return;
        double sum = 0, energy = 0;
        for (const auto& line : lines)
            for (int t = 0; t < pairs; t += stride) {
                const double w = weights[static_cast<std::size_t>(t)];
                const double a = line[static_cast<std::size_t>(lo - t)], b = line[static_cast<std::size_t>(hi + t)];
                sum += w * a * b;
                energy += w * (a * a + b * b) / 2;
            }
        if (energy > 0) score[static_cast<std::size_t>(c2)] = sum / energy;
    };
    // Every half pixel, on every other pair first; then every pair near the best.
    const int window = 2 * (length / 10);
    for (int c2 = length - window; c2 <= length + window; ++c2) evaluate(c2, 2);
    // Aliased rings (a reduction without a filter) have centres as perfect as
    // the pattern's own: of the near-best, the one nearest the middle.
    auto nearBest = [&] {
        const double top = *std::max_element(score.begin(), score.end());
        std::ptrdiff_t found = -1;
        for (std::ptrdiff_t c2 = 0; c2 < static_cast<std::ptrdiff_t>(score.size()); ++c2)
            if (score[static_cast<std::size_t>(c2)] >= top - 0.05 * std::abs(top) &&
                (found < 0 || std::abs(c2 - length) < std::abs(found - length)))
                found = c2;
        return found;
    };
    std::ptrdiff_t best = nearBest();
    // The best at the window's edge: the centre lies further out (a crop of
    // one side, a corner), and every place is tried. A weak best inside the
    // window is kept: aliased rings score as well at false centres far from
    // the middle as a corner's true centre does.
    if (best < 0 || std::abs(best - length) >= window - 2) {
        for (int c2 = 0; c2 < 2 * length; ++c2)
            if (std::abs(c2 - length) > window) evaluate(c2, 2);
        best = nearBest();
    }
    if (best < 0) return std::nullopt;
    for (auto c2 = std::max<std::ptrdiff_t>(0, best - 3); c2 <= std::min<std::ptrdiff_t>(2 * length - 1, best + 3); ++c2) evaluate(static_cast<int>(c2), 1);
    for (auto c2 = std::max<std::ptrdiff_t>(0, best - 3); c2 <= std::min<std::ptrdiff_t>(2 * length - 1, best + 3); ++c2)
        if (score[static_cast<std::size_t>(c2)] > score[static_cast<std::size_t>(best)]) best = c2;
    if (!(score[static_cast<std::size_t>(best)] > 0.3)) return std::nullopt;
    double offset = 0;
    if (best > 0 && best + 1 < static_cast<std::ptrdiff_t>(score.size())) {
        const double a = score[static_cast<std::size_t>(best - 1)], b = score[static_cast<std::size_t>(best)], c = score[static_cast<std::size_t>(best + 1)];
        if (a > -1e299 && c > -1e299 && a - 2 * b + c < 0) offset = std::clamp(0.5 * (a - c) / (a - 2 * b + c), -0.5, 0.5);
    }
    return from + (static_cast<double>(best) + offset) / 2;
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
