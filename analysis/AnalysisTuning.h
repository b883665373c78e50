// The analysis's tuning numbers, named: tile geometry, gaps and thresholds.
#pragma once

#include <numbers>

namespace ringtide {

constexpr double Pi = std::numbers::pi;
constexpr int Block = 8;          // tiles are 2 x 2 blocks: 16 x 16 pixels at a step of 8
constexpr int TileSide = 2 * Block;
constexpr double TilePixels = TileSide * TileSide;
constexpr double Gap = 0.03;      // no figures within this of 0.5 cycles per pixel on an axis
constexpr double MinConditioning = 0.25;

// The placement is refined on tiles below these frequencies in turn, and a
// fitted scale within ScaleSnap of a whole-pattern mapping is taken as that.
constexpr double RefineLimits[] = {0.1, 0.16, 0.25, 0.35, 0.45, 0.45};
constexpr double ScaleSnap = 0.003;
// A given source on a whole frame is taken to fill it unless the rings,
// timed, put its edges beyond the frame by more than this share of it.
constexpr double CropTimedApart = 0.025;
// Aligned corners show the source's corner pixel in each corner, within this
// share of the range.
constexpr double CornerTolerance = 0.03;

// MTF50 beyond the last point is read off the line through the points within
// this many cycles per pixel of it.
constexpr double Mtf50Trend = 0.08;

// A tile spans AlphaX x 16 / pi cycles per pixel; beyond this span the rings
// change too fast across a tile for its fit to stand for one frequency.
constexpr double MaxTileSpan = 0.25;
// Beyond this span the response curves come from the axes' fit.
constexpr double AxisCurvesAbove = 0.15;

// The axis fit: knots AxisKnotFrequency cycles per pixel apart (but AxisKnotStep
// to AxisMaxKnotStep pixels) on the lines whose rings across
// stay below AxisBandFrequency (at most AxisMaxBand lines either side),
// second differences weighted by AxisSmoothness per pixel.
constexpr double AxisKnotStep = 2;
constexpr double AxisMaxKnotStep = 4;
constexpr double AxisKnotFrequency = 0.025;
constexpr double AxisBandFrequency = 0.04;
constexpr int AxisMaxBand = 1;
constexpr double AxisSmoothness = 0.02;
// The response curve's step; the chirp's curvature across the kernel is
// undone above this chirp rate, over a window of so many Fresnel widths.
constexpr double AxisCurveStep = 0.005;
constexpr double AxisDeconvolveAbove = 0.02;
constexpr double AxisWindow = 3;
// The image of the source's sampling is fitted beside the rings where it lies
// at least this many cycles per pixel from them.
constexpr double AxisImageApart = 0.2;
// A scaler whose taps change from pixel to pixel leaves images of the
// source's sampling beside the rings (harmonics up to AxisRippleHarmonics of
// its weights' cycle); the ripple each leaves in the response is taken out
// where its period in cycles per pixel is at most AxisRippleMaxPeriod.
constexpr int AxisRippleHarmonics = 4;
constexpr double AxisRippleMaxPeriod = 0.3;
// Above this chirp rate too few rings lie inside the limit for any fit.
constexpr double MaxChirpRate = 0.085;

// Without a given size the source is estimated from the chirp rate alone,
// which the rings time to a per cent only up to this rate; beyond it the
// size and the scale are named unknown.
constexpr double EstimateMaxChirpRate = 0.06;

// An unscaled crop is told by the pattern's own values on a grid of so many
// pixels a side, for half-sizes within so many half pixels of the one the
// chirp rate gives.
constexpr int CropSamplesPerSide = 48;
constexpr int CropSizeReach = 6;

// Source frequencies (cycles per source pixel) an enlargement blends.
constexpr double VerdictFinestRings = 0.42;
// There the deviation beside the working gamma must exceed the one at it by
// this share of it (elsewhere by all of it).
constexpr double VerdictMarginEnlarged = 0.5;

// The pattern's rings step evenly in squared radius; rings whose late steps
// differ from the early ones by more than this factor follow another law.
constexpr double MaxLawGrowth = 1.3;

// The pattern's gamma and levels are fitted where the rings are coarser than
// the first of these frequencies (cycles per pixel on both grids) that
// holds enough pixels; one gamma table must fit clearly better than the rest.
constexpr double LevelsFrequencies[] = {0.05, 0.08, 0.12, 0.16, 0.22};
constexpr int LevelsMinPixels = 150;
constexpr double LevelsMaxResidual = 0.04;
constexpr double LevelsClearRatio = 1.6;
constexpr double LevelsSkipDark = 0.08;
// The levels fitted there span more than the first and less than the second
// share of the range: rings with next to none of the pattern's contrast, or
// far more, are not the pattern where its size and place put it.
constexpr double LevelsMinContrast = 0.2;
constexpr double LevelsMaxContrast = 1.5;
// Levels are taken as changed beyond this share of the range at either end,
// above what a scaler's softness at the lowest frequencies gives.
constexpr double LevelsTolerance = 0.02;
// Beyond this frequency a scaler's softness alone can dim the rings by a few
// per cent: only a larger change is taken for one of levels.
constexpr double LevelsSharpUpTo = 0.08;
constexpr double LevelsToleranceSoft = 0.05;

// A border line's samples all lie within this many 8-bit steps of its value;
// the line inside it must differ from it in level by BorderLevelApart, or
// show contrast of BorderContrast, both shares of the range.
constexpr int BorderTolerance = 1;
constexpr double BorderLevelApart = 0.03;
constexpr double BorderContrast = 0.1;
// A border beside a line of its level with less contrast than this share of
// the range may hide how far the pattern's blended edge reaches.
constexpr double BlendedEdgeContrast = 0.5;
// The mirror symmetry that finds the centre compares pixels out to this reach.
constexpr int SymmetryReach = 64;

// Timing the rings by matching chirps: a line whose linear values span less
// than MinProfileContrast holds no rings; rates that turn by at most
// SlowChirpPhase over the whole line are matched over all of it, faster ones
// over at most ChirpMatchReach samples from the centre.
constexpr double MinProfileContrast = 0.02;
constexpr double SlowChirpPhase = 16 * Pi;
constexpr double ChirpMatchReach = 1024;

// The shapes a pattern can take: sources of up to MaxSourceSide pixels a
// side, scaled by factors within MaxAnisotropy of each other, must show at
// least MinPhaseAcross of the rings' phase across the shorter side.
constexpr int MaxSourceSide = 65535;
constexpr double MaxAnisotropy = 4;
constexpr double MinPhaseAcross = Pi / 2;

}  // namespace ringtide
