// The scaler's working space, told by the local mean where it blended the rings.
#pragma once

#include "analysis/TileAnalyser.h"

#include <vector>

namespace ringtide {

// The working space's exponent: where the scaler blends, the local mean of
// (linear value)^(1/gamma) keeps the source's mean only for the space it
// averaged in.
void JudgeGamma(TChannelAnalysis& result, TPlaneAnalyser& analyser, const TModel& model,
                const std::vector<TTileState>& tiles, float g, const TCycle& cycle);

}  // namespace ringtide
