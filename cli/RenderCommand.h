// The headless renderer: the ring pattern as a BMP, PNG or PGM file, from the command line.
#pragma once

#include <optional>
#include <string>

namespace ringtide {

// The gamma item named by an option's value: "0.67", "1.0", "1.5", "2.2" or
// the same number spelt otherwise ("1", "2.20", ".67") for items 0 to 3,
// "none" for no item (-1); nothing for anything else.
std::optional<int> GammaItemNamed(const std::string& text);

// An item's text, the way the pattern's description and Save As's name
// write it: "0.67", "1.0", "1.5", "2.2", or "none" for any other index.
std::string GammaItemText(int itemIndex);

// Writes the pattern as a PNG file carrying its description, as the render
// command does; raises as TSaveFileStream does.
void WritePatternPng(const std::string& fileName, int width, int height, int gammaIndex);

// Runs the command line (argv[0] is the program's name) and returns the exit
// status: 0 when the file was written, 1 when it could not be, 2 for a usage
// error. Needs no display and touches no settings.
int RunCommandLine(int argc, char** argv);

}  // namespace ringtide
