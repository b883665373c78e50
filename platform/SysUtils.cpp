// Message formatting, file names, the tick count and the executable's location; each system's
// own paths are in platform/posix/SystemPaths.cpp and platform/win32/SystemPaths.cpp.
#include "platform/SysUtils.h"

#include "platform/SystemPaths.h"

#include <chrono>

namespace ringtide {

// Cuts file names and fills in message texts by plain string search, and reads a replaceable
// clock. Both extension functions share one search for the dot, so they split a name at the same
// place. Tick reads go through one stored function and fall back to the steady clock while it is
// empty.
std::string Format(std::string_view pattern, std::string_view arg) {
    std::string out;
    out.reserve(pattern.size() + arg.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // The inserted text is not scanned again, so a "%s" inside arg stays as it is.
            out += arg;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

namespace {

// Where the last extension's dot is, or npos when the name has none.
std::size_t ExtensionDot(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    const auto slash = fileName.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

}  // namespace

// With npos as the length, substr keeps the whole name.
std::string ChangeFileExtToNone(const std::string& fileName) { return fileName.substr(0, ExtensionDot(fileName)); }

std::string ExtractFileExt(const std::string& fileName) {
    const auto dot = ExtensionDot(fileName);
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

// Without a delimiter, npos + 1 wraps to 0 and the whole path is the name.
std::string ExtractFileName(const std::string& path) { return path.substr(path.find_last_of(PathDelimiters) + 1); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, path.find_last_of(PathDelimiters) + 1); }

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

namespace {

std::function<std::uint32_t()>& TickSource() {
    // Built on first use, so it is ready even during another file's static initialization.
    static std::function<std::uint32_t()> source;
    return source;
}

std::uint32_t SteadyTicks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits: 4294967297 ms becomes 1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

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

}  // namespace ringtide
