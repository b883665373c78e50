// Option parsing, report outputs, warnings and failure lines for the measuring commands.
#include "cli/CommandSupport.h"

#include "analysis/ReadableText.h"
#include "cli/RenderCommand.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace ringtide {

// Gives the measuring commands one way to read arguments, write results and fail. ParseCommandLine
// sorts raw arguments into options, words and a rest; the small parsers then turn option text into
// checked values and throw EUsage for what they reject. The writers throw on failure too, except
// PrintText, which returns a status. RunReportingFailures wraps a command's body and is where
// these exceptions end, as a message on standard error and an exit status, so the helpers that
// throw belong inside it.
bool TCommandLine::Has(const std::string& name) const {
    return std::any_of(Options.begin(), Options.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> TCommandLine::Value(const std::string& name) const {
    std::optional<std::string> value;
    // The loop runs to the end on purpose: when an option is repeated, the last value wins.
    for (const auto& [n, v] : Options)
        if (n == name) value = v;
    return value;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                              const std::set<std::string>& flags) {
    TCommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        // Everything after "--" goes to Rest untouched, even what looks like an option.
        if (name == "--") {
            line.HasRest = true;
            line.Rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // A lone "-" and an empty argument count as words, not options.
        if (name.size() < 2 || name[0] != '-') {
            line.Words.push_back(name);
            continue;
        }
        std::optional<std::string> value;
        if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
            // The value is cut out before name is shortened, since both come from the same string.
            // Only the first '=' splits: "--report=a=b.svg" gives "a=b.svg", and "--report=" gives
            // an empty value, not a missing one.
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        if (name == "-h" && flags.count("--help") != 0) name = "--help";
        if (flags.count(name) != 0) {
            if (value) throw EUsage("option '" + name + "' takes no value");
            line.Options.emplace_back(name, "");
            continue;
        }
        if (valueOptions.count(name) == 0)
            throw EUnknownOption(name, line.Words.empty() ? std::nullopt : std::optional<std::string>(line.Words.front()));
        if (!value) {
            if (i + 1 >= args.size()) throw EUsage("option '" + name + "' needs a value");
            // The next argument is taken whatever it looks like, so "--report --json" makes
            // "--json" the report's name. Advancing i keeps it from being read again.
            value = args[++i];
        }
        line.Options.emplace_back(name, *value);
    }
    return line;
}

std::string Lower(std::string s) {
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::pair<int, int> ParseSize(const std::string& option, const std::string& value, int least, int most) {
    const auto side = [&](const std::string& text) -> std::optional<int> {
        int n = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The number must fill the whole text, so "700px", "+700" and, as a second side, "2x3" are
        // refused; a number too large for int comes back as an error.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < least || n > most) return std::nullopt;
        return n;
    };
    const auto x = value.find('x');
    const auto w = side(value.substr(0, x));
    // Without an 'x', substr(0, npos) took the whole value and the size is square: "700" gives 700
    // by 700, "3840x2160" gives two sides.
    const auto h = x == std::string::npos ? w : side(value.substr(x + 1));
    if (!w || !h)
        throw EUsage("invalid " + option.substr(2) + " '" + value + "': give N or WxH, each side " + std::to_string(least) + " to " +
                     std::to_string(most));
    return {*w, *h};
}

std::string ParseGamma(const std::string& value) {
    const std::optional<int> item = GammaItemNamed(value);
    if (!item) throw EUsage("invalid gamma '" + value + "': give 0.67, 1.0, 1.5, 2.2 or none");
    // Returns the item's own text rather than what was typed, so later code sees one spelling for
    // each gamma.
    return GammaItemText(*item);
}

std::string ParseReportName(const std::string& value) {
    const std::string ext = Lower(ExtractFileExt(value));
    if (ext != "svg" && ext != "png") throw EUsage("cannot tell the report's format from '" + value + "': name it .svg or .png");
    return value;
}

double ParseNumber(const std::string& option, const std::string& value) {
    double n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars also accepts "inf" and "nan", hence the test for a finite number.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(n))
        throw EUsage("invalid value '" + value + "' for " + option + ": give a number");
    return n;
}

TPatternHints HintsFrom(const TCommandLine& line) {
    TPatternHints hints;
    if (auto gamma = line.Value("--gamma")) hints.Gamma = ParseGamma(*gamma);
    if (auto source = line.Value("--source")) {
        const auto [w, h] = ParseSize("--source", *source, 5, 65535);
        hints.SourceWidth = w;
        hints.SourceHeight = h;
    }
    return hints;
}

void WriteTextFile(const std::string& fileName, const std::string& text) {
    TSaveFileStream out(fileName, {.SyncToDisk = false});
    out.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    out.Commit();
}

void WriteReportPage(const std::string& svg, const std::string& fileName, const TSvgToPng& svgToPng) {
    // SVG needs no renderer. Any other extension is treated as PNG, so names should have passed
    // ParseReportName first.
    if (Lower(ExtractFileExt(fileName)) == "svg") return WriteTextFile(fileName, svg);
    if (!svgToPng) throw Exception("cannot draw " + fileName + ": no PNG renderer is installed; ask for .svg");
    const std::string problem = svgToPng(svg, fileName);
    if (!problem.empty()) throw Exception("cannot write " + fileName + ": " + problem);
}

void WriteStandardOutput(const std::string& text) {
    // Cleared so that an old error number is not blamed for this failure. The flush below matters
    // as well: a full disk may show only when the buffer is written out.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Exception(std::string("write error") + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

int PrintText(const std::string& prefix, const std::string& text) {
    // Writes straight to descriptor 1, not through stdout's buffer, and gets the error number
    // back, zero meaning success.
    const int error = WriteAll(1, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (error == 0) return 0;
    std::fprintf(stderr, "%s: write error: %s\n", prefix.c_str(), std::strerror(error));
    return 1;
}

std::string Printed(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring pass uses up args, so the formatting pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The length leaves out the terminating null, so two characters need a buffer of three, and
    // pop_back later drops the null. A negative length, vsnprintf's failure, counts as zero and
    // ends as an empty string.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

std::string VersionText(const std::string& program) { return program + " " RINGTIDE_VERSION "\n"; }

// Warnings go to standard error, which keeps JSON on standard output parseable. The two are
// independent, and one image can draw both.
void WarnAbout(const TMeasuredImage& image, const std::string& prefix) {
    const TRingAnalysis& a = image.Analysis;
    const std::string file = ReadableText(image.Source.FileName);
    if (a.GammaFits)
        std::fprintf(stderr, "%s: warning: %s fits the pattern of gamma %s, not the %s %s\n", prefix.c_str(), file.c_str(),
                     a.GammaFits->c_str(), a.GammaText.c_str(),
                     a.GammaFrom == "option" ? "given" : a.GammaFrom == "name" ? "its name says" : "its description says");
    if (image.Source.Lossy)
        std::fprintf(stderr, "%s: warning: %s is %s, whose lossy compression distorts the figures\n", prefix.c_str(), file.c_str(),
                     image.Source.Format.c_str());
}

// Returns the body's own status when nothing is thrown, 2 for a usage error and 1 for other
// failures derived from std::exception. The first matching handler wins, so the general one must
// stay last, or it would take bad_alloc and its plain wording.
int RunReportingFailures(const std::string& program, const std::string& command, const std::function<int()>& body) {
    const std::string prefix = program + " " + command;
    try {
        // An interrupted report leaves no temporary file behind.
        RemoveTemporaryFilesOnSignals();
        return body();
    } catch (const EUsage& e) {
        std::fprintf(stderr, "%s: %s (try '%s --help')\n", prefix.c_str(), ReadableText(e.Message()).c_str(), prefix.c_str());
        if (!e.Usage.empty()) std::fprintf(stderr, "%s\n", e.Usage.c_str());
        return 2;
    } catch (const EFCreateError& e) {
        const std::string reason = e.Reason().empty() ? "" : ": " + e.Reason();
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), ReadableText(e.Message() + reason).c_str());
        return 1;
    } catch (const ENotRingPattern& e) {
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), ReadableText(RefusalText(e, TAdviceFor::CommandLine)).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory\n", prefix.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), ReadableText(e.what()).c_str());
        return 1;
    }
}

}  // namespace ringtide
