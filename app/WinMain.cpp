// Program entry on Windows: with arguments the command line in the console it was started from, without them the window.
#include "cli/AnalyzeCommand.h"
#include "cli/CompareCommand.h"
#include "cli/JudgeCommand.h"
#include "cli/RenderCommand.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"

#include <cstdio>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>
#include <shellapi.h>

extern "C" int RingtideWindowMain(int argc, char** argv);

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// The program is a windowed one, so that a double click never opens a
// console. Started with arguments it writes to the handles it was given (a
// file or a pipe), or else to the console of the program that started it.
void ConnectStandardStreams() {
    const bool haveOut = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
    const bool haveErr = GetStdHandle(STD_ERROR_HANDLE) != nullptr;
    if ((!haveOut || !haveErr) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!haveOut && std::freopen("CONOUT$", "w", stdout) != nullptr && _fileno(stdout) != 1) _dup2(_fileno(stdout), 1);
        if (!haveErr && std::freopen("CONOUT$", "w", stderr) != nullptr && _fileno(stderr) != 2) _dup2(_fileno(stderr), 2);
    }
    // Images go to standard output through its system handle, byte for
    // byte; the C runtime's text mode touches only the messages.
}

// The report page as a PNG file: empty on success, else the reason.
std::string SvgToPng(const std::string& svg, const std::string& fileName) {
    try {
        ringtide::SaveSvgAsPngFile(svg, fileName);
        return {};
    } catch (const ringtide::EFCreateError& e) {
        return e.Message() + (e.Reason().empty() ? "" : ": " + e.Reason());
    } catch (const ringtide::Exception& e) {
        return e.Message();
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** wideArgv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(wideArgv[i]));
    LocalFree(wideArgv);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // "--open IMAGE..." starts the window with the images' reports open.
    if (argc > 1 && args[1] != "--open") {
        ConnectStandardStreams();
        const std::string program = ringtide::ExtractFileName(args[0]);
        const int status = args[1] == "analyze"   ? ringtide::RunAnalyzeCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                           : args[1] == "judge"   ? ringtide::RunJudgeCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                           : args[1] == "compare" ? ringtide::RunCompareCommand(argc - 1, argv.data() + 1, program, SvgToPng)
                                                  : ringtide::RunCommandLine(argc, argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
        return status;
    }
    return RingtideWindowMain(argc, argv.data());
}
