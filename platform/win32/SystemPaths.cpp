// Paths on Windows: the executable's own, a relative path made absolute, whether a folder takes files.
#include "platform/SystemPaths.h"

#include "platform/SysUtils.h"
#include "platform/win32/WideStrings.h"

#include <windows.h>

namespace ringtide {

const char* const PathDelimiters = "\\/:";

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

std::string ExpandFileName(const std::string& path) {
    if (path.empty()) return path;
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
}

bool FolderIsWritable(const std::string& folder) {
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
}

}  // namespace ringtide
