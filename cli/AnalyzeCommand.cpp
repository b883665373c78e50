// Options of the analysis command, reading the image, and the report on standard output or in a file.
#include "cli/AnalyzeCommand.h"

#include "analysis/AnalysisReport.h"
#include "analysis/PatternHints.h"
#include "analysis/RingAnalysis.h"
#include "cli/RenderCommand.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

namespace {

class EUsage : public Exception {
    using Exception::Exception;
};

struct TAnalyzeOptions {
    std::string Image;
    std::optional<int> SourceWidth, SourceHeight;
    std::optional<std::string> Gamma;
    bool Json = false;
    std::string Report;
    bool Help = false;
};

std::optional<int> Side(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 5 || value > 65535)
        return std::nullopt;
    return value;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

TAnalyzeOptions Parse(const std::vector<std::string>& args) {
    TAnalyzeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--help") {
            options.Help = true;
            continue;
        }
        if (name == "--json") {
            options.Json = true;
            continue;
        }
        std::optional<std::string> value;
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        if (name != "--source" && name != "--gamma" && name != "--report") {
            if (name.size() > 1 && name[0] == '-') throw EUsage("unknown option '" + name + "'");
            if (!options.Image.empty()) throw EUsage("unexpected argument '" + name + "': give one image");
            options.Image = name;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) throw EUsage("option '" + name + "' needs a value");
            value = args[++i];
        }
        if (name == "--source") {
            const auto x = value->find('x');
            const auto w = Side(value->substr(0, x));
            const auto h = x == std::string::npos ? w : Side(value->substr(x + 1));
            if (!w || !h) throw EUsage("invalid source size '" + *value + "': give N or WxH, each side 5 to 65535");
            options.SourceWidth = w;
            options.SourceHeight = h;
        } else if (name == "--gamma") {
            options.Gamma = *value;
        } else {
            const std::string ext = Lower(ExtractFileExt(*value));
            if (ext != "svg" && ext != "png") throw EUsage("cannot tell the report's format from '" + *value + "': name it .svg or .png");
            options.Report = *value;
        }
    }
    if (options.Help) return options;
    if (options.Image.empty()) throw EUsage("no image: give the scaled pattern's file");
    return options;
}

// The --gamma option as its item's text; the other spellings the render
// command takes ("1", "2.20") name the same items.
std::optional<std::string> GammaOption(const TAnalyzeOptions& options) {
    if (!options.Gamma) return std::nullopt;
    const std::optional<int> item = GammaItemNamed(*options.Gamma);
    if (!item) throw EUsage("invalid gamma '" + *options.Gamma + "': give 0.67, 1.0, 1.5, 2.2 or none");
    return GammaItemText(*item);
}

void PrintHelp(const std::string& program) {
    std::printf(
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
        "  --help          show this help and exit\n"
        "\n"
        "Frequencies are in cycles per output pixel; A is the rings' amplitude\n"
        "relative to the pattern's, in linear light (1 = kept whole).\n"
        "Exit status: 0 when measured, 1 when the image cannot be read or is not\n"
        "the pattern, 2 when the command line is wrong.\n",
        program.c_str(), CanReadJpeg() ? ", or JPEG" : "");
}

void WriteFileText(const std::string& fileName, const std::string& text) {
    TSaveFileStream out(fileName, {.SyncToDisk = false});
    out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    out.Commit();
}

}  // namespace

int RunAnalyzeCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng) {
    try {
        const TAnalyzeOptions options = Parse({argv + 1, argv + argc});
        if (options.Help) {
            PrintHelp(program);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const TPatternHints given{GammaOption(options), options.SourceWidth, options.SourceHeight};
        const TSampleImage image = ReadImageFile(options.Image);
        const TAnalysisOptions analysisOptions = ResolvePatternHints(given, image.Texts, options.Image);
        TRingAnalysis analysis;
        try {
            analysis = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(),
                                        analysisOptions);
        } catch (const ENotRingPattern& e) {
            throw ENotRingPattern(options.Image + ": " + e.Message());
        }
        TReportSource source;
        source.FileName = options.Image;
        source.Format = image.Format;
        source.Lossy = image.Lossy;
        if (!options.Report.empty()) {
            const std::string svg = ReportSvg(analysis, source);
            if (Lower(ExtractFileExt(options.Report)) == "svg") {
                WriteFileText(options.Report, svg);
            } else {
                if (!svgToPng) throw Exception("cannot draw " + options.Report + ": no PNG renderer is installed; ask for .svg");
                const std::string problem = svgToPng(svg, options.Report);
                if (!problem.empty()) throw Exception("cannot write " + options.Report + ": " + problem);
            }
        }
        // Said once the figures stand, so that a failure stays one line.
        if (analysis.GammaFits)
            std::fprintf(stderr, "%s analyze: warning: %s fits the pattern of gamma %s, not the %s %s\n", program.c_str(),
                         options.Image.c_str(), analysis.GammaFits->c_str(), analysis.GammaText.c_str(),
                         analysis.GammaFrom == "option" ? "given" : analysis.GammaFrom == "name" ? "its name says" : "its description says");
        if (image.Lossy)
            std::fprintf(stderr, "%s analyze: warning: %s is %s, whose lossy compression distorts the figures\n", program.c_str(),
                         options.Image.c_str(), image.Format.c_str());
        const std::string text = options.Json ? ReportJson(analysis, source) : ReportText(analysis, source);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            throw Exception("cannot write to standard output");
        return 0;
    } catch (const EUsage& e) {
        std::fprintf(stderr, "%s analyze: %s (try '%s analyze --help')\n", program.c_str(), e.Message().c_str(), program.c_str());
        return 2;
    } catch (const EFCreateError& e) {
        std::fprintf(stderr, "%s analyze: %s%s%s\n", program.c_str(), e.Message().c_str(), e.Reason().empty() ? "" : ": ",
                     e.Reason().c_str());
        return 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s analyze: %s\n", program.c_str(), e.Message().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s analyze: not enough memory\n", program.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s analyze: %s\n", program.c_str(), e.what());
        return 1;
    }
}

}  // namespace ringtide
