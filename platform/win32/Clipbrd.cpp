// The Windows clipboard: a BMP as CF_DIB, other types as registered formats named after them.
#include "platform/Clipbrd.h"

#include "platform/BitmapHeaders.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <cstring>

namespace ringtide {

namespace {

// The system's format for a MIME type: a BMP's device-independent bitmap is
// CF_DIB (the file without its 14-byte file header); a PNG goes as "PNG",
// the name programs that paste images look for; others under their own name.
UINT FormatFor(const std::string& mimeType) {
    if (mimeType == "image/bmp") return CF_DIB;
    if (mimeType == "image/png") return RegisterClipboardFormatW(L"PNG");
    return RegisterClipboardFormatW(Utf16(mimeType).c_str());
}

constexpr std::size_t FileHeaderSize = 14;

// Opens the clipboard for the application's main window, which owns what it puts there.
class TOpenClipboard {
public:
    TOpenClipboard() {
        const HWND owner = Application != nullptr && Application->MainForm() != nullptr ? HandleOf(*Application->MainForm()) : nullptr;
        // Another program may hold it for a moment.
        for (int attempt = 0; attempt < 10 && !FOpen; ++attempt) {
            FOpen = OpenClipboard(owner) != 0;
            if (!FOpen) Sleep(20);
        }
        if (!FOpen) throw Exception("Cannot open the clipboard");
    }
    ~TOpenClipboard() { CloseClipboard(); }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;

private:
    bool FOpen = false;
};

}  // namespace

void TClipboard::SetFormats(const std::vector<TClipboardFormat>& formats) {
    TOpenClipboard open;
    EmptyClipboard();
    for (const auto& [mimeType, bytes] : formats) {
        const UINT format = FormatFor(mimeType);
        std::string data = bytes;
        if (format == CF_DIB) data = data.size() > FileHeaderSize ? data.substr(FileHeaderSize) : std::string();
        const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, data.size());
        if (memory == nullptr) throw EOutOfResources("Not enough memory for the clipboard");
        std::memcpy(GlobalLock(memory), data.data(), data.size());
        GlobalUnlock(memory);
        // The clipboard owns the memory once it takes it.
        if (SetClipboardData(format, memory) == nullptr) {
            GlobalFree(memory);
            throw Exception("Cannot put the picture on the clipboard");
        }
    }
}

std::string TClipboard::AsFormat(const std::string& mimeType) const {
    TOpenClipboard open;
    const UINT format = FormatFor(mimeType);
    const HANDLE memory = GetClipboardData(format);
    if (memory == nullptr) return {};
    const auto* bytes = static_cast<const char*>(GlobalLock(memory));
    std::string data(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
    if (format != CF_DIB || data.size() < 40) return data;
    // A BMP file again: the file header before the DIB, the pixels after the
    // info header and its colour table.
    std::uint32_t headerSize = 0, colours = 0;
    std::uint16_t bits = 0;
    std::memcpy(&headerSize, data.data(), 4);
    std::memcpy(&bits, data.data() + 14, 2);
    std::memcpy(&colours, data.data() + 32, 4);
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    const std::uint32_t offset = static_cast<std::uint32_t>(FileHeaderSize) + headerSize + 4 * colours;
    const auto size = static_cast<std::uint32_t>(FileHeaderSize + data.size());
    std::string header(FileHeaderSize, '\0');
    header[0] = 'B';
    header[1] = 'M';
    std::memcpy(header.data() + 2, &size, 4);
    std::memcpy(header.data() + 10, &offset, 4);
    return header + data;
}

std::vector<std::string> TClipboard::Formats() const {
    TOpenClipboard open;
    std::vector<std::string> names;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (format == CF_DIB) {
            names.push_back("image/bmp");
            continue;
        }
        wchar_t name[256] = {};
        if (GetClipboardFormatNameW(format, name, 256) > 0) names.push_back(std::wstring(name) == L"PNG" ? "image/png" : Utf8(name));
    }
    return names;
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace ringtide
