// The pattern's gamma and levels told from the image itself, where the scaler kept the rings whole.
#pragma once

#include "analysis/RingModel.h"

#include <array>
#include <optional>

namespace ringtide {

// The four gamma items' exponents, in item order (0.67, 1.0, 1.5, 2.2).
inline constexpr std::array<const char*, 4> GammaItemTexts = {"0.67", "1.0", "1.5", "2.2"};

// Near the centre, where the rings are coarse on both the source's and the
// output's grid, any scaler passes the pattern's values through: code value
// = black + (white - black) x table(index(p)). Each gamma table has its own
// shape against the phase, which no change of levels can give another.
struct TLevelsFit {
    int Pixels = 0;                    // pixels the fit used
    double Frequency = 0;              // the highest frequency among them, cycles per pixel
    std::array<double, 4> Residual{};  // RMS misfit per gamma item, in units of the full range
    std::array<double, 4> Black{}, White{};  // levels per item, 0..1 of the image's maximum
    std::array<bool, 4> Snapped{};     // read at the nearest source pixel's centre
    std::optional<int> Best;           // the item the image fits, when it fits one clearly
};

TLevelsFit FitLevels(const TSamplePlane& plane, const TModel& model);

}  // namespace ringtide
