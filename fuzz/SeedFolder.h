// The seed writers' one argument, the folder their seeds go into, and each seed written there whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ringtide::fuzz {

class TSeedFolder {
public:
    // The folder named on the command line; not Valid, with the usage
    // printed, unless it is the one argument.
    TSeedFolder(int argc, char** argv) {
        if (argc == 2) FPath = argv[1];
        else std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    }
    bool Valid() const { return !FPath.empty(); }

    // Writes one seed; a seed that cannot be written ends the program with
    // status 1, so that a corpus is never silently short.
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = FPath + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }

private:
    std::string FPath;
};

}  // namespace ringtide::fuzz
