// The command line on Windows, shared by the windowed Ringtide.exe and its console companion Ringtide.com.
#pragma once

#include <string>
#include <vector>

namespace ringtide {

// The program's arguments as UTF-8, the program's own name first.
std::vector<std::string> ProgramArguments();

// Whether the arguments ask for a command rather than the window: any
// argument but "--open IMAGE...".
bool AsksForCommand(const std::vector<std::string>& args);

// Runs render, analyze, judge or compare on the arguments; returns the exit
// status once standard output and error are flushed.
int RunCommands(std::vector<std::string> args);

}  // namespace ringtide
