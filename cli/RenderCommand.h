// The headless renderer: the ring pattern as a BMP, PNG or PGM file, from the command line.
#pragma once

#include "pattern/PatternDescription.h"

#include <string>

namespace ringtide {

// Writes the pattern as a PNG file carrying its description, as the render
// command does; raises as TSaveFileStream does.
void WritePatternPng(const std::string& fileName, int width, int height, int gammaIndex);

// Runs the command line (argv[0] is the program's name) and returns the exit
// status: 0 when the file was written, 1 when it could not be, 2 for a usage
// error. Needs no display and touches no settings.
int RunCommandLine(int argc, char** argv);

}  // namespace ringtide
