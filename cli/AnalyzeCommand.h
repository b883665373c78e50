// The headless analysis: measures what a scaler did to the ring pattern, from the command line.
#pragma once

#include <functional>
#include <string>

namespace ringtide {

// Renders an SVG page to a PNG file; empty when no renderer is at hand.
// Returns an empty string on success, else the reason.
using TSvgToPng = std::function<std::string(const std::string& svg, const std::string& pngFile)>;

// Runs "analyze" (argv[0] is the command's name) and returns the exit
// status: 0 when measured, 1 when the image cannot be read or measured or
// the report not written, 2 for a usage error. Every error is one line on
// standard error.
int RunAnalyzeCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng);

}  // namespace ringtide
