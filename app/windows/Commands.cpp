// The command line's dispatch on Windows, with PNG reports drawn by the platform's SVG renderer.
#include "app/windows/Commands.h"

#include "cli/AnalyzeCommand.h"
#include "cli/CompareCommand.h"
#include "cli/JudgeCommand.h"
#include "cli/RenderCommand.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"
#include "platform/win32/WideStrings.h"

#include <cstdio>

#include <windows.h>
#include <shellapi.h>

namespace ringtide {

namespace {

// The report page as a PNG file: empty on success, else the reason.
std::string SvgToPng(const std::string& svg, const std::string& fileName) {
    try {
        SaveSvgAsPngFile(svg, fileName);
        return {};
    } catch (const EFCreateError& e) {
        // The colon is added only when there is a reason, so a message without one does not end in
        // a dangling ": ".
        return e.Message() + (e.Reason().empty() ? "" : ": " + e.Reason());
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace

std::vector<std::string> ProgramArguments() {
    int argc = 0;
    wchar_t** wideArgv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(wideArgv[i]));
    // CommandLineToArgvW puts the pointers and the strings in one block, so a single LocalFree
    // releases both, once the loop has made its UTF-8 copies.
    LocalFree(wideArgv);
    return args;
}

// The size is tested first, so a bare program name never reads args[1]. RunCommands reads args[0]
// and args[1] unchecked and relies on this having returned true.
bool AsksForCommand(const std::vector<std::string>& args) { return args.size() > 1 && args[1] != "--open"; }

int RunCommands(std::vector<std::string> args) {
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the command
    // returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    const std::string program = ExtractFileName(args[0]);
    // The measuring commands see their own name as argv[0]: "Ringtide analyze a.png" has argc 3
    // and reaches RunAnalyzeCommand as 2. Anything else goes whole to RunCommandLine.
    const int status = args[1] == "analyze"   ? RunAnalyzeCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                       : args[1] == "judge"   ? RunJudgeCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                       : args[1] == "compare" ? RunCompareCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                                              : RunCommandLine(argc, argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

}  // namespace ringtide
