// Judging a scaler in one command: the pattern rendered, the scaler run on it, its output measured against expectations.
#pragma once

#include "cli/AnalyzeCommand.h"

#include <string>

namespace ringtide {

// Runs "judge" (argv[0] is the command's name) and returns the exit status:
// 0 when every expectation is met, 3 when one or more are not, 1 when the
// scaler fails or writes nothing readable, 2 for a usage error.
int RunJudgeCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng);

}  // namespace ringtide
