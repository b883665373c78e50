// The form window with its scrolling canvas, the application's message loop and error display, the cursor, and dispatch.
#include "platform/Forms.h"

#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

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

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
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
    if (FFontHandle != nullptr) DeleteObject(FFontHandle);
    if (FBrush != nullptr) DeleteObject(FBrush);
}

TCreateParams TForm::CreateParams() const {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    return {FormClass, Utf16(FCaption), style, WS_EX_CONTROLPARENT};
}

void TForm::CreateWnd() {
    if (OnDropFiles) DragAcceptFiles(Handle(), TRUE);
    FCanvas = CreateWindowExW(WS_EX_CONTROLPARENT, CanvasClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1,
                              Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    // The canvas passes its children's notifications to the form.
    SetWindowSubclass(FCanvas, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) -> LRESULT {
        auto* form = reinterpret_cast<TForm*>(data);
        LRESULT result = 0;
        // Its own background, and the one themed controls ask it to paint beneath them.
        if (message == WM_ERASEBKGND || message == WM_PRINTCLIENT) {
            RECT r{};
            GetClientRect(window, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, form->FBrush);
            return 1;
        }
        if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
            SetBkColor(reinterpret_cast<HDC>(wParam), SystemColour(form->FColor));
            SetTextColor(reinterpret_cast<HDC>(wParam), SystemColour(form->FFont.Color));
            return reinterpret_cast<LRESULT>(form->FBrush);
        }
        if (message == WM_CTLCOLOREDIT)
            if (auto* edit = dynamic_cast<TEdit*>(TControl::FromHandle(reinterpret_cast<HWND>(lParam))))
                if (HBRUSH brush = edit->Background(reinterpret_cast<HDC>(wParam))) return reinterpret_cast<LRESULT>(brush);
        if ((message == WM_COMMAND || message == WM_NOTIFY || message == WM_SETCURSOR) &&
            form->TControl::HandleMessage(message, wParam, lParam, result))
            return result;
        return DefSubclassProc(window, message, wParam, lParam);
    }, 0, reinterpret_cast<DWORD_PTR>(this));
    UpdateScrollBars();
}

void TForm::DestroyWnd() {
    if (FCanvas != nullptr) DestroyWindow(FCanvas);
    FCanvas = nullptr;
}

void TForm::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Handle() != nullptr) SetWindowTextW(Handle(), Utf16(FCaption).c_str());
}

void TForm::SetColor(TColor color) {
    FColor = color;
    if (FBrush != nullptr) DeleteObject(FBrush);
    FBrush = CreateSolidBrush(SystemColour(FColor));
    if (FCanvas != nullptr) InvalidateRect(FCanvas, nullptr, TRUE);
}

void TForm::SetFont(TFont font) {
    FFont = std::move(font);
    if (FFontHandle != nullptr) DeleteObject(FFontHandle);
    // A negative height is the character height in pixels, internal leading excluded.
    FFontHandle = CreateFontW(FFont.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(FFont.Charset),
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              Utf16(FFont.Name).c_str());
}

void TForm::SetAutoScroll(bool value) {
    FAutoScroll = value;
    UpdateScrollBars();
}

bool TForm::HorzScrollBarVisible() const {
    return Handle() != nullptr && (GetWindowLongW(Handle(), GWL_STYLE) & WS_HSCROLL) != 0;
}

bool TForm::VertScrollBarVisible() const {
    return Handle() != nullptr && (GetWindowLongW(Handle(), GWL_STYLE) & WS_VSCROLL) != 0;
}

int TForm::ClientWidth() const {
    RECT client{};
    if (Handle() != nullptr && GetClientRect(Handle(), &client)) return client.right;
    RECT frame{};
    AdjustWindowRectEx(&frame, CreateParams().Style, FALSE, CreateParams().ExStyle);
    return std::max(0, Width() - static_cast<int>(frame.right - frame.left));
}

int TForm::ClientHeight() const {
    RECT client{};
    if (Handle() != nullptr && GetClientRect(Handle(), &client)) return client.bottom;
    RECT frame{};
    AdjustWindowRectEx(&frame, CreateParams().Style, FALSE, CreateParams().ExStyle);
    return std::max(0, Height() - static_cast<int>(frame.bottom - frame.top));
}

void TForm::SetClientSize(int width, int height) {
    RECT outer{0, 0, width, height};
    const TCreateParams params = CreateParams();
    AdjustWindowRectEx(&outer, Handle() != nullptr ? static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)) : params.Style, FALSE,
                       Handle() != nullptr ? static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)) : params.ExStyle);
    SetBounds(Left(), Top(), outer.right - outer.left, outer.bottom - outer.top);
}

TRect TForm::WorkArea() const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(TargetMonitor(Handle(), FShownOnce), &info)) return {0, 0, Width(), Height()};
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// The layout is in device pixels on every monitor: nothing is scaled.
double TForm::ScaleFactor() const { return 1.0; }

void TForm::ChildBoundsChanged() { UpdateScrollBars(); }

void TForm::BoundsChanged() {
    if (Handle() != nullptr) MoveWindow(Handle(), Left(), Top(), Width(), Height(), TRUE);
}

void TForm::UpdateScrollBars() {
    if (Handle() == nullptr || FCanvas == nullptr) return;
    // The scroll range covers every child control, as far right and down as they reach.
    int right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    // Showing one bar narrows the room for the other: settle in two rounds.
    RECT client{};
    for (int round = 0; round < 2; ++round) {
        GetClientRect(Handle(), &client);
        for (int bar : {SB_HORZ, SB_VERT}) {
            const int extent = bar == SB_HORZ ? right : bottom;
            const int page = bar == SB_HORZ ? client.right : client.bottom;
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            info.nMin = 0;
            info.nMax = FAutoScroll && extent > page ? extent - 1 : 0;
            info.nPage = FAutoScroll && extent > page ? static_cast<UINT>(page) : 0;
            SetScrollInfo(Handle(), bar, &info, TRUE);
        }
    }
    GetClientRect(Handle(), &client);
    FScrollX = std::clamp(FScrollX, 0, std::max(0, right - static_cast<int>(client.right)));
    FScrollY = std::clamp(FScrollY, 0, std::max(0, bottom - static_cast<int>(client.bottom)));
    if (!FAutoScroll) FScrollX = FScrollY = 0;
    SetScrollPos(Handle(), SB_HORZ, FScrollX, TRUE);
    SetScrollPos(Handle(), SB_VERT, FScrollY, TRUE);
    MoveWindow(FCanvas, -FScrollX, -FScrollY, std::max<int>(right, client.right), std::max<int>(bottom, client.bottom), TRUE);
}

void TForm::Scroll(int bar, WORD request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(Handle(), bar, &info);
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
    (bar == SB_HORZ ? FScrollX : FScrollY) = std::max(0, at);
    UpdateScrollBars();
}

bool TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_CLOSE:
            // The window stays until the application destroys it; closing the
            // main form ends the message loop.
            ShowWindow(Handle(), SW_HIDE);
            if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
            result = 0;
            return true;
        case WM_SIZE:
            UpdateScrollBars();
            if (OnResize) Dispatch([this] { OnResize(this); });
            return false;
        case WM_ACTIVATE:
            // A window that is no dialog keeps no focus of its own: the
            // control that had it gets it back, after a message box as after
            // another program.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(Handle(), focus)) FFocused = focus;
                return false;
            }
            if (FFocused != nullptr && IsWindow(FFocused) && IsChild(Handle(), FFocused)) {
                ::SetFocus(FFocused);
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
            if (OnDropFiles && !files.empty()) Dispatch([this, files] { OnDropFiles(this, files); });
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
            return TControl::HandleMessage(message, wParam, lParam, result);
        default: return TControl::HandleMessage(message, wParam, lParam, result);
    }
}

void TForm::Show() {
    const bool first = Handle() == nullptr;
    HandleNeeded();
    if (first) {
        SendMessageW(FCanvas, WM_SETFONT, reinterpret_cast<WPARAM>(FFontHandle), FALSE);
        for (int i = 0; i < ControlCount(); ++i) Controls(i)->HandleNeeded();
        UpdateTabChain();
        UpdateScrollBars();
    }
    if (!FShownOnce && FPosition != TPosition::poDesigned) {
        // Centred on the work area, but a window larger than it keeps its
        // title bar and top-left controls on it.
        const TRect area = WorkArea();
        int x = std::max(area.Left, area.Left + (area.Width() - Width()) / 2);
        int y = std::max(area.Top, area.Top + (area.Height() - Height()) / 2);
        if (FPosition == TPosition::poCascade) {
            if (LastCascaded != nullptr && LastCascaded != Handle() && IsWindow(LastCascaded) && IsWindowVisible(LastCascaded)) {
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
            LastCascaded = Handle();
        }
        SetBounds(x, y, Width(), Height());
    }
    if (OnDropFiles) DragAcceptFiles(Handle(), TRUE);
    const bool firstShow = !FShownOnce;
    FShownOnce = true;
    ShowWindow(Handle(), SW_SHOW);
    if (!firstShow) {
        // Shown again: it comes to the front as the active window.
        SetForegroundWindow(Handle());
        return;
    }
    // Shown for the first time: the window becomes the active one, with the
    // keyboard focus on the first control in tab order.
    SetForegroundWindow(Handle());
    for (TControl* c : TabList())
        if (c->CanFocus()) {
            c->SetFocus();
            break;
        }
}

bool TForm::Visible() const { return Handle() != nullptr && IsWindowVisible(Handle()); }

void TForm::Close() {
    if (Handle() != nullptr) SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    FCursor = cursor;
    // At once, not only at the pointer's next move: a draw holds the message loop.
    ::SetCursor(LoadCursorW(nullptr, FCursor == crHourGlass ? IDC_WAIT : IDC_ARROW));
}

TApplication::TApplication(int&, char**) : TComponent(nullptr) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    if (FAccelerators != nullptr) DestroyAcceleratorTable(FAccelerators);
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
            const HWND form = FMainForm->Handle();
            const bool inForm = form != nullptr && (message.hwnd == form || IsChild(form, message.hwnd));
            // The keys of a window's own commands, then the pattern's menu.
            if (RunShortCut(message)) continue;
            if (inForm && FAccelerators != nullptr && TranslateAcceleratorW(form, FAccelerators, &message)) continue;
            // Tab, the arrow keys among the radio buttons, Enter and Space,
            // in every form of ours.
            const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root != nullptr && dynamic_cast<TForm*>(TControl::FromHandle(root)) != nullptr && IsDialogMessageW(root, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    FMainForm = nullptr;
    DestroyComponents();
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
