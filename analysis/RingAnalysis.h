// Measuring a scaled ring pattern: geometry fit, tile fits, response curves, alias and the gamma verdict.
#pragma once

#include "platform/SysUtils.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// The image is not the ring pattern (or too little of it survived to
// measure). Advice names what the person could give to measure it all the
// same, said in the words of where they are (an option on the command line,
// the file's name in the window and the page).
class ENotRingPattern : public Exception {
public:
    enum class TAdvice { None, GiveGamma };
    explicit ENotRingPattern(std::string message, TAdvice advice = TAdvice::None) : Exception(std::move(message)), Advice(advice) {}
    TAdvice Advice;
};

// Where a refusal is read: its advice names an option on the command line,
// an argument in Python, and what the person can do there in the window and
// the page.
enum class TAdviceFor { CommandLine, Python, Window };
// The refusal's message with its advice, if any, after it.
inline std::string RefusalText(const ENotRingPattern& e, TAdviceFor where) {
    switch (e.Advice) {
        case ENotRingPattern::TAdvice::GiveGamma:
            switch (where) {
                case TAdviceFor::CommandLine: return e.Message() + "; if it is the pattern, give its gamma: --gamma 0.67, 1.0, 1.5, 2.2 or none";
                case TAdviceFor::Python: return e.Message() + "; if it is the pattern, give its gamma: gamma=0.67, 1.0, 1.5, 2.2 or \"none\"";
                case TAdviceFor::Window: break;
            }
            return e.Message() + "; if it is the pattern, name its file after its gamma as Save As does, "
                                 "ringtide-WxH-gamma-G.png (G 0.67, 1.0, 1.5, 2.2 or none)";
        case ENotRingPattern::TAdvice::None: break;
    }
    return e.Message();
}

// The analysis was stopped from outside before it ended (its options'
// Cancel was set): no figures, and nothing to report to the person who
// stopped it.
class EAnalysisCancelled : public Exception {
public:
    EAnalysisCancelled() : Exception("The measuring was cancelled") {}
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
    // The pattern's size before scaling; estimated from the rings when not given.
    std::optional<int> SourceWidth, SourceHeight;
    std::string SourceFrom = "option";  // where the size came from: "option" or "metadata"
    // The pattern's gamma item: "0.67", "1.0", "1.5", "2.2" or "none"; found
    // from the image when not given.
    std::optional<std::string> Gamma;
    std::string GammaFrom = "option";  // where the gamma came from: "option", "metadata" or "name"
    // 0: one per core.
    unsigned Threads = 0;
    // Set from another thread to stop the analysis: it raises
    // EAnalysisCancelled at its next check, between its stages and within
    // its passes over the image. Null: it runs to the end.
    const std::atomic<bool>* Cancel = nullptr;
};

// Raises EAnalysisCancelled once the flag is set.
inline void CheckCancelled(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw EAnalysisCancelled();
}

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
    bool InSource = false; // within the pattern and the image, whatever its frequency
};

struct TCurvePoint {
    double F = 0, A = 0;
};

// Where the response first falls to half. Without a crossing it either
// stays above half up to the highest frequency measured, or is unknown
// (a gap, or figures withheld, where it might cross).
struct TMtf50 {
    std::optional<double> F;
    bool StaysAbove = false;
    explicit operator bool() const { return F.has_value(); }
    double operator*() const { return *F; }
};

struct TChannelAnalysis {
    std::string Name;  // "grey", "mean", "red", "green", "blue"
    std::vector<TCurvePoint> Horizontal, Vertical, Diagonal;
    TMtf50 Mtf50Horizontal, Mtf50Vertical;
    double Alias = 0;
    int AliasTiles = 0;
    std::string Verdict;  // "linear", "gamma", "undetermined", "withheld"
    std::optional<double> WorkingGamma;
    // Mean linear level against frequency |(fx, fy)|, the verdict's evidence.
    std::vector<TCurvePoint> MeanLevel;
    // Neighbouring tiles differ by up to this much in frequency: curve
    // points further apart than that are on either side of a gap.
    double MaxStep = 0.035;
    int TilesX = 0, TilesY = 0;
    std::vector<TTileFit> Tiles;  // TilesY rows of TilesX
    // Figures above this frequency (cycles per output pixel) are withheld,
    // for the reason given: too few of the source's rings lie below it.
    std::optional<double> WithheldAbove;
    std::string WithheldReason;
};

// The code values the pattern's black and white became (a levels change:
// video 16-235, contrast), in the image's own code values 0..MaxValue.
struct TLevels {
    double Black = 0, White = 255;
    bool Changed = false;  // other than the pattern's own
};

struct TRingAnalysis {
    int Width = 0, Height = 0;
    int MaxValue = 255;
    int SourceWidth = 0, SourceHeight = 0;
    bool SourceEstimated = false;
    // Why the source's size, the scale and the pattern's place are not
    // known, when they are not: estimated, they could be far off. Empty
    // when they are known.
    std::string ScaleUnknown;
    std::string SourceFrom;      // "option", "metadata", or "rings" when estimated
    float Gamma = 1;             // the pattern's gamma exponent
    std::string GammaText;       // "0.67", "1.0", "1.5", "2.2", "none"
    std::string GammaFrom;       // "option", "metadata", "name", "detected"
    // The gamma the image fits when it is not the one given or named.
    std::optional<std::string> GammaFits;
    // Why no working-space verdict is given, when none is: it would be told
    // through a gamma table the image contradicts.
    std::string VerdictWithheld;
    TLevels Levels;
    // The whole pattern's edges in image pixel coordinates (pixel corners:
    // the image spans 0..Width); beyond the image where it was cropped.
    double PatternLeft = 0, PatternTop = 0, PatternRight = 0, PatternBottom = 0;
    bool Framed = false;   // a constant border surrounds the pattern on some side
    bool Cropped = false;  // part of the pattern lies outside the image
    // The size is estimated and the pattern fills the image as an
    // enlargement would: a crop of a larger pattern shows the same rings.
    bool CroppedOrEnlarged = false;
    // The finest rings the source holds, cycles per output pixel per axis:
    // 0.5 for reductions, 0.5 / scale for enlargements.
    double LimitX = 0.5, LimitY = 0.5;
    std::vector<std::string> Notes;  // caveats for the reader, one sentence each
    double ScaleX = 1, ScaleY = 1;        // fitted output size over source size
    double CentreX = 0, CentreY = 0;      // the source's centre, output pixel coordinates
    double OffsetX = 0, OffsetY = 0;      // the centre against the pixel-centres convention, output pixels
    std::string Convention;               // "pixel centres", "aligned corners", "pixel corners", "shifted"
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

// The exponent of a gamma item's text ("0.67", "1.0", "1.5", "2.2", "none").
float GammaOfText(const std::string& text);

// The response at f by linear interpolation along a curve, or nothing where
// the curve has a gap or does not reach.
std::optional<double> ResponseAt(const std::vector<TCurvePoint>& curve, double f, double maxStep);

}  // namespace ringtide
