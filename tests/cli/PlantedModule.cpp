// A window module that only says it was loaded: where the executable finds it, it looks.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int RingtideWindowMain(int, char**) {
    std::puts("planted module loaded");
    return 3;
}
