// Measuring a scaled ring pattern: geometry fit, tile fits, response curves, alias and the gamma verdict.
#pragma once

#include "platform/SysUtils.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// The image is not the ring pattern (or too little of it survived to measure).
class ENotRingPattern : public Exception {
    using Exception::Exception;
};

// One plane of samples: Width x Height, sample (x, y) at
// Samples[(y * Width + x) * Step], each 0..MaxValue.
struct TSamplePlane {
    int Width = 0, Height = 0;
    int MaxValue = 255;
    const std::uint16_t* Samples = nullptr;
    int Step = 1;
};

struct TAnalysisOptions {
    // The pattern's size before scaling; estimated from the ring spacing when not given.
    std::optional<int> SourceWidth, SourceHeight;
    // The exponent of the pattern's gamma item (1 for none).
    float Gamma = 1.0f;
    // 0: one per core.
    unsigned Threads = 0;
};

// The output pixel grid as the pattern lies on it: phase
// p = AlphaX (x - CentreX)^2 + AlphaY (y - CentreY)^2 at output pixel (x, y).
struct TRingPlacement {
    double CentreX = 0, CentreY = 0;
    double AlphaX = 0, AlphaY = 0;
};

// One 16 x 16 tile's least-squares fit of a0 + a1 cos p + b1 sin p.
struct TTileFit {
    float X = 0, Y = 0;    // the tile's centre in output pixels
    float Fx = 0, Fy = 0;  // the ring frequency there, cycles per output pixel, per axis (>= 0)
    float A = 0;           // sqrt(a1^2 + b1^2) over the source's amplitude
    float Mean = 0;        // a0, linear light 0..1
    float Phase = 0;       // the rings' phase shift against the model, radians
    float Explained = 0;   // the share of the tile's variance the fit explains
    bool Valid = false;    // well determined, and not in a gap
};

struct TCurvePoint {
    double F = 0, A = 0;
};

struct TChannelAnalysis {
    std::string Name;  // "grey", "mean", "red", "green", "blue"
    std::vector<TCurvePoint> Horizontal, Vertical, Diagonal;
    std::optional<double> Mtf50Horizontal, Mtf50Vertical;
    double Alias = 0;
    int AliasTiles = 0;
    std::string Verdict;  // "linear", "gamma", "undetermined"
    std::optional<double> WorkingGamma;
    // Mean linear level against frequency |(fx, fy)|, the verdict's evidence.
    std::vector<TCurvePoint> MeanLevel;
    // Neighbouring tiles differ by up to this much in frequency: curve
    // points further apart than that are on either side of a gap.
    double MaxStep = 0.035;
    int TilesX = 0, TilesY = 0;
    std::vector<TTileFit> Tiles;  // TilesY rows of TilesX
};

struct TRingAnalysis {
    int Width = 0, Height = 0;
    int SourceWidth = 0, SourceHeight = 0;
    bool SourceEstimated = false;
    float Gamma = 1;
    double ScaleX = 1, ScaleY = 1;        // fitted output size over source size
    double CentreX = 0, CentreY = 0;      // the source's centre, output pixel coordinates
    double OffsetX = 0, OffsetY = 0;      // the centre against the pixel-centres convention, output pixels
    std::string Convention;               // "pixel centres", "aligned corners", "pixel corners", "offset"
    double LinearMean = 0.5;              // the source's mean level in linear light
    double GammaSpaceMean = 0.5;          // fully blended rings when averaged in the pattern's gamma space
    std::vector<TChannelAnalysis> Channels;  // the first holds the figures; more when colours differ
};

// Analyses an image of channels interleaved samples (1 or 3). RGB whose
// channels agree within one level is measured as grey; otherwise the mean of
// the channels gives the figures and each channel is measured as well.
// Raises ENotRingPattern when the rings cannot be found or fitted.
TRingAnalysis AnalyzeRingImage(int width, int height, int channels, int maxValue, const std::uint16_t* samples,
                               const TAnalysisOptions& options);

// The lower level, for tests and benchmarks.
TRingAnalysis AnalyzeRingPlanes(const std::vector<std::pair<std::string, TSamplePlane>>& planes,
                                const TAnalysisOptions& options);

// The source's amplitude and mean level in linear light for a pattern of gamma g.
double SourceAmplitude(float g);

// The response at f by linear interpolation along a curve, or nothing where
// the curve has a gap or does not reach.
std::optional<double> ResponseAt(const std::vector<TCurvePoint>& curve, double f, double maxStep);

}  // namespace ringtide
