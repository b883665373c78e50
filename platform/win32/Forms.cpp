// The form window with its scrolling canvas, the application's message loop and error display, the cursor, and dispatch.
#include "platform/Forms.h"

#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ringtide {

namespace {

TScreen TheScreen;

constexpr const wchar_t* FormClass = L"RingtideForm";
constexpr const wchar_t* CanvasClass = L"RingtideCanvas";

COLORREF SystemColour(TColor colour) {
    if (colour == clBtnFace) return GetSysColor(COLOR_BTNFACE);
    if (colour == clWindowText) return GetSysColor(COLOR_WINDOWTEXT);
    return static_cast<COLORREF>(colour) & 0xFFFFFF;
}

// The form shown last with poCascade; the next one cascades from it.
HWND LastCascaded = nullptr;

// The monitor a window shows on; before it first shows, the one it will open
// on: the active window's, else the primary.
HMONITOR TargetMonitor(HWND window, bool shown) {
    const HWND active = GetActiveWindow();
    return MonitorFromWindow(shown && window != nullptr ? window : active, MONITOR_DEFAULTTOPRIMARY);
}

// The height of a window's title bar with the frame above it: from the
// window's top edge down to its client area.
int TitleBarHeight(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    return std::max<int>(client.y - outer.top, GetSystemMetrics(SM_CYCAPTION));
}

}  // namespace

TApplication* Application = nullptr;
TScreen* Screen = &TheScreen;

namespace {

// The form's window, the canvas its controls live on, and the font and
// background they show.
struct TFormNative : TControl::TNative {
    using TNative::TNative;
    ~TFormNative() override {
        if (Font != nullptr) DeleteObject(Font);
        if (Brush != nullptr) DeleteObject(Brush);
    }
    TForm& Form() const { return static_cast<TForm&>(Control); }
    TCreateParams CreateParams() const override {
        return {FormClass, Utf16(Form().Caption()), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    }
    HWND ClientHandle() const override { return Canvas; }
    HFONT FontHandle() const override { return Font; }
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void UpdateScrollBars();
    void Scroll(int bar, WORD request);
    static LRESULT CALLBACK CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

    HWND Canvas = nullptr;
    HWND Focused = nullptr;  // the control that had the focus when the window was last deactivated
    HFONT Font = nullptr;
    HBRUSH Brush = nullptr;
    int ScrollX = 0, ScrollY = 0;
};

TFormNative& NativeOf(const TForm& form) { return static_cast<TFormNative&>(form.Native()); }

// The canvas passes its children's notifications to the form.
LRESULT CALLBACK TFormNative::CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* native = reinterpret_cast<TFormNative*>(data);
    const TForm& form = native->Form();
    LRESULT result = 0;
    // Its own background, and the one themed controls ask it to paint beneath them.
    if (message == WM_ERASEBKGND || message == WM_PRINTCLIENT) {
        RECT r{};
        GetClientRect(window, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, native->Brush);
        return 1;
    }
    if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
        SetBkColor(reinterpret_cast<HDC>(wParam), SystemColour(form.Color()));
        SetTextColor(reinterpret_cast<HDC>(wParam), SystemColour(form.Font().Color));
        return reinterpret_cast<LRESULT>(native->Brush);
    }
    if (message == WM_CTLCOLOREDIT)
        if (TControl* control = ControlOfWindow(reinterpret_cast<HWND>(lParam)))
            if (HBRUSH brush = control->Native().Background(reinterpret_cast<HDC>(wParam))) return reinterpret_cast<LRESULT>(brush);
    if ((message == WM_COMMAND || message == WM_NOTIFY || message == WM_SETCURSOR) &&
        native->TNative::HandleMessage(message, wParam, lParam, result))
        return result;
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TFormNative>(*this)) {
    for (const wchar_t* name : {FormClass, CanvasClass}) {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &c)) continue;
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        c.hIcon = LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
        c.lpszClassName = name;
        RegisterClassExW(&c);
    }
    SetFont(FFont);
    SetColor(FColor);
}

TForm::~TForm() {
    // Child windows go before the form's own window, each keeping what it
    // must (an edit box its text) before its window is gone.
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->DestroyHandle();
    DestroyHandle();
}

void TForm::CreateWnd() {
    TFormNative& native = NativeOf(*this);
    if (OnDropFiles) DragAcceptFiles(native.Handle, TRUE);
    native.Canvas = CreateWindowExW(WS_EX_CONTROLPARENT, CanvasClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1,
                                    native.Handle, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(native.Canvas, TFormNative::CanvasProc, 0, reinterpret_cast<DWORD_PTR>(&native));
    native.UpdateScrollBars();
}

void TForm::DestroyWnd() {
    TFormNative& native = NativeOf(*this);
    if (native.Canvas != nullptr) DestroyWindow(native.Canvas);
    native.Canvas = nullptr;
}

void TForm::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (HandleOf(*this) != nullptr) SetWindowTextW(HandleOf(*this), Utf16(FCaption).c_str());
}

void TForm::SetColor(TColor color) {
    FColor = color;
    TFormNative& native = NativeOf(*this);
    if (native.Brush != nullptr) DeleteObject(native.Brush);
    native.Brush = CreateSolidBrush(SystemColour(FColor));
    if (native.Canvas != nullptr) InvalidateRect(native.Canvas, nullptr, TRUE);
}

void TForm::SetFont(TFont font) {
    FFont = std::move(font);
    TFormNative& native = NativeOf(*this);
    if (native.Font != nullptr) DeleteObject(native.Font);
    // A negative height is the character height in pixels, internal leading excluded.
    native.Font = CreateFontW(FFont.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(FFont.Charset),
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              Utf16(FFont.Name).c_str());
}

void TForm::SetAutoScroll(bool value) {
    FAutoScroll = value;
    NativeOf(*this).UpdateScrollBars();
}

bool TForm::HorzScrollBarVisible() const {
    return HandleOf(*this) != nullptr && (GetWindowLongW(HandleOf(*this), GWL_STYLE) & WS_HSCROLL) != 0;
}

bool TForm::VertScrollBarVisible() const {
    return HandleOf(*this) != nullptr && (GetWindowLongW(HandleOf(*this), GWL_STYLE) & WS_VSCROLL) != 0;
}

namespace {

// What the frame of a form without a window would take off its outer size.
RECT FrameOf(const TForm& form) {
    RECT frame{};
    const TCreateParams params = form.Native().CreateParams();
    AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    return frame;
}

}  // namespace

int TForm::ClientWidth() const {
    RECT client{};
    if (HandleOf(*this) != nullptr && GetClientRect(HandleOf(*this), &client)) return client.right;
    const RECT frame = FrameOf(*this);
    return std::max(0, Width() - static_cast<int>(frame.right - frame.left));
}

int TForm::ClientHeight() const {
    RECT client{};
    if (HandleOf(*this) != nullptr && GetClientRect(HandleOf(*this), &client)) return client.bottom;
    const RECT frame = FrameOf(*this);
    return std::max(0, Height() - static_cast<int>(frame.bottom - frame.top));
}

void TForm::SetClientSize(int width, int height) {
    RECT outer{0, 0, width, height};
    const HWND window = HandleOf(*this);
    const TCreateParams params = Native().CreateParams();
    AdjustWindowRectEx(&outer, window != nullptr ? static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) : params.Style, FALSE,
                       window != nullptr ? static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) : params.ExStyle);
    SetBounds(Left(), Top(), outer.right - outer.left, outer.bottom - outer.top);
}

TRect TForm::WorkArea() const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(TargetMonitor(HandleOf(*this), FShownOnce), &info)) return {0, 0, Width(), Height()};
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// The layout is in device pixels on every monitor: nothing is scaled.
double TForm::ScaleFactor() const { return 1.0; }

TRect TForm::ScreenBounds() const {
    RECT frame{};
    if (HandleOf(*this) == nullptr || !IsWindowVisible(HandleOf(*this)) || !GetWindowRect(HandleOf(*this), &frame))
        return {Left(), Top(), Left() + Width(), Top() + Height()};
    return {frame.left, frame.top, frame.right, frame.bottom};
}

void TForm::ChildBoundsChanged() { NativeOf(*this).UpdateScrollBars(); }

void TForm::BoundsChanged() {
    if (HandleOf(*this) != nullptr) MoveWindow(HandleOf(*this), Left(), Top(), Width(), Height(), TRUE);
}

void TFormNative::UpdateScrollBars() {
    if (Handle == nullptr || Canvas == nullptr) return;
    const TForm& form = Form();
    // The scroll range covers every child control, as far right and down as they reach.
    int right = 0, bottom = 0;
    for (int i = 0; i < form.ControlCount(); ++i) {
        const TControl* c = form.Controls(i);
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    // Showing one bar narrows the room for the other: settle in two rounds.
    RECT client{};
    for (int round = 0; round < 2; ++round) {
        GetClientRect(Handle, &client);
        for (int bar : {SB_HORZ, SB_VERT}) {
            const int extent = bar == SB_HORZ ? right : bottom;
            const int page = bar == SB_HORZ ? client.right : client.bottom;
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            info.nMin = 0;
            info.nMax = form.AutoScroll() && extent > page ? extent - 1 : 0;
            info.nPage = form.AutoScroll() && extent > page ? static_cast<UINT>(page) : 0;
            SetScrollInfo(Handle, bar, &info, TRUE);
        }
    }
    GetClientRect(Handle, &client);
    ScrollX = std::clamp(ScrollX, 0, std::max(0, right - static_cast<int>(client.right)));
    ScrollY = std::clamp(ScrollY, 0, std::max(0, bottom - static_cast<int>(client.bottom)));
    if (!form.AutoScroll()) ScrollX = ScrollY = 0;
    SetScrollPos(Handle, SB_HORZ, ScrollX, TRUE);
    SetScrollPos(Handle, SB_VERT, ScrollY, TRUE);
    MoveWindow(Canvas, -ScrollX, -ScrollY, std::max<int>(right, client.right), std::max<int>(bottom, client.bottom), TRUE);
}

void TFormNative::Scroll(int bar, WORD request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(Handle, bar, &info);
    int at = info.nPos;
    const int line = 16, page = static_cast<int>(info.nPage);
    switch (request) {
        case SB_LINEUP: at -= line; break;
        case SB_LINEDOWN: at += line; break;
        case SB_PAGEUP: at -= page; break;
        case SB_PAGEDOWN: at += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: at = info.nTrackPos; break;
        case SB_TOP: at = info.nMin; break;
        case SB_BOTTOM: at = info.nMax; break;
        default: return;
    }
    (bar == SB_HORZ ? ScrollX : ScrollY) = std::max(0, at);
    UpdateScrollBars();
}

namespace {

// Set once the end of the session is ending the program. The forms'
// destruction may let the system deliver another form's message meanwhile:
// that one is answered, and the destruction goes on.
bool EndingWithTheSession = false;

// The session ends, and the system may end the process as soon as the
// message is answered: the program ends here as closing its main form ends
// it, the measuring stopped and the forms destroyed, so that what they keep
// is stored. Then the process ends, without returning to the handler's
// callers: a message box's or a dialog's loop beneath it would go on with
// windows and objects that are gone.
void EndWithTheSession(TApplication& application) {
    if (EndingWithTheSession) return;
    EndingWithTheSession = true;
    if (TForm* form = application.MainForm()) form->Close();
    application.Terminate();
    application.DestroyForms();
    std::exit(0);
}

}  // namespace

bool TFormNative::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    TForm* form = &Form();
    switch (message) {
        case WM_QUERYENDSESSION:
            // Nothing is left unsaved: the session may end.
            result = TRUE;
            return true;
        case WM_ENDSESSION:
            // Every form of the program's is told; the first to hear ends it.
            // When the session goes on after all, so does the program.
            if (wParam != FALSE && Application != nullptr) EndWithTheSession(*Application);
            result = 0;
            return true;
        case WM_CLOSE:
            // The window stays until the application destroys it; closing the
            // main form ends the message loop.
            ShowWindow(Handle, SW_HIDE);
            if (Application != nullptr && Application->MainForm() == form) Application->Terminate();
            result = 0;
            return true;
        case WM_SIZE:
            UpdateScrollBars();
            if (form->OnResize) Dispatch([form] { form->OnResize(form); });
            return false;
        case WM_ACTIVATE:
            // A window that is no dialog keeps no focus of its own: the
            // control that had it gets it back, after a message box as after
            // another program.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(Handle, focus)) Focused = focus;
                return false;
            }
            if (Focused != nullptr && IsWindow(Focused) && IsChild(Handle, Focused)) {
                ::SetFocus(Focused);
                result = 0;
                return true;
            }
            return false;
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            std::vector<std::string> files;
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                std::wstring name(static_cast<std::size_t>(DragQueryFileW(drop, i, nullptr, 0)) + 1, L'\0');
                name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
                files.push_back(Utf8(name));
            }
            DragFinish(drop);
            if (form->OnDropFiles && !files.empty()) Dispatch([form, files] { form->OnDropFiles(form, files); });
            result = 0;
            return true;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            Scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
            result = 0;
            return true;
        case WM_COMMAND:
            if (lParam == 0 && HIWORD(wParam) == 1) {
                // An accelerator: the menu item with that command.
                if (TMenuItem* item = MenuItemOfCommand(LOWORD(wParam))) Dispatch([item] { item->Click(); });
                result = 0;
                return true;
            }
            if (lParam == 0 && LOWORD(wParam) == IDOK) {
                // Enter: the dialog manager's default command presses the focused button.
                const HWND focus = GetFocus();
                wchar_t className[16] = {};
                GetClassNameW(focus, className, 16);
                if (focus != nullptr && lstrcmpiW(className, L"Button") == 0 &&
                    (GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
                    SendMessageW(focus, BM_CLICK, 0, 0);
                result = 0;
                return true;
            }
            return TNative::HandleMessage(message, wParam, lParam, result);
        default: return TNative::HandleMessage(message, wParam, lParam, result);
    }
}

void TForm::Show() {
    TFormNative& native = NativeOf(*this);
    const bool first = native.Handle == nullptr;
    HandleNeeded();
    if (first) {
        SendMessageW(native.Canvas, WM_SETFONT, reinterpret_cast<WPARAM>(native.Font), FALSE);
        for (int i = 0; i < ControlCount(); ++i) Controls(i)->HandleNeeded();
        UpdateTabChain();
        native.UpdateScrollBars();
    }
    if (!FShownOnce && FPosition != TPosition::poDesigned) {
        // Centred on the work area, but a window larger than it keeps its
        // title bar and top-left controls on it.
        const TRect area = WorkArea();
        // A scrolling window larger than the work area takes the work area;
        // its scroll bars show the rest.
        if (FAutoScroll && (Width() > area.Width() || Height() > area.Height()))
            SetBounds(Left(), Top(), std::min(Width(), area.Width()), std::min(Height(), area.Height()));
        int x = std::max(area.Left, area.Left + (area.Width() - Width()) / 2);
        int y = std::max(area.Top, area.Top + (area.Height() - Height()) / 2);
        if (FPosition == TPosition::poCascade) {
            if (LastCascaded != nullptr && LastCascaded != native.Handle && IsWindow(LastCascaded) && IsWindowVisible(LastCascaded)) {
                RECT last{};
                GetWindowRect(LastCascaded, &last);
                const int step = TitleBarHeight(LastCascaded);
                x = last.left + step;
                y = last.top + step;
                // Past the work area's right or bottom edge the cascade starts
                // again at its left or top.
                if (x + Width() > area.Right) x = area.Left;
                if (y + Height() > area.Bottom) y = area.Top;
            }
            LastCascaded = native.Handle;
        }
        SetBounds(x, y, Width(), Height());
    }
    if (OnDropFiles) DragAcceptFiles(native.Handle, TRUE);
    const bool firstShow = !FShownOnce;
    FShownOnce = true;
    ShowWindow(native.Handle, SW_SHOW);
    if (!firstShow) {
        // Shown again: it comes to the front as the active window.
        SetForegroundWindow(native.Handle);
        return;
    }
    // Shown for the first time: the window becomes the active one, with the
    // keyboard focus on the first control in tab order.
    SetForegroundWindow(native.Handle);
    for (TControl* c : TabList())
        if (c->CanFocus()) {
            c->SetFocus();
            break;
        }
}

bool TForm::Visible() const { return HandleOf(*this) != nullptr && IsWindowVisible(HandleOf(*this)); }

void TForm::Close() {
    if (HandleOf(*this) != nullptr) SendMessageW(HandleOf(*this), WM_CLOSE, 0, 0);
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    FCursor = cursor;
    // At once, not only at the pointer's next move: a draw holds the message loop.
    ::SetCursor(LoadCursorW(nullptr, FCursor == crHourGlass ? IDC_WAIT : IDC_ARROW));
}

struct TApplication::TNative {
    // Keyboard shortcuts of the menus, translated in the message loop.
    HACCEL Accelerators = nullptr;
};

void SetAccelerators(HACCEL table) {
    if (Application == nullptr) return;
    HACCEL& current = Application->Native().Accelerators;
    if (current != nullptr && current != table) DestroyAcceleratorTable(current);
    current = table;
}

TApplication::TApplication(int&, char**) : TComponent(nullptr), FNative(std::make_unique<TNative>()) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    if (FNative->Accelerators != nullptr) DestroyAcceleratorTable(FNative->Accelerators);
    Application = nullptr;
}

void TApplication::SetDesktopIdentity(const std::string&, const std::string&, const std::vector<std::string>&) {
    // Windows knows the program by its executable: the taskbar groups its
    // windows by it, and the icon is the executable's own resource.
}

void TApplication::Run() {
    if (FMainForm != nullptr) {
        Dispatch([this] { FMainForm->Show(); });
        MSG message{};
        while (!FTerminated && GetMessageW(&message, nullptr, 0, 0) > 0) {
            const HWND form = HandleOf(*FMainForm);
            const bool inForm = form != nullptr && (message.hwnd == form || IsChild(form, message.hwnd));
            // The keys of a window's own commands, then the pattern's menu.
            if (RunShortCut(message)) continue;
            const HACCEL accelerators = FNative->Accelerators;
            if (inForm && accelerators != nullptr && TranslateAcceleratorW(form, accelerators, &message)) continue;
            // Tab, the arrow keys among the radio buttons, Enter and Space,
            // in every form of ours.
            const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root != nullptr && dynamic_cast<TForm*>(ControlOfWindow(root)) != nullptr && IsDialogMessageW(root, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DestroyForms();
}

void TApplication::Terminate() {
    if (FTerminated) return;
    FTerminated = true;
    PostQuitMessage(0);
}

namespace {

// Handlers waiting for the message loop, run in order by a thread timer of
// no delay: its message comes once the messages already waiting are handled.
std::vector<std::function<void()>> QueuedHandlers;

void CALLBACK RunQueuedHandlers(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    std::vector<std::function<void()>> handlers;
    handlers.swap(QueuedHandlers);
    for (const auto& handler : handlers) Dispatch(handler);
}

}  // namespace

void QueueHandler(std::function<void()> handler) {
    QueuedHandlers.push_back(std::move(handler));
    if (QueuedHandlers.size() == 1) SetTimer(nullptr, 0, 0, RunQueuedHandlers);
}

}  // namespace ringtide
