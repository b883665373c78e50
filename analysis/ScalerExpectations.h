// What a scaler is expected to do, and which of those expectations its measured figures miss.
#pragma once

#include "analysis/RingAnalysis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// One expectation, checked on the horizontal and vertical figures.
struct TExpectation {
    enum class TKind {
        Space,        // the working space is Space
        MinMtf50,     // MTF50 at Bound cycles per pixel or above
        MaxMtf50,     // MTF50 at Bound or below
        MaxAlias,     // alias Bound or less
        MinResponse,  // A at Frequency at least Bound
        MaxResponse,  // A at Frequency at most Bound
    };
    TKind Kind = TKind::Space;
    std::string Space;     // "linear" or "gamma"
    double Bound = 0;
    double Frequency = 0;  // cycles per output pixel
};

// Why an expectation cannot be checked, in words that end "give ...": a
// space other than linear or gamma, a negative bound, a frequency outside
// (0, 1]. InFrequency tells that the frequency is at fault.
struct TExpectationProblem {
    std::string Words;
    bool InFrequency = false;
};
std::optional<TExpectationProblem> ExpectationProblem(const TExpectation& expectation);

// The expectations the figures do not meet: for each, the index of the
// expectation and what was measured ("MTF50 horizontal 0.312", "the working
// space is gamma"); an expectation can fail on either axis, once for each.
struct TUnmetExpectation {
    std::size_t Index = 0;
    std::string Measured;
};
std::vector<TUnmetExpectation> UnmetExpectations(const TRingAnalysis& analysis, const std::vector<TExpectation>& expectations);

}  // namespace ringtide
