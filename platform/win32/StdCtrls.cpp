// Label, push button and edit box on the system's own controls.
#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/win32/WideStrings.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <vector>

namespace ringtide {

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {}

TCreateParams TLabel::CreateParams() const { return {L"STATIC", Utf16(FCaption), SS_LEFT | SS_NOPREFIX, 0}; }

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Handle() != nullptr) SetWindowTextW(Handle(), Utf16(FCaption).c_str());
    BoundsChanged();
}

void TLabel::CreateWnd() {
    BoundsChanged();
    NameFocusControl();
}

void TLabel::SetFocusControl(TWinControl* control) {
    FFocusControl = control;
    NameFocusControl();
}

void TLabel::NameFocusControl() {
    if (FFocusControl == nullptr || Handle() == nullptr || FFocusControl->Handle() == nullptr) return;
    // Screen readers name an edit box after the label just before it in the
    // window order; the tab chain keeps controls' windows in their own order,
    // so the name is given outright as well.
    if (FFocusControl->AccessibleName().empty()) {
        std::string name;
        for (char c : FCaption)
            if (c != '&') name += c;
        SetAccessibleWindowName(FFocusControl->Handle(), CHILDID_SELF, name);
    }
}

void TLabel::BoundsChanged() {
    if (Handle() == nullptr) return;
    // The text's extent in the label's font.
    const HDC dc = GetDC(Handle());
    const auto font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    const std::wstring text = Utf16(FCaption);
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    SetWindowPos(Handle(), nullptr, 0, 0, std::max<int>(Width(), extent.right), std::max<int>(Height(), extent.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

TCreateParams TButton::CreateParams() const {
    return {L"BUTTON", Utf16(FCaption), BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0};
}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Handle() != nullptr) SetWindowTextW(Handle(), Utf16(FCaption).c_str());
}

void TButton::Command(WORD code, HWND) {
    if (code == BN_CLICKED) Click();
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {}

TCreateParams TEdit::CreateParams() const {
    return {L"EDIT", Utf16(FText), ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
}

std::string TEdit::Text() const {
    if (Handle() == nullptr) return FText;
    const int length = GetWindowTextLengthW(Handle());
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(), text.data(), length + 1)));
    return Utf8(text);
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    if (Handle() == nullptr) return;
    // The control's own notification is held back: exactly one change per
    // set, whether or not the text differs.
    FQuiet = true;
    SetWindowTextW(Handle(), Utf16(FText).c_str());
    FQuiet = false;
    Change();
}

void TEdit::SetFocus() {
    if (Handle() == nullptr) return;
    ::SetFocus(Handle());
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TEdit::SetMarked(bool marked) {
    if (marked == FMarked) return;
    FMarked = marked;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

HBRUSH TEdit::Background(HDC dc) {
    if (!FMarked) return nullptr;
    // A quarter of the way from the window colour towards red, so that
    // dark schemes stay dark.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const auto towards = [](int from, int to) { return from + (to - from) / 4; };
    const COLORREF tint = RGB(towards(GetRValue(window), 255), towards(GetGValue(window), 0), towards(GetBValue(window), 0));
    if (FMarkBrush == nullptr || FMarkColour != tint) {
        if (FMarkBrush != nullptr) DeleteObject(FMarkBrush);
        FMarkBrush = CreateSolidBrush(tint);
        FMarkColour = tint;
    }
    SetBkColor(dc, tint);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return FMarkBrush;
}

void TEdit::Command(WORD code, HWND) {
    if (code == EN_CHANGE && !FQuiet) Change();
}

void TEdit::DestroyWnd() {
    FText = Text();
    if (FMarkBrush != nullptr) DeleteObject(FMarkBrush);
    FMarkBrush = nullptr;
}

namespace {

// The EDIT control's line ends are CR LF; the program's are LF.
std::wstring WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return Utf16(out);
}

std::string WithoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner) {}

TMemo::~TMemo() {
    if (FFixedFont != nullptr) DeleteObject(FFixedFont);
}

TCreateParams TMemo::CreateParams() const {
    DWORD style = ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP;
    if (FReadOnly) style |= ES_READONLY;
    // Unwrapped lines scroll sideways.
    if (FFixedPitch) style |= ES_AUTOHSCROLL | WS_HSCROLL;
    // Only a rich edit control shows some lines bold; the system's, loaded
    // once from its own folder, as the plain box is not.
    if (!FHeadings.empty() && LoadLibraryExW(L"Msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr)
        return {MSFTEDIT_CLASS, WithCrLf(FText), style, WS_EX_CLIENTEDGE};
    return {L"EDIT", WithCrLf(FText), style, WS_EX_CLIENTEDGE};
}

void TMemo::SetHeadings(std::vector<std::string> headings) {
    const bool rich = !FHeadings.empty();
    FHeadings = std::move(headings);
    // The window's class is fixed when it is made.
    if (Handle() != nullptr && rich != !FHeadings.empty()) {
        FText = Text();
        DestroyHandle();
        HandleNeeded();
    }
    FormatHeadings();
}

bool TMemo::IsRich() const {
    wchar_t name[32] = {};
    return Handle() != nullptr && GetClassNameW(Handle(), name, 32) > 0 && lstrcmpiW(name, MSFTEDIT_CLASS) == 0;
}

void TMemo::FormatHeadings() {
    if (FHeadings.empty() || !IsRich()) return;
    CHARFORMAT2W normal{};
    normal.cbSize = sizeof normal;
    SendMessageW(Handle(), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&normal));
    CHARFORMAT2W heading{};
    heading.cbSize = sizeof heading;
    heading.dwMask = CFM_BOLD | CFM_SIZE;
    heading.dwEffects = CFE_BOLD;
    heading.yHeight = normal.yHeight * 6 / 5;
    // The control ends each line in one character, whatever it was given.
    LONG at = 0;
    std::size_t start = 0;
    while (start <= FText.size()) {
        std::size_t end = FText.find('\n', start);
        if (end == std::string::npos) end = FText.size();
        const std::string line = FText.substr(start, end - start);
        const auto length = static_cast<LONG>(Utf16(line).size());
        if (std::find(FHeadings.begin(), FHeadings.end(), line) != FHeadings.end()) {
            CHARRANGE range{at, at + length};
            SendMessageW(Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            SendMessageW(Handle(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&heading));
        }
        at += length + 1;
        start = end + 1;
    }
    CHARRANGE none{0, 0};
    SendMessageW(Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

void TMemo::CreateWnd() {
    if (FFixedPitch) {
        if (FFixedFont == nullptr) {
            LOGFONTW font{};
            font.lfHeight = -13;
            font.lfCharSet = DEFAULT_CHARSET;
            font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
            FFixedFont = CreateFontIndirectW(&font);
        }
        if (FFixedFont != nullptr) SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FFixedFont), FALSE);
    }
    FormatHeadings();
}

void TMemo::DestroyWnd() { FText = Text(); }

std::string TMemo::Text() const {
    if (Handle() == nullptr) return FText;
    if (IsRich()) {
        // A rich edit control keeps one character per line end; asked for
        // them as pairs, it gives the text as the plain box would.
        GETTEXTLENGTHEX ask{GTL_USECRLF | GTL_NUMCHARS, 1200};
        const auto length = SendMessageW(Handle(), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&ask), 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_USECRLF, 1200, nullptr, nullptr};
        text.resize(static_cast<std::size_t>(
            SendMessageW(Handle(), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()))));
        return WithoutCr(Utf8(text));
    }
    const int length = GetWindowTextLengthW(Handle());
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(), text.data(), length + 1)));
    return WithoutCr(Utf8(text));
}

void TMemo::SetText(const std::string& text) {
    FText = text;
    if (Handle() != nullptr) SetWindowTextW(Handle(), WithCrLf(FText).c_str());
    FormatHeadings();
}

void TMemo::SetReadOnly(bool value) {
    FReadOnly = value;
    if (Handle() != nullptr) SendMessageW(Handle(), EM_SETREADONLY, value ? TRUE : FALSE, 0);
}

void TMemo::SetFixedPitch() {
    if (FFixedPitch) return;
    FFixedPitch = true;
    // The wrapping style is fixed when the window is made.
    if (Handle() != nullptr) {
        FText = Text();
        DestroyHandle();
        HandleNeeded();
    }
}

bool TMemo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_GETDLGCODE) {
        // Tab and Enter go to the dialog manager: Tab leaves the box and
        // Enter presses the default button, as in any read-only text.
        result = DefSubclassProc(Handle(), message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        if (lParam != 0) {
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            if (key->message == WM_KEYDOWN && key->wParam == VK_TAB) result &= ~static_cast<LRESULT>(DLGC_WANTMESSAGE);
        }
        return true;
    }
    return TWinControl::HandleMessage(message, wParam, lParam, result);
}

}  // namespace ringtide
