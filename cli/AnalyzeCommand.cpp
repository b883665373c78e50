// Options of the analysis command, reading the image, and the report on standard output or in a file.
#include "cli/AnalyzeCommand.h"

#include "analysis/AnalysisReport.h"
#include "analysis/ImageMeasure.h"
#include "cli/CommandSupport.h"
#include "imaging/ImageReader.h"

#include <cstdio>
#include <optional>
#include <string>

namespace ringtide {

namespace {

// Turns one "analyze" command line into a measurement and its output. The body runs inside
// RunReportingFailures, so a usage error, an unreadable image or a failed report leaves by
// exception and becomes an exit status there. Arguments pass through ParseCommandLine and
// HintsFrom into MeasureImageFile, whose result feeds the optional picture, the warnings and then
// the table or JSON. The command line is checked in full before the image is measured, and
// standard output is written last.
std::string AnalyzeHelp(const std::string& program) {
    return Printed(
        "Usage: %s analyze IMAGE [--source N|WxH] [--gamma G] [--json] [--report FILE]\n"
        "Measures what a scaler did to the ring pattern. IMAGE is the pattern after\n"
        "scaling: PNG, BMP, binary PGM or PPM%s. Prints the scale and the\n"
        "pixel-grid convention the scaler used, its frequency response horizontally,\n"
        "vertically and diagonally, MTF50, the aliasing that leaked back, and\n"
        "whether it averaged in linear light or in gamma-encoded values.\n"
        "\n"
        "  --source N|WxH  the pattern's size before scaling; when not given, taken\n"
        "                  from the pattern's description in the file, else\n"
        "                  estimated from the ring spacing\n"
        "  --gamma G       the pattern's gamma: 0.67, 1.0, 1.5, 2.2 or none; when\n"
        "                  not given, taken from the pattern's description in the\n"
        "                  file, else from a name ringtide-WxH-gamma-G.png, else\n"
        "                  detected from the image\n"
        "  --json          print one JSON object instead of the table\n"
        "  --report FILE   also draw the report as a picture, FILE.svg or FILE.png\n"
        "  -h, --help      show this help and exit\n"
        "  --version       show the version and exit\n"
        "\n"
        "Frequencies are in cycles per output pixel; A is the rings' amplitude\n"
        "relative to the pattern's, in linear light (1 = kept whole).\n"
        "Exit status: 0 when measured, 1 when the image cannot be read or is not\n"
        "the pattern, 2 when the command line is wrong.\n",
        program.c_str(), CanReadJpeg() ? ", or JPEG" : "");
}

}  // namespace

int RunAnalyzeCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng) {
    return RunReportingFailures(program, "analyze", [&] {
        // The command's own name in argv[0] is skipped. Only the three options in the first set
        // take a value.
        const TCommandLine line =
            ParseCommandLine({argv + 1, argv + argc}, {"--source", "--gamma", "--report"}, {"--json", "--help", "--version"});
        // Help and version are answered before the image is asked for, so "analyze --help" works
        // alone. An unknown option beside them still fails, as parsing comes first.
        if (line.Has("--help")) return PrintText(program + " analyze", AnalyzeHelp(program));
        if (line.Has("--version")) return PrintText(program + " analyze", VersionText(program));
        // A "--" is refused even with nothing after it, because HasRest records the marker itself.
        if (line.HasRest) throw EUsage("unexpected argument '--'");
        if (line.Words.empty()) throw EUsage("no image: give the scaled pattern's file");
        if (line.Words.size() > 1)
            throw EUsage("unexpected argument '" + line.Words[1] + "': give one image; to set several side by side, use '" + program +
                         " compare'");
        const TPatternHints hints = HintsFrom(line);
        const std::optional<std::string> report = line.Value("--report");
        // Called only for its exception: a name that is neither .svg nor .png is refused before
        // any time is spent measuring.
        if (report) ParseReportName(*report);
        const TMeasuredImage image = MeasureImageFile(line.Words.front(), hints);
        // The picture comes before the printed figures, so when it cannot be written, standard
        // output stays empty.
        if (report) WriteReportPage(ReportSvg(image.Analysis, image.Source), *report, svgToPng);
        // Said once the figures stand, so that a failure stays one line.
        WarnAbout(image, program + " analyze");
        WriteStandardOutput(line.Has("--json") ? ReportJson(image.Analysis, image.Source) : ReportText(image.Analysis, image.Source));
        return 0;
    });
}

}  // namespace ringtide
