// What the measuring commands share: option parsing, the report's outputs, warnings, and failures as one line with an exit status.
#pragma once

#include "analysis/ImageMeasure.h"
#include "cli/AnalyzeCommand.h"
#include "platform/SysUtils.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ringtide {

// A wrong command line: exit status 2. Usage, when given, is the command's
// usage line, shown under the message.
class EUsage : public Exception {
public:
    explicit EUsage(std::string message, std::string usage = {}) : Exception(std::move(message)), Usage(std::move(usage)) {}
    std::string Usage;
};

// An option the command does not know; AfterWord: it came after a word
// that is no option (as a scaler's own options do when "--" is missing).
class EUnknownOption : public EUsage {
public:
    EUnknownOption(const std::string& name, std::optional<std::string> afterWord)
        : EUsage("unknown option '" + name + "'"), Name(name), AfterWord(std::move(afterWord)) {}
    std::string Name;
    std::optional<std::string> AfterWord;
};

// A command line split into options and other words. "--name=value" and
// "--name value" are the same; after "--" every word is a plain one, kept
// apart in Rest.
struct TCommandLine {
    std::vector<std::pair<std::string, std::string>> Options;  // in order; flags have an empty value
    std::vector<std::string> Words;
    std::vector<std::string> Rest;  // after "--"
    bool HasRest = false;

    bool Has(const std::string& name) const;
    // The last value given for the option.
    std::optional<std::string> Value(const std::string& name) const;
};

// Splits args; raises EUnknownOption for an unknown option, EUsage for a
// missing value. "-h" is "--help" where that is a flag.
TCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                              const std::set<std::string>& flags);

std::string Lower(std::string s);

// "N" or "WxH", each side from least to most; EUsage naming what is wrong.
std::pair<int, int> ParseSize(const std::string& option, const std::string& value, int least, int most);
// A gamma option's item text ("0.67", "1.0", "1.5", "2.2", "none"); EUsage otherwise.
std::string ParseGamma(const std::string& value);
// A --report file name, which must end in .svg or .png; EUsage otherwise.
std::string ParseReportName(const std::string& value);
// A plain decimal number; EUsage naming the option otherwise.
double ParseNumber(const std::string& option, const std::string& value);

// What --source and --gamma gave.
TPatternHints HintsFrom(const TCommandLine& line);

// Writes the page as SVG or PNG, by the name's extension.
void WriteReportPage(const std::string& svg, const std::string& fileName, const TSvgToPng& svgToPng);
// Writes a whole text to standard output; Exception ("write error: <the
// system's reason>") when it cannot.
void WriteStandardOutput(const std::string& text);
// Help and version go to standard output; a failure to write them is the
// command's failure, said as GNU tools say it: "<prefix>: write error:
// <reason>" on standard error. Returns the exit status, 0 or 1.
int PrintText(const std::string& prefix, const std::string& text);
// printf into a string, for the help texts.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What --version prints: the program's name and version, one line.
std::string VersionText(const std::string& program);
// A whole file written with text (replaced whole or not at all).
void WriteTextFile(const std::string& fileName, const std::string& text);

// The warnings an image's figures call for, one line each on standard
// error: a gamma the image contradicts, a lossy format.
void WarnAbout(const TMeasuredImage& image, const std::string& prefix);

// Runs a command's body and turns what it raises into one line on standard
// error, "<program> <command>: <message>", and an exit status: 2 for EUsage
// (with a hint to --help), 1 for anything else. The line shows names as
// ReadableText does. Meanwhile SIGINT, SIGTERM and SIGHUP remove an
// unfinished report's temporary file.
int RunReportingFailures(const std::string& program, const std::string& command, const std::function<int()>& body);

}  // namespace ringtide
