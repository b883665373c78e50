// Command-line options, the render itself, and the usual conventions for errors and exit statuses.
#include "cli/RenderCommand.h"

#include "analysis/ReadableText.h"
#include "cli/CommandSupport.h"
#include "imaging/BMPExtImage.h"
#include "imaging/GreyImageFiles.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

namespace {

// Turns command-line arguments into a grey ring pattern image, written to a file or to standard
// output. RunCommandLine passes the arguments to Parse, and Render then draws into an 8-bit bitmap
// that WriteImage encodes in the chosen format. WritePatternPng shares the drawing and encoding
// but takes its values directly, without Parse's checks. Failures travel as exceptions, and
// RunCommandLine alone turns them into a message and an exit status.
enum class TFormat { Bmp, Png, Pgm };

struct TRenderOptions {
    int Width = 256, Height = 256;  // the window's first size
    // An index into the gamma choices, not an exponent; GammaExponent and GammaItemText translate
    // it.
    int GammaIndex = 2;             // the window's first gamma, 1.5
    std::string Output;
    // Stays empty until --format or the output's extension settles it. Unless Help or Version is
    // set, Parse returns only with a value here, and Render dereferences it without looking.
    std::optional<TFormat> Format;
    bool Help = false, Version = false;
};

// The number must fill the whole text: "12px" stops from_chars early and is refused, as are "+64"
// and " 64", since from_chars skips neither sign nor space. A number too large for int comes back
// as an error, not a wrapped value.
std::optional<int> Side(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < MinPatternSide || value > MaxPatternSide)
        return std::nullopt;
    return value;
}

void ReadSizeInto(const std::string& text, TRenderOptions& options) {
    const auto x = text.find('x');
    const auto w = Side(text.substr(0, x));
    // Without an x, find gives npos, so the first substr was the whole text and "300" means 300 x
    // 300. "300x" leaves an empty height and "3x4x5" leaves "4x5"; Side refuses both.
    const auto h = x == std::string::npos ? w : Side(text.substr(x + 1));
    // Both sides are checked before either is stored. The message spells out Side's limits as
    // plain numbers, so it has to follow MinPatternSide and MaxPatternSide if they change.
    if (!w || !h)
        throw EUsage("invalid size '" + text + "': give N or WxH, each side a whole number from 5 to 8192");
    options.Width = *w;
    options.Height = *h;
}

std::optional<TFormat> FormatNamed(std::string name) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "bmp") return TFormat::Bmp;
    if (name == "png") return TFormat::Png;
    if (name == "pgm") return TFormat::Pgm;
    return std::nullopt;
}

TRenderOptions Parse(const std::vector<std::string>& args) {
    TRenderOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Parsing goes on after --help and --version, so a wrong argument behind them is still a
        // usage error.
        if (name == "--help" || name == "-h") {
            options.Help = true;
            continue;
        }
        if (name == "--version") {
            options.Version = true;
            continue;
        }
        // Splits at the first '=' only, so "--output=a=b.png" keeps "a=b.png" as its value.
        // "--output=" yields a value that is present but empty: the next argument is not taken for
        // it.
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        // The name is checked before a value is fetched, so an unknown option at the end is
        // reported as unknown, not as lacking a value.
        if (name != "--size" && name != "--gamma" && name != "--output" && name != "--format") {
            if (name.size() > 1 && name[0] == '-') throw EUsage("unknown option '" + name + "'");
            throw EUsage("unexpected argument '" + name + "'");
        }
        if (!value) {
            if (i + 1 >= args.size()) throw EUsage("option '" + name + "' needs a value");
            // The next argument is taken whatever it looks like, which lets "--output -" work; it
            // also makes "--output --gamma" name a file "--gamma". Advancing i keeps the value
            // from being parsed as an option.
            value = args[++i];
        }
        if (name == "--size") {
            ReadSizeInto(*value, options);
        } else if (name == "--gamma") {
            const std::optional<int> item = GammaItemNamed(*value);
            if (!item) throw EUsage("invalid gamma '" + *value + "': give 0.67, 1.0, 1.5, 2.2 or none");
            options.GammaIndex = *item;
        } else if (name == "--output") {
            if (value->empty()) throw EUsage("option '--output' needs a file name, or - for standard output");
            options.Output = *value;
        } else {
            options.Format = FormatNamed(*value);
            if (!options.Format) throw EUsage("invalid format '" + *value + "': give bmp, png or pgm");
        }
    }
    // Help and version need no output, so they leave before the checks below, possibly with Format
    // empty. The caller must test both flags before rendering.
    if (options.Help || options.Version) return options;
    if (options.Output.empty()) throw EUsage("no output: give --output FILE, or --output - for standard output");
    // An explicit --format wins over the extension: "--output a.png --format bmp" writes a BMP.
    if (!options.Format) {
        if (options.Output == "-") throw EUsage("writing to standard output needs --format bmp, png or pgm");
        options.Format = FormatNamed(ExtractFileExt(options.Output));
        if (!options.Format)
            throw EUsage("cannot tell the format from '" + options.Output + "': name it .bmp, .png or .pgm, or give --format");
    }
    return options;
}

// The defaults 256 and 1.5 are repeated here as text and must be kept in step with TRenderOptions.
std::string RenderHelp(const std::string& program) {
    return "Usage: " + program + " [--size N|WxH] [--gamma G] [--format F] --output FILE\n"
           "Writes the ring pattern, a circular zone plate whose rings reach the pixel\n"
           "grid's limit at the middle of each edge, as an 8-bit grey image. Started\n"
           "without arguments, " + program + " shows the pattern in its window.\n"
           "\n"
           "  --size N|WxH    the image's size in pixels, each side 5 to 8192;\n"
           "                  N is N x N (default 256)\n"
           "  --gamma G       the display gamma the pattern is made for: 0.67, 1.0,\n"
           "                  1.5, 2.2 (or the same number written otherwise, as 1\n"
           "                  or 2.20), or none for the pattern as it is (default 1.5)\n"
           "  --output FILE   the file to write, replaced whole or not at all;\n"
           "                  - writes to standard output (required)\n"
           "  --format F      bmp, png or pgm; taken from FILE's extension when not\n"
           "                  given (required with --output -)\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Exit status: 0 when the file was written, 1 when it could not be, 2 when\n"
           "the command line is wrong.\n"
           "\n"
           "To measure what a scaler did to the pattern:  " + program + " analyze --help\n"
           "To run a scaler on the pattern and judge it:  " + program + " judge --help\n"
           "To compare several scaled patterns:           " + program + " compare --help\n"
           "To open images' reports in the window:        " + program + " --open IMAGE...\n";
}

// PNG and PGM carry the pattern's description; the BMP stays the file the
// window's Save writes.
void WriteImage(TStream& out, TFormat format, TExtBitmap& bitmap, const std::string& description) {
    // Hands the encoders read-only rows by number straight from the bitmap, which must outlive the
    // call because it is captured by reference.
    const auto rows = [&](int r) -> const std::uint8_t* { return bitmap.ScanLine(r); };
    switch (format) {
        case TFormat::Bmp: bitmap.SaveToStream(out); break;
        case TFormat::Png: WritePng(out, bitmap.Width(), bitmap.Height(), rows, description); break;
        case TFormat::Pgm: WritePgm(out, bitmap.Width(), bitmap.Height(), rows, description); break;
    }
}

// The window's picture bitmap and its writer: a BMP is byte for byte what Save writes.
void DrawPattern(TExtBitmap& bitmap, int width, int height, int gammaIndex) {
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(bitmap);
    bitmap.SetSize(width, height);
    DrawRingPattern(RingGeometry(width, height), MakeGammaTable(GammaExponent(gammaIndex)), [&](int r) { return bitmap.ScanLine(r); },
                    nullptr);
}

void Render(const TRenderOptions& options) {
    TExtBitmap bitmap;
    DrawPattern(bitmap, options.Width, options.Height, options.GammaIndex);
    // Built from the same three options as the drawing, so the text stored in the image agrees
    // with its pixels.
    const std::string description = DescribePattern({options.Width, options.Height, GammaItemText(options.GammaIndex)});
    if (options.Output == "-") {
        // Descriptor 1 is standard output. There is no commit on this path: bytes already sent
        // stay sent if a later write fails.
        THandleStream out(1, "standard output");
        WriteImage(out, *options.Format, bitmap, description);
    } else {
        // Replaced whole or not at all, every step checked; the disk's own
        // timing is left to the file system, as other image tools do.
        TSaveFileStream out(options.Output, {.SyncToDisk = false});
        WriteImage(out, *options.Format, bitmap, description);
        // Reached only when the whole image was written; if WriteImage throws, the file is not
        // replaced.
        out.Commit();
    }
}

}  // namespace

void WritePatternPng(const std::string& fileName, int width, int height, int gammaIndex) {
    TExtBitmap bitmap;
    DrawPattern(bitmap, width, height, gammaIndex);
    TSaveFileStream out(fileName, {.SyncToDisk = false});
    WriteImage(out, TFormat::Png, bitmap, DescribePattern({width, height, GammaItemText(gammaIndex)}));
    out.Commit();
}

int RunCommandLine(int argc, char** argv) {
    const std::string program = ExtractFileName(argc > 0 ? argv[0] : "Ringtide");
    try {
        const TRenderOptions options = Parse({argv + 1, argv + argc});
        // Help is tested first, so it wins when both flags are given. PrintText's result becomes
        // the exit status.
        if (options.Help) return PrintText(program, RenderHelp(program));
        if (options.Version) return PrintText(program, VersionText(program));
        // An interrupted write leaves no temporary file behind.
        RemoveTemporaryFilesOnSignals();
        Render(options);
        return 0;
    } catch (const EUsage& e) {
        // Arguments and names are shown as the other commands show them:
        // no byte of them acts on the terminal.
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), ReadableText(e.Message()).c_str(), program.c_str());
        return 2;
    } catch (const EFCreateError& e) {
        // The reason is joined on only when there is one, so the message never ends in a bare
        // colon.
        const std::string reason = e.Reason().empty() ? "" : ": " + e.Reason();
        std::fprintf(stderr, "%s: %s\n", program.c_str(), ReadableText(e.Message() + reason).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), ReadableText(e.what()).c_str());
        return 1;
    }
}

}  // namespace ringtide
