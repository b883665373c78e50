// Program entry: with arguments the headless commands (render, analyze, judge, compare), without them (or with --open) the window.
#include "cli/AnalyzeCommand.h"
#include "cli/CompareCommand.h"
#include "cli/JudgeCommand.h"
#include "cli/RenderCommand.h"
#include "platform/SysUtils.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window lives in a module of its own, so that rendering from the
// command line never loads the window libraries. It is looked for only
// relative to the executable: beside it (as in the build folder), then where
// an installation puts it. A path fixed at build time could name a folder
// that anyone may write by the time the program runs. Returns the entry point
// named, or null with the reason in problem.
void* WindowModuleEntry(const char* entryName, std::string& problem) {
    const std::string folder = ringtide::ExecutableFolder();
    problem = "its window module is not installed";
    for (const char* relative : {"ringtide-window.so", RINGTIDE_WINDOW_MODULE_RELATIVE}) {
        const std::string path = folder + relative;
        if (folder.empty() || access(path.c_str(), R_OK) != 0) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            problem = dlerror();
            continue;
        }
        if (void* entry = dlsym(module, entryName)) return entry;
        problem = path + " is not its window module";
    }
    return nullptr;
}

int RunWindow(int argc, char** argv) {
    std::string problem;
    using TEntry = int (*)(int, char**);
    if (auto entry = reinterpret_cast<TEntry>(WindowModuleEntry("RingtideWindowMain", problem))) return entry(argc, argv);
    const std::string name = ringtide::ExtractFileName(argc > 0 ? argv[0] : "Ringtide");
    std::fprintf(stderr, "%s cannot show its window: %s.\n", name.c_str(), problem.c_str());
    return 1;
}

// A PNG report is the SVG page drawn with the window's libraries, loaded
// only for that.
std::string SvgToPng(const std::string& svg, const std::string& fileName) {
    std::string problem;
    using TEntry = int (*)(const char*, const char*, char*, std::size_t);
    auto entry = reinterpret_cast<TEntry>(WindowModuleEntry("RingtideSvgToPng", problem));
    if (entry == nullptr) return "PNG reports are drawn by the window module, but " + problem + "; ask for .svg";
    char error[512] = "";
    return entry(svg.c_str(), fileName.c_str(), error, sizeof error) == 0 ? std::string() : std::string(error);
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with "File too
    // large", which every writer reports and cleans up after, instead of the
    // signal ending the program silently with a temporary file left behind.
    // Programs started from here get the signal's default back.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string command = argc > 1 ? argv[1] : "";
    const std::string program = ringtide::ExtractFileName(argc > 0 ? argv[0] : "Ringtide");
    if (command == "analyze") return ringtide::RunAnalyzeCommand(argc - 1, argv + 1, program, SvgToPng);
    if (command == "judge") return ringtide::RunJudgeCommand(argc - 1, argv + 1, program, SvgToPng);
    if (command == "compare") return ringtide::RunCompareCommand(argc - 1, argv + 1, program, SvgToPng);
    // "--open IMAGE..." starts the window with the images' reports open.
    if (argc > 1 && command != "--open") return ringtide::RunCommandLine(argc, argv);
    return RunWindow(argc, argv);
}
