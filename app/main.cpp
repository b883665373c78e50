// Program entry: with arguments the headless renderer, without them the window.
#include "cli/AnalyzeCommand.h"
#include "cli/RenderCommand.h"
#include "platform/SysUtils.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window lives in a module of its own, so that rendering from the
// command line never loads the window libraries. It is looked for where an
// installation puts it, relative to the executable, then where it was built
// (for a built executable copied elsewhere).
int RunWindow(int argc, char** argv) {
    const std::string folder = ringtide::ExecutableFolder();
    const std::string candidates[] = {folder.empty() ? std::string() : folder + RINGTIDE_WINDOW_MODULE_RELATIVE,
                                      RINGTIDE_WINDOW_MODULE_BUILT};
    std::string problem = "its window module is not installed";
    for (const std::string& path : candidates) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            problem = dlerror();
            continue;
        }
        using TEntry = int (*)(int, char**);
        if (auto entry = reinterpret_cast<TEntry>(dlsym(module, "RingtideWindowMain"))) return entry(argc, argv);
        problem = path + " is not its window module";
    }
    const std::string name = ringtide::ExtractFileName(argc > 0 ? argv[0] : "Ringtide");
    std::fprintf(stderr, "%s cannot show its window: %s.\n", name.c_str(), problem.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "analyze")
        return ringtide::RunAnalyzeCommand(argc - 1, argv + 1, ringtide::ExtractFileName(argv[0]), nullptr);
    if (argc > 1) return ringtide::RunCommandLine(argc, argv);
    return RunWindow(argc, argv);
}
