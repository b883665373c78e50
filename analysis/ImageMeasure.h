// One image file measured as the commands and the window measure it: read, told its pattern, analysed.
#pragma once

#include "analysis/AnalysisReport.h"
#include "analysis/PatternHints.h"
#include "analysis/RingAnalysis.h"

#include <atomic>
#include <string>

namespace ringtide {

// An image's figures with the file they came from.
struct TMeasuredImage {
    TRingAnalysis Analysis;
    TReportSource Source;
};

// Reads the file, resolves the pattern's size and gamma from what was given,
// the file's description and its name, and measures it. Raises what the
// reader raises (EFOpenError, EReadError, EInvalidGraphic), and
// ENotRingPattern with the file's name in front of the reason. Once cancel
// is set (from another thread) it raises EAnalysisCancelled at the
// analysis's next check, or while the reading waits for a pipe's data.
// With regularFileOnly a pipe or device is refused before it is read.
TMeasuredImage MeasureImageFile(const std::string& fileName, const TPatternHints& given = {},
                                const std::atomic<bool>* cancel = nullptr, bool regularFileOnly = false);

}  // namespace ringtide
