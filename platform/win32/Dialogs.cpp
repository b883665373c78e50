// Message boxes and the Save As dialog of the system, and the user's Pictures folder.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/SystemDialogs.h"
#include "platform/win32/Native.h"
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
    return Application != nullptr && Application->MainForm() != nullptr ? HandleOf(*Application->MainForm()) : nullptr;
}

// A message box's buttons beyond OK: the system's box has at most three of
// its own words, so a box with more of ours is an OK-Cancel box whose Cancel
// is given our caption and an identifier of its own, as it opens. Esc and
// closing the box still answer IDCANCEL, which we read as OK.
constexpr int FirstOwnButton = 0x4000;

struct TOpeningBox {
    HHOOK Hook = nullptr;
    const std::vector<std::string>* Buttons = nullptr;
    WNDPROC Procedure = nullptr;
};
TOpeningBox OpeningBox;

// Ends the box with our own button's identifier, which the system's box
// would not know what to do with; all else goes on to the box.
LRESULT CALLBACK OwnButtons(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) >= FirstOwnButton && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(box, LOWORD(wParam));
        return 0;
    }
    return CallWindowProcW(OpeningBox.Procedure, box, message, wParam, lParam);
}

// Centres a message box on the screen as it opens, whatever its owner, and
// gives it our buttons.
LRESULT CALLBACK OpenBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        if (OpeningBox.Buttons != nullptr && !OpeningBox.Buttons->empty()) {
            if (const HWND cancel = GetDlgItem(box, IDCANCEL)) {
                SetWindowTextW(cancel, Utf16(OpeningBox.Buttons->front()).c_str());
                SetWindowLongPtrW(cancel, GWLP_ID, FirstOwnButton);
                OpeningBox.Procedure =
                    reinterpret_cast<WNDPROC>(SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnButtons)));
            }
        }
        RECT r{}, area{};
        GetWindowRect(box, &r);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        SetWindowPos(box, nullptr, area.left + (area.right - area.left - (r.right - r.left)) / 2,
                     area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        UnhookWindowsHookEx(OpeningBox.Hook);
        OpeningBox.Hook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int ShowModal(const TMessageBoxRequest& request) {
    UINT icon = 0;
    switch (request.Type) {
        case TMsgDlgType::mtWarning: icon = MB_ICONWARNING; break;
        case TMsgDlgType::mtError: icon = MB_ICONERROR; break;
        case TMsgDlgType::mtInformation: icon = MB_ICONINFORMATION; break;
        case TMsgDlgType::mtConfirmation: icon = MB_ICONQUESTION; break;
        case TMsgDlgType::mtApplication: icon = MB_USERICON; break;  // the executable's icon, resource 1
        case TMsgDlgType::mtCustom: break;
    }
    // One button of ours at most: the only one the program asks for.
    const bool own = !request.Buttons.empty();
    OpeningBox = {SetWindowsHookExW(WH_CBT, OpenBox, nullptr, GetCurrentThreadId()), &request.Buttons, nullptr};
    const std::wstring text = Utf16(request.Text), title = Utf16(request.Title);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = DialogOwner();
    box.hInstance = GetModuleHandleW(nullptr);
    box.lpszText = text.c_str();
    box.lpszCaption = title.c_str();
    box.dwStyle = (own ? MB_OKCANCEL : MB_OK) | icon;
    box.lpszIcon = MAKEINTRESOURCEW(1);
    const int answer = MessageBoxIndirectW(&box);
    if (OpeningBox.Hook != nullptr) UnhookWindowsHookEx(OpeningBox.Hook);
    OpeningBox = {};
    return answer == FirstOwnButton ? 1 : 0;
}

// The extension a mask names, as "png" for "*.png"; empty for none.
std::wstring ExtensionOf(const TFileFilter& filter) {
    return filter.Mask.rfind("*.", 0) == 0 ? Utf16(filter.Mask.substr(2)) : std::wstring();
}

// What both file boxes share: the type list (pairs of name and mask, each
// ending in a null, the whole in two; masks separated by blanks as the
// filters are written, by semicolons on Windows), the buffer for the name,
// the folder and the title. The box points into the members: made in place,
// never copied.
class TFileBox {
public:
    TFileBox(const std::vector<TFileFilter>& filters, int filterIndex, const std::string& fileName,
             const std::string& initialDir, const std::string& title)
        : FFile(32768, L'\0'), FFolder(Utf16(initialDir)), FTitle(Utf16(title)) {
        for (const TFileFilter& f : filters) {
            std::string mask = f.Mask;
            std::replace(mask.begin(), mask.end(), ' ', ';');
            FFilter += Utf16(f.Name) + L'\0' + Utf16(mask) + L'\0';
        }
        FFilter += L'\0';
        const std::wstring name = Utf16(fileName);
        std::copy_n(name.begin(), std::min(name.size(), FFile.size() - 1), FFile.begin());
        Box.lStructSize = sizeof Box;
        Box.hwndOwner = DialogOwner();
        Box.lpstrFilter = filters.empty() ? nullptr : FFilter.c_str();
        Box.nFilterIndex = static_cast<DWORD>(std::clamp(filterIndex, 1, std::max(1, static_cast<int>(filters.size()))));
        Box.lpstrFile = FFile.data();
        Box.nMaxFile = static_cast<DWORD>(FFile.size());
        Box.lpstrInitialDir = FFolder.empty() ? nullptr : FFolder.c_str();
        Box.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
    }
    TFileBox(const TFileBox&) = delete;
    TFileBox& operator=(const TFileBox&) = delete;

    std::string FileName() const { return Utf8(FFile.data()); }
    // With several files chosen the buffer holds the folder, then each
    // file's name, each ending in a null and the whole in two; with one, its
    // whole path.
    std::vector<std::string> FileNames() const {
        std::vector<std::wstring> parts;
        for (const wchar_t* at = FFile.data(); at < FFile.data() + FFile.size() && *at != L'\0'; at += parts.back().size() + 1)
            parts.emplace_back(at);
        if (parts.size() < 2) return {FileName()};
        std::wstring folder = parts.front();
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        std::vector<std::string> files;
        for (std::size_t i = 1; i < parts.size(); ++i) files.push_back(Utf8(folder + parts[i]));
        return files;
    }

    OPENFILENAMEW Box{};

private:
    std::wstring FFilter;
    std::vector<wchar_t> FFile;
    std::wstring FFolder, FTitle;
};

bool ExecuteSaveDialog(TSaveDialog& dialog) {
    TFileBox file(dialog.Filter, dialog.FilterIndex, dialog.FileName, dialog.InitialDir, dialog.Title);
    const std::size_t chosen = file.Box.nFilterIndex - 1;
    const std::wstring extension = dialog.Filter.empty() ? std::wstring() : ExtensionOf(dialog.Filter[chosen]);
    // A name typed without an extension gets the chosen type's; replacing a
    // file is confirmed first.
    file.Box.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    file.Box.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&file.Box)) return false;
    dialog.FileName = file.FileName();
    dialog.FilterIndex = std::max<int>(1, static_cast<int>(file.Box.nFilterIndex));
    return true;
}

bool ExecuteOpenDialog(TOpenDialog& dialog) {
    TFileBox file(dialog.Filter, 1, dialog.FileName, dialog.InitialDir, dialog.Title);
    file.Box.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                     (dialog.AllowMultiSelect ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameW(&file.Box)) return false;
    dialog.Files = file.FileNames();
    dialog.FileName = dialog.Files.front();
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

int ShowSystemMessageBox(const TMessageBoxRequest& request) { return ShowModal(request); }

bool ExecuteSystemSaveDialog(TSaveDialog& dialog) { return ExecuteSaveDialog(dialog); }

bool ExecuteSystemOpenDialog(TOpenDialog& dialog) { return ExecuteOpenDialog(dialog); }

std::string PicturesFolder() {
    const std::string pictures = KnownFolder(FOLDERID_Pictures);
    const DWORD attributes = pictures.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Utf16(pictures).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return pictures;
    return KnownFolder(FOLDERID_Profile);
}

}  // namespace ringtide
