// Test helper: stores <count> integer values <prefix>0.. into one key as fast as it can.
#include "platform/Registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string key = argv[1];
    const std::string prefix = argv[2];
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        ringtide::TRegistry registry;
        if (!registry.OpenKey(key, true)) return 1;
        registry.WriteInteger(prefix + std::to_string(i), i);
    }
    return 0;
}
