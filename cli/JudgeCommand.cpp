// The judge command: render the pattern, run the scaler on it without a shell, measure what it wrote, check expectations.
#include "cli/JudgeCommand.h"

#include "analysis/AnalysisReport.h"
#include "analysis/ReadableText.h"
#include "analysis/ReportWords.h"
#include "analysis/ScalerExpectations.h"
#include "cli/CommandSupport.h"
#include "cli/RenderCommand.h"
#include "imaging/ImageReader.h"
#include "platform/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ringtide {

namespace {

// Runs one scaler on a freshly rendered pattern and turns the measured result into a report and an
// exit status. RunJudgeCommand splits the command line and Judge does the work in a fixed order:
// check the options, make the temporary folder, render, fill in {in} and {out}, run, measure,
// report, compare with the expectations. What the user typed is checked before the folder exists,
// so a wrong command line leaves nothing behind. Expectations travel as two lists with a shared
// index, one to be checked and one as typed. EUsage ends in status 2, EScalerFailed in 1, unmet
// expectations in 3.
constexpr double DefaultTimeout = 600;  // seconds

// The scaler is not at fault for the measurement but for its run: exit status 1.
class EScalerFailed : public Exception {
    using Exception::Exception;
};

// Kept apart from the help because Judge and RunJudgeCommand also attach it to the errors about a
// missing "--". It ends without a newline; the text JudgeHelp adds starts with one.
std::string JudgeUsage(const std::string& program) {
    return Printed(
        "Usage: %s judge [--size N|WxH] [--gamma G] [--json] [--report FILE]\n"
        "         [--timeout SECONDS] [EXPECTATION...] -- SCALER ARG...",
        program.c_str());
}

std::string JudgeHelp(const std::string& program) {
    // The three %s take, in order, the program's name, the JPEG extension where CanReadJpeg allows
    // it (the same test OutputExtension makes) and the name again; "50%%" prints as 50%. The size
    // range and the defaults are written out here and must follow the values in Judge.
    return JudgeUsage(program) + Printed(
        "\n"
        "Renders the ring pattern, runs a scaler on it and measures what it wrote,\n"
        "as '%s analyze' would with the pattern's size and gamma known.\n"
        "SCALER is run directly, never through a shell: every ARG reaches it whole.\n"
        "In the arguments {in} stands for the pattern's PNG file and {out} for the\n"
        "PNG file the scaler must write; {out.EXT} asks for another format the\n"
        "analysis reads (bmp, pgm, ppm%s). Both lie in a private temporary folder\n"
        "that is removed afterwards, also when the command is interrupted. The\n"
        "scaler reads nothing; its output and errors go to standard error. What\n"
        "it leaves running when it ends is ended too (on Linux also what left its\n"
        "process group, as with setsid, unless the command is interrupted).\n"
        "\n"
        "  --size N|WxH        the pattern's size, each side 5 to 8192 (default 512)\n"
        "  --gamma G           the pattern's gamma: 0.67, 1.0, 1.5, 2.2 or none\n"
        "                      (default 2.2, as the sRGB images scalers expect)\n"
        "  --json              print one JSON object instead of the table\n"
        "  --report FILE       also draw the report as a picture, FILE.svg or FILE.png\n"
        "  --timeout SECONDS   stop the scaler when it runs longer (default 600;\n"
        "                      0 waits for ever)\n"
        "  -h, --help          show this help and exit\n"
        "  --version           show the version and exit\n"
        "\n"
        "Expectations, each checked on the horizontal and vertical figures:\n"
        "  --expect linear|gamma   the space the scaler averaged in\n"
        "  --min-mtf50 F           MTF50 at F cycles per pixel or above\n"
        "  --max-mtf50 F           MTF50 at F or below (soft enough not to alias)\n"
        "  --max-alias F           alias F or less\n"
        "  --min-response F:A      A at F cycles per pixel at least A\n"
        "  --max-response F:A      A at F cycles per pixel at most A\n"
        "\n"
        "Example: %s judge --min-mtf50 0.35 --max-alias 0.05 -- \\\n"
        "           convert {in} -filter Lanczos -resize 50%% {out}\n"
        "\n"
        "Exit status: 0 when every expectation is met, 3 when one or more are not\n"
        "(each named on standard error with the figure measured, and with --json\n"
        "listed under \"expectations\", met or not), 1 when the scaler fails or\n"
        "writes nothing that can be measured, 2 when the command line is wrong.\n",
        program.c_str(), CanReadJpeg() ? ", jpg" : "", program.c_str());
}

// The expectations among the options, in their order, with each one's
// option and value as given; EUsage for one that cannot be checked.
struct TGivenExpectation {
    // The words as typed, for the JSON list and the "not met" lines. Entry i belongs to
    // expectation i.
    std::string Option, Value;
};
// Walks the options in order and does not ask Value, which gives only the last one, so a repeated
// option counts each time: two --min-response give two expectations. given must come in empty, as
// both lists grow together and TUnmetExpectation::Index is used on given.
std::vector<TExpectation> ExpectationsOf(const TCommandLine& line, std::vector<TGivenExpectation>& given) {
    using TKind = TExpectation::TKind;
    std::vector<TExpectation> expectations;
    for (const auto& [name, value] : line.Options) {
        TExpectation e;
        if (name == "--expect") {
            // Taken as typed; the only check on it here is ExpectationProblem below.
            e.Kind = TKind::Space;
            e.Space = value;
        } else if (name == "--min-response" || name == "--max-response") {
            // Splits at the first colon: "0.25:0.8" gives frequency 0.25 and bound 0.8. A second
            // colon stays in the bound's text, where ParseNumber refuses it.
            const auto colon = value.find(':');
            if (colon == std::string::npos) throw EUsage("invalid value '" + value + "' for " + name + ": give F:A, as 0.25:0.8");
            const double f = ParseNumber(name, value.substr(0, colon));
            e.Kind = name == "--min-response" ? TKind::MinResponse : TKind::MaxResponse;
            e.Bound = ParseNumber(name, value.substr(colon + 1));
            e.Frequency = f;
        } else if (name == "--min-mtf50" || name == "--max-mtf50" || name == "--max-alias") {
            e.Kind = name == "--min-mtf50" ? TKind::MinMtf50 : name == "--max-mtf50" ? TKind::MaxMtf50 : TKind::MaxAlias;
            e.Bound = ParseNumber(name, value);
        } else {
            // Options such as --size take no index: in "--size 256 --max-alias 0.05" the alias
            // bound is expectation 0.
            continue;
        }
        // One check for all the kinds, after parsing and before either list grows. InFrequency
        // tells which half of an F:A value the message blames.
        if (const auto problem = ExpectationProblem(e))
            throw EUsage("invalid " + std::string(problem->InFrequency ? "frequency in" : "value") + " '" + value + "' for " + name + ": " +
                         problem->Words);
        expectations.push_back(e);
        given.push_back({name, value});
    }
    return expectations;
}

// The report's JSON object with the expectations added as its last key:
// each as given, whether it was met, and what fell short of it.
std::string WithExpectations(std::string json, const std::vector<TGivenExpectation>& given, const std::vector<TUnmetExpectation>& unmet) {
    std::string list = ",\n  \"expectations\": [";
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Gathers every shortfall recorded for this option, as there can be more than one; an
        // empty result is what makes "met" true.
        std::string notMet;
        for (const TUnmetExpectation& u : unmet)
            if (u.Index == i) notMet += (notMet.empty() ? "" : ", ") + report::JsonString(u.Measured);
        list += std::string(i ? ",\n    " : "\n    ") + "{\"option\": " + report::JsonString(given[i].Option) +
                ", \"value\": " + report::JsonString(given[i].Value) + ", \"met\": " + (notMet.empty() ? "true" : "false") +
                ", \"not_met\": [" + notMet + "]}";
    }
    list += given.empty() ? "]" : "\n  ]";
    // Finds the last closing brace that starts a line, which is the outer object's own. The list
    // goes in just before it and opens with a comma, so the object must already have a key and
    // must close on a line of its own; without such a brace insert raises std::out_of_range.
    const std::size_t end = json.rfind("\n}");
    return json.insert(end, list);
}

// Calls found(at, length, extension) for each {out} or {out.EXT} in a word,
// the extension in lower case ("png" for {out}).
template <class TFound>
void ForEachOutput(const std::string& word, TFound found) {
    // Goes on one character after each hit, so a false start does not hide a real placeholder: in
    // "{out{out}" the hit at 0 is passed over and the one at 4, of length 5, is reported.
    for (std::size_t at = word.find("{out"); at != std::string::npos; at = word.find("{out", at + 1)) {
        const auto close = word.find('}', at);
        if (close == std::string::npos) return;
        const std::string inside = word.substr(at + 1, close - at - 1);
        // Other words in braces, such as "{output}" or "{out.}", are not reported and reach the
        // scaler as they are. "{out.BMP}" is reported with length 9 and extension "bmp".
        if (inside == "out") found(at, close - at + 1, std::string("png"));
        else if (inside.rfind("out.", 0) == 0 && inside.size() > 4) found(at, close - at + 1, Lower(inside.substr(4)));
    }
}

// The extension the scaler's output is asked in: png for {out}, EXT for
// {out.EXT}; the arguments must ask for one file, and name the pattern's.
std::string OutputExtension(const std::vector<std::string>& words) {
    // Empty until the first output is found; later ones are compared with it.
    std::optional<std::string> ext;
    bool input = false;
    for (const std::string& w : words) {
        input = input || w.find("{in}") != std::string::npos;
        ForEachOutput(w, [&](std::size_t, std::size_t, const std::string& e) {
            const bool readable = e == "png" || e == "bmp" || e == "pgm" || e == "ppm" || e == "pnm" ||
                                  (CanReadJpeg() && (e == "jpg" || e == "jpeg"));
            if (!readable) throw EUsage("cannot measure a scaler's ." + e + " output: ask for {out} (PNG), {out.bmp}, {out.pgm} or {out.ppm}");
            // Compares extensions, not places: {out} and {out.png} together are fine and become
            // the same path, {out} and {out.bmp} are refused, and so are {out.jpg} and {out.jpeg}.
            if (ext && *ext != e) throw EUsage("the scaler's arguments ask for two outputs, ." + *ext + " and ." + e + ": give one");
            ext = e;
        });
    }
    if (!input) throw EUsage("the scaler's arguments do not name {in}, the pattern it reads");
    if (!ext) throw EUsage("the scaler's arguments do not name {out}, the file it writes");
    return *ext;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Goes on behind the inserted text, so a replacement may contain what it replaces, as the
    // quote in CommandWords does. from must not be empty: it would match at every step and the
    // loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The scaler's command as a person would type it, for the report's header.
std::string CommandWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        // An empty word counts as not plain and shows as ''. Inside single quotes a quote is
        // written '\'', so it's becomes 'it'\''s'. This is for display only; the scaler gets its
        // arguments from Judge's own list.
        const bool plain = !w.empty() && w.find_first_of(" \t\n'\"\\$`;&|<>()*?") == std::string::npos;
        out += plain ? w : "'" + Replace(w, "'", "'\\''") + "'";
    }
    return out;
}

std::string EndWords(const TChildExit& end, double timeout) {
    // Code is an exit status for Exited and a signal number for Signalled. TimedOut leaves the
    // switch for the last return, where the limit is named.
    switch (end.Kind) {
        case TChildExit::TKind::Exited: return "exited with status " + std::to_string(end.Code);
        case TChildExit::TKind::Signalled: return "was ended by signal " + std::to_string(end.Code) + " (" + SignalName(end.Code) + ")";
        case TChildExit::TKind::TimedOut: break;
    }
    return "did not finish within " + report::Short(timeout) + " seconds and was stopped";
}

int Judge(const TCommandLine& line, const std::string& program, const TSvgToPng& svgToPng) {
    if (!line.Words.empty())
        throw EUsage("unexpected argument '" + line.Words.front() + "': the scaler's command goes after --", JudgeUsage(program));
    // Covers both a missing "--" and one with nothing after it.
    if (line.Rest.empty()) throw EUsage("no scaler: give it after --, with {in} and {out} for its files");
    if (line.Rest.front().empty()) throw EUsage("the scaler's name is empty");
    const auto [width, height] = ParseSize("--size", line.Value("--size").value_or("512"), 5, 8192);
    // Stays text, because the file name, the lookup of the gamma item and the measuring hints each
    // take it in that form.
    const std::string gamma = ParseGamma(line.Value("--gamma").value_or("2.2"));
    const std::optional<std::string> report = line.Value("--report");
    if (report) ParseReportName(*report);
    const double timeout = ParseNumber("--timeout", line.Value("--timeout").value_or(std::to_string(DefaultTimeout)));
    // Zero is allowed and means no limit; it becomes nullopt at the call of RunChildProcess.
    if (timeout < 0) throw EUsage("invalid value for --timeout: give 0 or more seconds");
    std::vector<TGivenExpectation> given;
    const std::vector<TExpectation> expectations = ExpectationsOf(line, given);
    // Also the check that {in} and {out} are there, so it has to come before the folder is made.
    const std::string ext = OutputExtension(line.Rest);

#ifdef SIGPIPE
    // A reader that goes away (judge ... | head) fails the write, which is
    // said, instead of ending the program before its files are removed.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Must be declared before removal: locals are destroyed in reverse order, and removal's
    // destructor still uses the folder.
    TTemporaryFolder folder("ringtide-judge");
    // Said however the run ends: what stays of the folder is no secret.
    struct TRemoval {
        TTemporaryFolder& Folder;
        const std::string& Program;
        // Runs on a return and on an exception alike. After an exception its lines come before the
        // failure's own, which is printed once the stack is unwound.
        ~TRemoval() {
            for (const std::string& left : Folder.Remove())
                std::fprintf(stderr, "%s judge: cannot remove %s\n", Program.c_str(), ReadableText(left).c_str());
        }
    } removal{folder, program};
    const std::string input = folder.Path() + "ringtide-" + std::to_string(width) + "x" + std::to_string(height) + "-gamma-" + gamma + ".png";
    // Only named here, not created, so that a missing file after the run shows that the scaler
    // wrote nothing.
    const std::string output = folder.Path() + "scaled." + ext;
    // GammaItemNamed is dereferenced unchecked; that rests on gamma having passed ParseGamma.
    WritePatternPng(input, width, height, *GammaItemNamed(gamma));

    std::vector<std::string> arguments;
    for (const std::string& w : line.Rest) {
        // Built afresh, so that a file name holding "{in}" is not read again.
        std::string a;
        std::vector<std::pair<std::size_t, std::size_t>> outputs;
        // Notes where the placeholders lie in the original word; the loop below moves through that
        // word, not through the text being built.
        ForEachOutput(w, [&](std::size_t at, std::size_t length, const std::string&) { outputs.emplace_back(at, length); });
        for (std::size_t at = 0; at < w.size();) {
            const auto out = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.first == at; });
            if (out != outputs.end()) {
                a += output;
                // Steps over the placeholder, not the path put in: in "-o={out.bmp}" the hit at 3
                // has length 9, so at becomes 12, the word's end.
                at += out->second;
            } else if (w.compare(at, 4, "{in}") == 0) {
                a += input;
                at += 4;
            } else {
                a += w[at++];
            }
        }
        // One word gives one argument, even when it is empty or the path holds spaces.
        arguments.push_back(a);
    }
    // Empties our own buffers first, so that earlier text comes before the scaler's output and a
    // forked child holds no copy of it to write again.
    std::fflush(nullptr);
    const TChildExit end = RunChildProcess(arguments, timeout > 0 ? std::optional<double>(timeout) : std::nullopt);
    // Kind is tested first, as Code means an exit status only for Exited.
    if (end.Kind != TChildExit::TKind::Exited || end.Code != 0)
        throw EScalerFailed("the scaler failed: " + line.Rest.front() + " " + EndWords(end, timeout));

    TMeasuredImage image;
    try {
        // Read only as a file: a pipe or device the scaler put there would
        // wait for ever, and the timeout covers the scaler alone.
        image = MeasureImageFile(output, {gamma, width, height}, nullptr, true);
    } catch (const EFOpenError&) {
        // Stands before the general handler, which would otherwise report a missing file as one
        // that cannot be measured. The placeholder is rebuilt from the extension: {out} for png,
        // {out.bmp} for bmp.
        throw EScalerFailed("the scaler wrote nothing: " + line.Rest.front() + " made no file {out" + (ext == "png" ? "" : "." + ext) + "}");
    } catch (const Exception& e) {
        // Puts {out} in place of the temporary path, which the user never typed and which is gone
        // once the command ends.
        throw EScalerFailed("the scaler's output cannot be measured: " + Replace(e.Message(), output, "{out}"));
    }
    // Has to come before the report, the warnings and the output, which take the image's name from
    // here; they then show the command as typed, with {in} and {out}.
    image.Source.FileName = CommandWords(line.Rest);
    if (report) WriteReportPage(ReportSvg(image.Analysis, image.Source), *report, svgToPng);
    WarnAbout(image, program + " judge");
    const std::vector<TUnmetExpectation> unmet = UnmetExpectations(image.Analysis, expectations);
    // The JSON object carries the "expectations" key even when none were given, as an empty list.
    // The table does not list them; there only the lines on standard error tell.
    WriteStandardOutput(line.Has("--json") ? WithExpectations(ReportJson(image.Analysis, image.Source), given, unmet)
                                           : ReportText(image.Analysis, image.Source));
    // Writes a line for each shortfall, so one option can appear more than once.
    for (const TUnmetExpectation& u : unmet)
        std::fprintf(stderr, "%s judge: not met: %s %s: %s\n", program.c_str(), given[u.Index].Option.c_str(), given[u.Index].Value.c_str(),
                     u.Measured.c_str());
    return unmet.empty() ? 0 : 3;
}

}  // namespace

int RunJudgeCommand(int argc, char** argv, const std::string& program, const TSvgToPng& svgToPng) {
    return RunReportingFailures(program, "judge", [&] {
        const std::set<std::string> values = {"--size", "--gamma", "--report", "--timeout", "--expect", "--min-mtf50",
                                              "--max-mtf50", "--max-alias", "--min-response", "--max-response"};
        // Declared outside the try block because it is used after it.
        TCommandLine line;
        try {
            line = ParseCommandLine({argv + 1, argv + argc}, values, {"--json", "--help", "--version"});
        } catch (const EUnknownOption& e) {
            // The scaler's own options, "--" forgotten before its command.
            if (!e.AfterWord) throw;
            // Handles a line like "judge convert -resize 50%", where the message names -resize and
            // convert. A forgotten "--" without any unknown option gets past here and is caught by
            // Judge's test of Words.
            throw EUsage("unknown option '" + e.Name + "' after '" + *e.AfterWord + "': the scaler's command goes after --",
                         JudgeUsage(program));
        }
        // Answered before Judge asks for a scaler. Words after "--" are not options, so a --help
        // there goes to the scaler.
        if (line.Has("--help")) return PrintText(program + " judge", JudgeHelp(program));
        if (line.Has("--version")) return PrintText(program + " judge", VersionText(program));
        return Judge(line, program, svgToPng);
    });
}

}  // namespace ringtide
