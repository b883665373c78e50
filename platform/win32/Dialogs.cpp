// Message boxes and the Save As dialog of the system, and the user's Pictures folder.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/SystemDialogs.h"
#include "platform/win32/WideStrings.h"

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace ringtide {

namespace {

// The window a dialog is modal to: the active one of ours, else none.
HWND DialogOwner() {
    const HWND active = GetActiveWindow();
    if (active != nullptr) return active;
    return Application != nullptr && Application->MainForm() != nullptr ? Application->MainForm()->Handle() : nullptr;
}

// Centres a message box on the screen as it opens, whatever its owner.
HHOOK CentringHook = nullptr;

LRESULT CALLBACK CentreOnScreen(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT r{}, area{};
        GetWindowRect(box, &r);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        SetWindowPos(box, nullptr, area.left + (area.right - area.left - (r.right - r.left)) / 2,
                     area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        UnhookWindowsHookEx(CentringHook);
        CentringHook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ShowModal(const TMessageBoxRequest& request) {
    UINT icon = 0;
    switch (request.Type) {
        case TMsgDlgType::mtWarning: icon = MB_ICONWARNING; break;
        case TMsgDlgType::mtError: icon = MB_ICONERROR; break;
        case TMsgDlgType::mtInformation: icon = MB_ICONINFORMATION; break;
        case TMsgDlgType::mtConfirmation: icon = MB_ICONQUESTION; break;
        case TMsgDlgType::mtCustom: break;
    }
    CentringHook = SetWindowsHookExW(WH_CBT, CentreOnScreen, nullptr, GetCurrentThreadId());
    MessageBoxW(DialogOwner(), Utf16(request.Text).c_str(), Utf16(request.Title).c_str(), MB_OK | icon);
    if (CentringHook != nullptr) UnhookWindowsHookEx(CentringHook);
    CentringHook = nullptr;
}

// The extension a mask names, as "png" for "*.png"; empty for none.
std::wstring ExtensionOf(const TFileFilter& filter) {
    return filter.Mask.rfind("*.", 0) == 0 ? Utf16(filter.Mask.substr(2)) : std::wstring();
}

bool ExecuteSaveDialog(TSaveDialog& dialog) {
    // The type list: pairs of name and mask, each ending in a null, the whole in two.
    std::wstring filter;
    for (const TFileFilter& f : dialog.Filter) filter += Utf16(f.Name) + L'\0' + Utf16(f.Mask) + L'\0';
    filter += L'\0';
    const std::size_t chosen =
        static_cast<std::size_t>(std::clamp(dialog.FilterIndex, 1, std::max(1, static_cast<int>(dialog.Filter.size()))) - 1);
    const std::wstring extension = dialog.Filter.empty() ? std::wstring() : ExtensionOf(dialog.Filter[chosen]);
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = Utf16(dialog.FileName);
    std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
    const std::wstring folder = Utf16(dialog.InitialDir), title = Utf16(dialog.Title);

    OPENFILENAMEW box{};
    box.lStructSize = sizeof box;
    box.hwndOwner = DialogOwner();
    box.lpstrFilter = dialog.Filter.empty() ? nullptr : filter.c_str();
    box.nFilterIndex = static_cast<DWORD>(chosen + 1);
    box.lpstrFile = file.data();
    box.nMaxFile = static_cast<DWORD>(file.size());
    box.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    box.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // A name typed without an extension gets the chosen type's; replacing a
    // file is confirmed first.
    box.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    box.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&box)) return false;
    dialog.FileName = Utf8(file.data());
    dialog.FilterIndex = std::max<int>(1, static_cast<int>(box.nFilterIndex));
    return true;
}

bool ExecuteOpenDialog(TOpenDialog& dialog) {
    std::wstring filter;
    for (const TFileFilter& f : dialog.Filter) {
        // Masks separated by blanks, as the filters are written, by semicolons on Windows.
        std::string mask = f.Mask;
        std::replace(mask.begin(), mask.end(), ' ', ';');
        filter += Utf16(f.Name) + L'\0' + Utf16(mask) + L'\0';
    }
    filter += L'\0';
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring name = Utf16(dialog.FileName);
    std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
    const std::wstring folder = Utf16(dialog.InitialDir), title = Utf16(dialog.Title);

    OPENFILENAMEW box{};
    box.lStructSize = sizeof box;
    box.hwndOwner = DialogOwner();
    box.lpstrFilter = dialog.Filter.empty() ? nullptr : filter.c_str();
    box.nFilterIndex = 1;
    box.lpstrFile = file.data();
    box.nMaxFile = static_cast<DWORD>(file.size());
    box.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    box.lpstrTitle = title.empty() ? nullptr : title.c_str();
    box.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&box)) return false;
    dialog.FileName = Utf8(file.data());
    return true;
}

std::string KnownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = Utf8(path);
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

void ShowSystemMessageBox(const TMessageBoxRequest& request) { ShowModal(request); }

bool ExecuteSystemSaveDialog(TSaveDialog& dialog) { return ExecuteSaveDialog(dialog); }

bool ExecuteSystemOpenDialog(TOpenDialog& dialog) { return ExecuteOpenDialog(dialog); }

std::string PicturesFolder() {
    const std::string pictures = KnownFolder(FOLDERID_Pictures);
    const DWORD attributes = pictures.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Utf16(pictures).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return pictures;
    return KnownFolder(FOLDERID_Profile);
}

}  // namespace ringtide
