// A Windows command line made from separate arguments, for starting programs without a shell.
#pragma once

#include <string>
#include <vector>

namespace ringtide {

// The arguments (UTF-8) joined into one command line that the C runtime's
// parser and CommandLineToArgvW split back into the very same arguments:
// each quoted when it holds blanks or quotes or is empty, backslashes
// doubled where they precede a quote.
std::wstring QuotedCommandLine(const std::vector<std::string>& arguments);

}  // namespace ringtide
