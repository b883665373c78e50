// Message formatting, the tick count and the executable's location.
#include "platform/SysUtils.h"

#include <cerrno>
#include <chrono>

#ifdef _WIN32
#include "platform/win32/WideStrings.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ringtide {

std::string Format(std::string_view pattern, std::string_view arg) {
    std::string out;
    out.reserve(pattern.size() + arg.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            out += arg;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

namespace {

// What ends a folder in a path: on Windows also the backslash and a drive's colon.
#ifdef _WIN32
constexpr const char* PathDelimiters = "\\/:";
#else
constexpr const char* PathDelimiters = "/";
#endif

// Where the last extension's dot is, or npos when the name has none.
std::size_t ExtensionDot(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    const auto slash = fileName.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

}  // namespace

std::string ChangeFileExtToNone(const std::string& fileName) { return fileName.substr(0, ExtensionDot(fileName)); }

std::string ExtractFileExt(const std::string& fileName) {
    const auto dot = ExtensionDot(fileName);
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::string ExtractFileName(const std::string& path) { return path.substr(path.find_last_of(PathDelimiters) + 1); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, path.find_last_of(PathDelimiters) + 1); }

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

namespace {

std::function<std::uint32_t()>& TickSource() {
    static std::function<std::uint32_t()> source;
    return source;
}

std::uint32_t SteadyTicks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

#ifdef _WIN32
// The executable's path in UTF-8, from the system's UTF-16; empty when the
// system cannot tell it.
std::string ApplicationFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return Utf8(path);
        }
        // Cut short: the path is longer than the buffer.
        path.resize(path.size() * 2);
    }
}
#else
// The executable's path as the system's bytes, whatever their encoding;
// empty when the system cannot tell it.
std::string ApplicationFile() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}
#endif

}  // namespace

std::uint32_t GetTickCount() {
    const auto& source = TickSource();
    return source ? source() : SteadyTicks();
}

void SetTickCountSource(std::function<std::uint32_t()> source) { TickSource() = std::move(source); }

std::string ExecutableFolder() {
    const std::string path = ApplicationFile();
    const auto slash = path.find_last_of(PathDelimiters);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExecutableFileName() { return ExtractFileName(ApplicationFile()); }

std::string ExpandFileName(const std::string& path) {
    if (path.empty()) return path;
#ifdef _WIN32
    const std::wstring wide = Utf16(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            return Utf8(full);
        }
        full.resize(n);
    }
#else
    if (path.front() == '/') return path;
    std::string folder(4096, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder + (folder.back() == '/' ? "" : "/") + path;
#endif
}

bool FolderIsWritable(const std::string& folder) {
#ifdef _WIN32
    // Access control lists decide it; the plain answer is to make a file
    // there, which goes again when its handle closes.
    std::string probe = folder.empty() ? std::string(".\\") : folder;
    if (probe.find_last_of(PathDelimiters) != probe.size() - 1) probe += '\\';
    probe += ".Ringtide-" + std::to_string(GetCurrentProcessId()) + ".probe";
    const HANDLE handle = CreateFileW(Utf16(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(handle);
    return true;
#else
    return faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

}  // namespace ringtide
