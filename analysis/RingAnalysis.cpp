// The ring pattern measured in a scaled image: the placement is refined by fitting the rings' phase,
// then every 16 x 16 tile (step 8) is fitted by least squares against the pattern's own phase.
#include "analysis/RingAnalysis.h"

#include "analysis/AnalysisTuning.h"
#include "analysis/GammaVerdict.h"
#include "analysis/Placement.h"
#include "analysis/ResponseCurves.h"
#include "analysis/RingModel.h"
#include "analysis/TileAnalyser.h"
#include "analysis/TileFit.h"

#include "pattern/RingPattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <thread>

namespace ringtide {

namespace {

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