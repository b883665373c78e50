// The compare command: several scaled patterns measured, one table, JSON object or page, and changes against a baseline.
#include "cli/CompareCommand.h"

#include "analysis/ComparisonReport.h"
#include "analysis/ReadableText.h"
#include "cli/CommandSupport.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

namespace {

// Checks the options, loads the baseline if one is named, measures the images in turn and prints
// them ranked. RunCompareCommand splits the arguments and answers --help and --version; the rest
// is Compare, which keeps the measured images in one vector that the page, the warnings, the
// output and the baseline check read in that order. Option checks come before the measuring, so a
// mistyped option fails at once. Failures leave as exceptions, which RunReportingFailures turns
// into exit status 1 or 2; Compare itself returns 0 or 3.
constexpr double DefaultTolerance = 0.01;
// A baseline is one of our own JSON objects: a few hundred kilobytes.
constexpr std::int64_t MaxBaselineBytes = 64 << 20;

std::string CompareHelp(const std::string& program) {
    // The text goes through printf: its three %s take the program's name, and a literal percent
    // sign would have to be doubled. The default tolerance and the exit statuses are spelled out
    // here by hand, so they must change together with DefaultTolerance and Compare.
    return Printed(
        "Usage: %s compare IMAGE... [--source N|WxH] [--gamma G] [--json]\n"
        "         [--report FILE] [--rank-by error|alias|mtf50]\n"
        "         [--baseline FILE.json [--tolerance T]]\n"
        "Measures several scaled patterns, each as '%s analyze' does (each may\n"
        "carry its own pattern description), and sets their figures side by side:\n"
        "a ranked table, with every figure's difference to the first image's; the\n"
        "page overlays their response curves and mean levels.\n"
        "\n"
        "The ranking's figure, error, is the RMS distance of the response from the\n"
        "ideal filter, which keeps every ring whole up to the limit (A 1) and lets\n"
        "none through beyond it (A 0): the root of the mean of the squared loss\n"
        "(1 - A along both axes up to the limit) and the squared alias. It counts\n"
        "both the detail a scaler lost and the false rings it let through; 0 is\n"
        "ideal, and the smallest ranks first.\n"
        "\n"
        "  --source N|WxH   the patterns' size before scaling, for every image\n"
        "  --gamma G        the patterns' gamma, for every image: 0.67, 1.0, 1.5,\n"
        "                   2.2 or none\n"
        "  --json           print one JSON object: an entry per image with the keys\n"
        "                   of '%s analyze --json'\n"
        "  --report FILE    also draw the comparison as a picture, FILE.svg or\n"
        "                   FILE.png\n"
        "  --rank-by KEY    rank by error (the default), alias (fewest false rings\n"
        "                   first) or mtf50 (the sharpest first)\n"
        "  --baseline FILE  an earlier run's --json: name every figure that changed\n"
        "                   by more than the tolerance, on standard error ('-' reads\n"
        "                   it from standard input)\n"
        "  --tolerance T    how far a figure may move (default 0.01)\n"
        "  -h, --help       show this help and exit\n"
        "  --version        show the version and exit\n"
        "\n"
        "Exit status: 0 when measured (and nothing changed against the baseline),\n"
        "3 when figures changed against the baseline, 1 when an image cannot be\n"
        "read or is not the pattern, 2 when the command line is wrong.\n",
        program.c_str(), program.c_str(), program.c_str());
}

// Read as a stream to its end, so that a pipe, a FIFO or standard input
// ("-") serve as well as a file, and refused as soon as it outgrows the cap.
std::string ReadBaseline(const std::string& fileName) {
    // Stays null for "-", which is what sends the loop to standard input.
    std::unique_ptr<TFileStream> file;
    if (fileName != "-") file = std::make_unique<TFileStream>(fileName);
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::int64_t got = 0;
        if (file) {
            got = file->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        } else {
            got = static_cast<std::int64_t>(std::fread(buffer.data(), 1, buffer.size(), stdin));
            // The stream's error flag stays set, so a read that delivered some bytes before
            // failing is still noticed when a later one returns 0.
            if (got == 0 && std::ferror(stdin)) throw EReadError("cannot read the baseline from standard input");
        }
        if (got <= 0) break;
        // Tested before appending, so text never grows past the cap: 1024 full buffers of 65536
        // bytes make exactly 64 MiB and pass, one byte more raises.
        if (static_cast<std::int64_t>(text.size()) + got > MaxBaselineBytes) throw Exception(fileName + " is too large to be a baseline");
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

int Compare(const TCommandLine& line, const std::string& program, const TSvgToPng& svgToPng) {
    // Words after "--" land in Rest, not in Words; without this refusal they would be left
    // unmeasured without a word.
    if (line.HasRest) throw EUsage("unexpected argument '--'");
    if (line.Words.empty()) throw EUsage("no images: give the scaled patterns' files");
    const TPatternHints hints = HintsFrom(line);
    const std::optional<std::string> report = line.Value("--report");
    // Called for its check alone: a name with the wrong extension fails here, not after the
    // measuring.
    if (report) ParseReportName(*report);
    const std::string rankBy = line.Value("--rank-by").value_or("error");
    // Case does not matter for the lookup ("MTF50" finds mtf50), while the message below quotes
    // the value as typed.
    const std::optional<TRankBy> by = RankByNamed(Lower(rankBy));
    if (!by) throw EUsage("invalid value '" + rankBy + "' for --rank-by: give " + RankByNames);
    const std::optional<std::string> baselineFile = line.Value("--baseline");
    // The default takes the same path as a typed value, as the text "0.010000"; std::to_string
    // keeps six decimals, so a finer default would be rounded.
    const double tolerance = ParseNumber("--tolerance", line.Value("--tolerance").value_or(std::to_string(DefaultTolerance)));
    if (tolerance < 0) throw EUsage("invalid value for --tolerance: give 0 or more");
    // Asks Has, because tolerance already holds a number whether or not the option was given.
    if (line.Has("--tolerance") && !baselineFile) throw EUsage("--tolerance needs --baseline");
    // Read first, so that a missing baseline costs no measuring.
    const std::string baseline = baselineFile ? ReadBaseline(*baselineFile) : std::string();

    std::vector<TMeasuredImage> images;
    // Keeps the order of the command line, which matters because differences are taken to the
    // first image. One image that raises ends the command before anything is printed.
    for (const std::string& file : line.Words) images.push_back(MeasureImageFile(file, hints));
    // Drawn before the table is printed, so a page that cannot be written leaves standard output
    // empty.
    if (report) WriteReportPage(ComparisonSvg(images, *by), *report, svgToPng);
    for (const TMeasuredImage& image : images) WarnAbout(image, program + " compare");
    WriteStandardOutput(line.Has("--json") ? ComparisonJson(images, *by) : ComparisonText(images, *by));
    if (!baselineFile) return 0;
    // Changes go to standard error, so standard output holds only the table or the JSON object and
    // can be saved as the next baseline.
    const std::vector<std::string> changes = BaselineChanges(images, baseline, tolerance);
    for (const std::string& change : changes) std::fprintf(stderr, "%s compare: changed: %s\n", program.c_str(), change.c_str());
    if (changes.empty())
        std::fprintf(stderr, "%s compare: no figure moved by more than %g against %s\n", program.c_str(), tolerance,
                     ReadableText(*baselineFile).c_str());
    return changes.empty() ? 0 : 3;
}

}  // namespace

// Needs argc of at least 1, since the words start at argv + 1. The whole line is split before
// --help is looked at, so an unknown option beside it still ends in status 2; --help wins over
// --version, and neither needs an image.
int RunCompareCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng) {
    return RunReportingFailures(program, "compare", [&] {
        const TCommandLine line = ParseCommandLine({argv + 1, argv + argc}, {"--source", "--gamma", "--report", "--rank-by", "--baseline", "--tolerance"},
                                                   {"--json", "--help", "--version"});
        if (line.Has("--help")) return PrintText(program + " compare", CompareHelp(program));
        if (line.Has("--version")) return PrintText(program + " compare", VersionText(program));
        return Compare(line, program, svgToPng);
    });
}

}  // namespace ringtide
