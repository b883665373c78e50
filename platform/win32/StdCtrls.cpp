// Label, push button, edit box and text box on the system's own controls.
#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <vector>

namespace ringtide {

namespace {

struct TLabelNative : TControl::TNative {
    using TNative::TNative;
    TCreateParams CreateParams() const override {
        return {L"STATIC", Utf16(static_cast<const TLabel&>(Control).Caption()), SS_LEFT | SS_NOPREFIX, 0};
    }
};

// Screen readers name an edit box after the label just before it in the
// window order; the tab chain keeps controls' windows in their own order,
// so the name is given outright as well.
void NameFocusControl(const TLabel& label) {
    const TWinControl* named = label.FocusControl();
    if (named == nullptr || HandleOf(label) == nullptr || HandleOf(*named) == nullptr) return;
    if (named->AccessibleName().empty()) {
        std::string name;
        for (char c : label.Caption())
            if (c != '&') name += c;
        SetAccessibleWindowName(HandleOf(*named), CHILDID_SELF, name);
    }
}

}  // namespace

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, std::make_unique<TLabelNative>(*this)) {}

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (HandleOf(*this) != nullptr) SetWindowTextW(HandleOf(*this), Utf16(FCaption).c_str());
    BoundsChanged();
}

void TLabel::CreateWnd() {
    BoundsChanged();
    NameFocusControl(*this);
}

void TLabel::SetFocusControl(TWinControl* control) {
    FFocusControl = control;
    NameFocusControl(*this);
}

void TLabel::BoundsChanged() {
    const HWND window = HandleOf(*this);
    if (window == nullptr) return;
    // The text's extent in the label's font.
    const HDC dc = GetDC(window);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    const std::wstring text = Utf16(FCaption);
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(window, dc);
    SetWindowPos(window, nullptr, 0, 0, std::max<int>(Width(), extent.right), std::max<int>(Height(), extent.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

struct TButtonNative : TControl::TNative {
    using TNative::TNative;
    TCreateParams CreateParams() const override {
        return {L"BUTTON", Utf16(static_cast<const TButton&>(Control).Caption()), BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0};
    }
    void Command(WORD code, HWND) override {
        if (code == BN_CLICKED) static_cast<TButton&>(Control).Click();
    }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TButtonNative>(*this)) {}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (HandleOf(*this) != nullptr) SetWindowTextW(HandleOf(*this), Utf16(FCaption).c_str());
}

struct TEdit::TNative : TControl::TNative {
    using TControl::TNative::TNative;
    TEdit& Edit() const { return static_cast<TEdit&>(Control); }
    TCreateParams CreateParams() const override {
        return {L"EDIT", Utf16(Edit().FText), ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
    }
    void Command(WORD code, HWND) override {
        if (code == EN_CHANGE && !Quiet) Edit().Change();
    }
    HBRUSH Background(HDC dc) override;
    ~TNative() override {
        if (MarkBrush != nullptr) DeleteObject(MarkBrush);
    }

    bool Quiet = false;  // the text is being set from code
    HBRUSH MarkBrush = nullptr;
    COLORREF MarkColour = 0;
};

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(*this)) {}

std::string TEdit::Text() const {
    const HWND window = HandleOf(*this);
    if (window == nullptr) return FText;
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Utf8(text);
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    auto& native = static_cast<TNative&>(Native());
    if (native.Handle == nullptr) return;
    // The control's own notification is held back: exactly one change per
    // set, whether or not the text differs.
    native.Quiet = true;
    SetWindowTextW(native.Handle, Utf16(FText).c_str());
    native.Quiet = false;
    Change();
}

void TEdit::SetFocus() {
    const HWND window = HandleOf(*this);
    if (window == nullptr) return;
    ::SetFocus(window);
    SendMessageW(window, EM_SETSEL, 0, -1);
}

void TEdit::SetMarked(bool marked) {
    if (marked == FMarked) return;
    FMarked = marked;
    if (HandleOf(*this) != nullptr) InvalidateRect(HandleOf(*this), nullptr, TRUE);
}

HBRUSH TEdit::TNative::Background(HDC dc) {
    if (!Edit().Marked()) return nullptr;
    // A quarter of the way from the window colour towards red, so that
    // dark schemes stay dark.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const auto towards = [](int from, int to) { return from + (to - from) / 4; };
    const COLORREF tint = RGB(towards(GetRValue(window), 255), towards(GetGValue(window), 0), towards(GetBValue(window), 0));
    if (MarkBrush == nullptr || MarkColour != tint) {
        if (MarkBrush != nullptr) DeleteObject(MarkBrush);
        MarkBrush = CreateSolidBrush(tint);
        MarkColour = tint;
    }
    SetBkColor(dc, tint);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return MarkBrush;
}

// The window is made with the text (its CreateParams).
void TEdit::CreateWnd() {}

void TEdit::DestroyWnd() { FText = Text(); }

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

struct TMemo::TNative : TControl::TNative {
    using TControl::TNative::TNative;
    TMemo& Memo() const { return static_cast<TMemo&>(Control); }
    TCreateParams CreateParams() const override {
        const TMemo& memo = Memo();
        DWORD style = ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP;
        if (memo.FReadOnly) style |= ES_READONLY;
        // Unwrapped lines scroll sideways.
        if (memo.FFixedPitch) style |= ES_AUTOHSCROLL | WS_HSCROLL;
        // Only a rich edit control shows some lines bold; the system's, loaded
        // once from its own folder, as the plain box is not.
        if (!memo.FHeadings.empty() && LoadLibraryExW(L"Msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr)
            return {MSFTEDIT_CLASS, WithCrLf(memo.FText), style, WS_EX_CLIENTEDGE};
        return {L"EDIT", WithCrLf(memo.FText), style, WS_EX_CLIENTEDGE};
    }
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    ~TNative() override {
        if (FixedFont != nullptr) DeleteObject(FixedFont);
    }
    bool IsRich() const {
        wchar_t name[32] = {};
        return Handle != nullptr && GetClassNameW(Handle, name, 32) > 0 && lstrcmpiW(name, MSFTEDIT_CLASS) == 0;
    }

    HFONT FixedFont = nullptr;
};

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TNative>(*this)) {}

void TMemo::SetHeadings(std::vector<std::string> headings) {
    const bool rich = !FHeadings.empty();
    FHeadings = std::move(headings);
    // The window's class is fixed when it is made.
    if (HandleAllocated() && rich != !FHeadings.empty()) {
        FText = Text();
        DestroyHandle();
        HandleNeeded();
    }
    FormatHeadings();
}

void TMemo::FormatHeadings() {
    const HWND window = HandleOf(*this);
    if (FHeadings.empty() || !static_cast<TNative&>(Native()).IsRich()) return;
    CHARFORMAT2W normal{};
    normal.cbSize = sizeof normal;
    SendMessageW(window, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&normal));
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
            SendMessageW(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            SendMessageW(window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&heading));
        }
        at += length + 1;
        start = end + 1;
    }
    CHARRANGE none{0, 0};
    SendMessageW(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
}

void TMemo::CreateWnd() {
    auto& native = static_cast<TNative&>(Native());
    if (FFixedPitch) {
        if (native.FixedFont == nullptr) {
            LOGFONTW font{};
            font.lfHeight = -13;
            font.lfCharSet = DEFAULT_CHARSET;
            font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
            native.FixedFont = CreateFontIndirectW(&font);
        }
        if (native.FixedFont != nullptr) SendMessageW(native.Handle, WM_SETFONT, reinterpret_cast<WPARAM>(native.FixedFont), FALSE);
    }
    FormatHeadings();
}

void TMemo::DestroyWnd() { FText = Text(); }

std::string TMemo::Text() const {
    const HWND window = HandleOf(*this);
    if (window == nullptr) return FText;
    if (static_cast<TNative&>(Native()).IsRich()) {
        // A rich edit control keeps one character per line end; asked for
        // them as pairs, it gives the text as the plain box would.
        GETTEXTLENGTHEX ask{GTL_USECRLF | GTL_NUMCHARS, 1200};
        const auto length = SendMessageW(window, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&ask), 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_USECRLF, 1200, nullptr, nullptr};
        text.resize(static_cast<std::size_t>(
            SendMessageW(window, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()))));
        return WithoutCr(Utf8(text));
    }
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return WithoutCr(Utf8(text));
}

void TMemo::SetText(const std::string& text) {
    FText = text;
    if (HandleOf(*this) != nullptr) SetWindowTextW(HandleOf(*this), WithCrLf(FText).c_str());
    FormatHeadings();
}

void TMemo::SetReadOnly(bool value) {
    FReadOnly = value;
    if (HandleOf(*this) != nullptr) SendMessageW(HandleOf(*this), EM_SETREADONLY, value ? TRUE : FALSE, 0);
}

void TMemo::SetFixedPitch() {
    if (FFixedPitch) return;
    FFixedPitch = true;
    // The wrapping style is fixed when the window is made.
    if (HandleAllocated()) {
        FText = Text();
        DestroyHandle();
        HandleNeeded();
    }
}

bool TMemo::TNative::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_GETDLGCODE) {
        // Tab and Enter go to the dialog manager: Tab leaves the box and
        // Enter presses the default button, as in any read-only text.
        result = DefSubclassProc(Handle, message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        if (lParam != 0) {
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            if (key->message == WM_KEYDOWN && key->wParam == VK_TAB) result &= ~static_cast<LRESULT>(DLGC_WANTMESSAGE);
        }
        return true;
    }
    return TControl::TNative::HandleMessage(message, wParam, lParam, result);
}

}  // namespace ringtide
