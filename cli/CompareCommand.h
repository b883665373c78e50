// Comparing scaled patterns in one command: a table, one JSON object or one page for several images.
#pragma once

#include "cli/AnalyzeCommand.h"

#include <string>

namespace ringtide {

// Runs "compare" (argv[0] is the command's name) and returns the exit
// status: 0 when compared (and, with --baseline, nothing changed beyond its
// tolerance), 3 when the baseline's figures changed, 1 when an image cannot
// be read or measured, 2 for a usage error.
int RunCompareCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng);

}  // namespace ringtide
