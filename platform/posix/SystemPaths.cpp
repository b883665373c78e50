// Paths on POSIX systems: the executable's own, a relative path made absolute, whether a folder takes files.
#include "platform/SystemPaths.h"

#include "platform/SysUtils.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ringtide {

// Answers path questions by asking the system each time: procfs for the running program, getcwd
// for relative names, and an access check for folders.
const char* const PathDelimiters = "/";

std::string ApplicationFile() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        // readlink cuts a long result without an error, so one that fills the buffer counts as
        // cut: 4096 bytes into 4096 means another try with 8192.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string ExpandFileName(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::string folder(4096, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

bool FolderIsWritable(const std::string& folder) {
    // Creating a file in a folder takes search permission as well as write permission, hence both
    // bits, checked for the effective user.
    return faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace ringtide
