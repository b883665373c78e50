// Ringtide.com, the console companion: "Ringtide ..." typed in cmd.exe or PowerShell finds it before
// Ringtide.exe, runs the command line in that console, waits and returns its exit status; the window it
// hands over to Ringtide.exe beside it.
#include "app/windows/Commands.h"
#include "platform/SysUtils.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WideStrings.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// The windowed program of the same name beside this one: Ringtide.exe
// beside Ringtide.com, or a renamed copy's own.
std::wstring WindowedProgram() {
    const std::string folder = ringtide::ExecutableFolder();
    const std::string name = ringtide::ExecutableFileName();
    if (folder.empty()) return {};
    const std::size_t dot = name.find_last_of('.');
    return ringtide::Utf16(folder + name.substr(0, dot) + ".exe");
}

// Starts the window with the same arguments and leaves it running, as typing
// a windowed program's name does: the console is free at once.
int StartWindow(std::vector<std::string> args) {
    const std::string self = ringtide::ExtractFileName(args.front());
    const std::wstring program = WindowedProgram();
    args.front() = ringtide::Utf8(program);
    std::wstring commandLine = ringtide::QuotedCommandLine(args);
    // The window is given no standard handles: holding this console's or a
    // caller's pipe would keep whoever reads it waiting until it closes.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (program.empty() ||
        !CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        const DWORD error = program.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        std::fprintf(stderr, "%s: cannot start its window%s%s: %s\n", self.c_str(), program.empty() ? "" : ", ",
                     args.front().c_str(), ringtide::SystemErrorText(error).c_str());
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

int wmain() {
    std::vector<std::string> args = ringtide::ProgramArguments();
    if (args.empty()) args.emplace_back("Ringtide");
    if (ringtide::AsksForCommand(args)) return ringtide::RunCommands(std::move(args));
    return StartWindow(std::move(args));
}
