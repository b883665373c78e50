// The scaler's working space, told by the local mean where it blended the rings.
#include "analysis/GammaVerdict.h"

#include "analysis/AnalysisTuning.h"

#include <algorithm>
#include <cmath>

namespace ringtide {

void JudgeGamma(TChannelAnalysis& result, TPlaneAnalyser& analyser, const TModel& model,
                const std::vector<TTileState>& tiles, float g, const TCycle& cycle) {
    result.Verdict = "undetermined";
    std::vector<std::pair<int, int>> chosen;
    std::vector<std::pair<int, int>> blending, finestRings;
    for (int ty = 0; ty < result.TilesY; ++ty)
        for (int tx = 0; tx < result.TilesX; ++tx) {
            const TTileFit& f = tiles[static_cast<std::size_t>(ty) * static_cast<std::size_t>(result.TilesX) + static_cast<std::size_t>(tx)].Fit;
            // An enlargement blends only the source's finest rings, near and
            // beyond its limit, where no response figure is taken.
            const bool finest = model.ScaleX > 1.05 && model.ScaleY > 1.05 && f.InSource &&
                                Length(f.Fx * model.ScaleX, f.Fy * model.ScaleY) > VerdictFinestRings;
            if (f.Valid && f.A < 0.75 && Length(f.Fx, f.Fy) > 0.08)
                blending.emplace_back(tx, ty);
            else if (finest)
                finestRings.emplace_back(tx, ty);
        }
    if (blending.size() < 8) blending.insert(blending.end(), finestRings.begin(), finestRings.end());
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
    // The pattern's levels undone first; values at or below its black have no logarithm and count as 0.
    for (std::size_t v = 0; v < logs.size(); ++v) {
        const double level = (static_cast<double>(v) / maxValue - model.Black) / (model.White - model.Black);
        logs[v] = level > 0 ? std::log(level) : -1e300;
    }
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
    // Nothing blended enough for the mean to tell the spaces apart. An
    // enlargement blends only its finest rings, some of them the source's
    // own false rings whose local mean strays a little: there a clear
    // minimum need not be twice as deep.
    const double margin = model.ScaleX > 1.05 && model.ScaleY > 1.05 ? VerdictMarginEnlarged * at : at;
    if (!(nearby > at + std::max(0.004, margin))) return;
    result.WorkingGamma = gammaW;
    const double toLinear = std::abs(std::log(gammaW));
    const double toGamma = std::abs(std::log(gammaW / g));
    if (std::abs(std::log(static_cast<double>(g))) < 0.05)
        result.Verdict = toLinear < 0.25 ? "linear" : "gamma";
    else
        result.Verdict = toLinear <= toGamma ? "linear" : "gamma";
}

}  // namespace ringtide
