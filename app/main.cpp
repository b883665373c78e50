// Program entry: with arguments the headless renderer, without them the window.
#include "cli/RenderCommand.h"
#include "platform/SysUtils.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window lives in a module of its own, so that rendering from the
// command line never loads the window libraries. It is looked for only
// relative to the executable: beside it (as in the build folder), then where
// an installation puts it. A path fixed at build time could name a folder
// that anyone may write by the time the program runs.
int RunWindow(int argc, char** argv) {
    const std::string folder = ringtide::ExecutableFolder();
    std::string problem = "its window module is not installed";
    for (const char* relative : {"ringtide-window.so", RINGTIDE_WINDOW_MODULE_RELATIVE}) {
        const std::string path = folder + relative;
        if (folder.empty() || access(path.c_str(), R_OK) != 0) continue;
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
    if (argc > 1) return ringtide::RunCommandLine(argc, argv);
    return RunWindow(argc, argv);
}
