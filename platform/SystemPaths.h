// What each system's part of the platform layer tells the shared part about paths and the running program.
#pragma once

#include <string>

namespace ringtide {

// What ends a folder in a path: "/", and on Windows also the backslash and a drive's colon.
extern const char* const PathDelimiters;

// The running executable's path (UTF-8 on Windows, the system's bytes
// elsewhere); empty when the system cannot tell it.
std::string ApplicationFile();

}  // namespace ringtide
