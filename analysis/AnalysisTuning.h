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

}  // namespace ringtide
