// Program entry on Windows: with arguments the command line in the console it was started from, without them the window.
#include "app/windows/Commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include <io.h>
#include <windows.h>

extern "C" int RingtideWindowMain(int argc, char** argv);

namespace {

// The program is a windowed one, so that a double click never opens a
// console. Started with arguments it writes to the handles it was given (a
// file or a pipe), or else to the console of the program that started it.
// Typed in a console, Ringtide.com runs instead and waits.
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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::string> args = ringtide::ProgramArguments();
    // "--open IMAGE..." starts the window with the images' reports open.
    if (ringtide::AsksForCommand(args)) {
        ConnectStandardStreams();
        return ringtide::RunCommands(std::move(args));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return RingtideWindowMain(static_cast<int>(args.size()), argv.data());
}
