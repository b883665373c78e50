// Image view painted from an 8-bit DIB 1:1, the full-screen window, the radio group, and the timer.
#include "platform/ExtCtrls.h"

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <algorithm>
#include <vector>

#include <windowsx.h>

namespace ringtide {

namespace {

// These names tie window creation to registration: the constructors below register a class under
// its name, and the windows are later created by that name.
constexpr const wchar_t* ImageClass = L"RingtideImage";
constexpr const wchar_t* FullScreenClass = L"RingtideFullScreen";
constexpr const wchar_t* TimerClass = L"RingtideTimer";

// The lookup by name comes first, so a second object of the same kind returns early. The
// procedure, style, background and cursor of a class are therefore those of the first successful
// call.
void RegisterClassOnce(const wchar_t* name, WNDPROC procedure, UINT style, HBRUSH background, HCURSOR cursor) {
    WNDCLASSEXW c{};
    // The system reads the structure's size in both the lookup and the registration, so it is set
    // before either.
    c.cbSize = sizeof c;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &c)) return;
    c.style = style;
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = cursor;
    c.hbrBackground = background;
    c.lpszClassName = name;
    c.hIcon = LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&c);
}

// The bitmap's header and colour table for the system: rows top row first,
// as the bitmap keeps them; an 8-bit one with its palette, entry for entry.
struct TDibInfo {
    // The colour table must follow the header directly: together they have the layout of a
    // BITMAPINFO with 256 colours, which is what the drawing calls cast this to.
    BITMAPINFOHEADER Header;
    RGBQUAD Colours[256];
};

TDibInfo DibInfo(const TBitmap* bitmap) {
    TDibInfo info{};
    info.Header.biSize = sizeof info.Header;
    info.Header.biWidth = bitmap->Width();
    // A negative height marks the rows as running from the top down. A bitmap 480 rows high gives
    // -480; a positive value would draw it upside down.
    info.Header.biHeight = -bitmap->Height();
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(bitmap->BitsPerPixel());
    info.Header.biCompression = BI_RGB;
    if (bitmap->BitsPerPixel() == 8) {
        info.Header.biClrUsed = 256;
        // Without a palette, or past the end of a short one, the entries keep the zeros of the
        // initialisation and show as black. Entries beyond 256 are ignored. Red and blue change
        // places because RGBQUAD stores blue first.
        if (HPALETTE palette = bitmap->Palette()) {
            const auto entries = palette->Entries();
            for (std::size_t i = 0; i < entries.size() && i < 256; ++i)
                info.Colours[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        }
    }
    return info;
}

// Draws at the top left corner and leaves the area beyond the bitmap alone, so filling that is up
// to the caller. A picture without a bitmap, or with an empty one, draws nothing.
void PaintBitmap(HDC dc, TPicture& picture) {
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    if (bitmap == nullptr || bitmap->Empty()) return;
    const TDibInfo info = DibInfo(bitmap);
    // One bitmap pixel to one device pixel: no stretching, no colour matching.
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(bitmap->Width()), static_cast<DWORD>(bitmap->Height()), 0, 0, 0,
                      static_cast<UINT>(bitmap->Height()), bitmap->ScanLine(0), reinterpret_cast<const BITMAPINFO*>(&info),
                      DIB_RGB_COLORS);
}

// Draws a picture larger than the view scaled down to fit it, its
// proportions kept, each target pixel the average of its area (halftone);
// false when it fits as it is. Either way the rest of the view gets the
// background.
bool PaintScaledDown(HDC dc, TPicture& picture, const RECT& view, HBRUSH background) {
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    // No bitmap counts as 0 by 0. That fits any view, so the whole view becomes background and the
    // method returns before the pointer is used.
    const int w = bitmap != nullptr ? bitmap->Width() : 0, h = bitmap != nullptr ? bitmap->Height() : 0;
    const int roomW = view.right - view.left, roomH = view.bottom - view.top;
    const bool fits = w <= roomW && h <= roomH;
    int fitW = w, fitH = h;
    if (!fits) {
        // The smaller of the two ratios, in integers: w * roomH against h * roomW.
        const bool byWidth = static_cast<long long>(w) * roomH >= static_cast<long long>(h) * roomW;
        // A picture of 800 by 600 in a view of 400 by 400 compares 320000 with 240000, so the
        // width decides: fitW is 400 and fitH is 600 * 400 / 800 = 300. The products are taken in
        // 64 bits so that large sizes do not overflow.
        fitW = byWidth ? roomW : static_cast<int>(static_cast<long long>(w) * roomH / h);
        fitH = byWidth ? static_cast<int>(static_cast<long long>(h) * roomW / w) : roomH;
    }
    // The right strip has the view's full height and the lower one just the picture's width, so
    // they do not overlap. In the example above the right strip is empty and the lower one covers
    // rows 300 to 399.
    const RECT right{fitW, 0, roomW, roomH}, below{0, fitH, fitW, roomH};
    FillRect(dc, &right, background);
    FillRect(dc, &below, background);
    if (fits || bitmap->Empty()) return false;
    // A very long, thin picture can round down to nothing: 1000 by 1 in a view of 100 by 100 gives
    // a height of 100 / 1000 = 0. The background already covers the view, and true keeps the
    // caller from drawing the picture unscaled.
    if (fitW <= 0 || fitH <= 0) return true;
    const TDibInfo info = DibInfo(bitmap);
    SetStretchBltMode(dc, HALFTONE);
    // Halftone stretching needs the brush origin set again after the mode is chosen, or the brush
    // pattern may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, fitW, fitH, 0, 0, w, h, bitmap->ScanLine(0), reinterpret_cast<const BITMAPINFO*>(&info),
                  DIB_RGB_COLORS, SRCCOPY);
    return true;
}

}  // namespace

namespace {

// The view: painted from the picture, focused by a click, double clicks for its owner.
struct TImageNative : TControl::TNative {
    using TNative::TNative;
    // The cast holds because TImage's constructor creates this native with itself as the control.
    TImage& Image() const { return static_cast<TImage&>(Control); }
    TCreateParams CreateParams() const override { return {ImageClass, L"", 0, 0}; }
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

// Messages answered here set result and return true. A mouse press returns false with result
// untouched, and other messages go to the base class.
bool TImageNative::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    TImage& image = Image();
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint also marks the window as valid; without it the system would keep sending
            // WM_PAINT.
            const HDC dc = BeginPaint(Handle, &paint);
            RECT view{};
            GetClientRect(Handle, &view);
            // Beside a scaled picture, the background its parent gives static controls.
            auto background = reinterpret_cast<HBRUSH>(
                SendMessageW(GetParent(Handle), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Handle)));
            // A view that is not proportional goes straight to the 1:1 drawing. A proportional one
            // tries the scaled drawing first, which fills the surroundings, and falls back to 1:1
            // when that returns false.
            if (!image.Proportional() ||
                !PaintScaledDown(dc, image.Picture(), view, background != nullptr ? background : GetSysColorBrush(COLOR_BTNFACE)))
                PaintBitmap(dc, image.Picture());
            EndPaint(Handle, &paint);
            result = 0;
            return true;
        }
        case WM_ERASEBKGND:
            // The picture covers the whole view once the view has its size.
            if (image.Picture().Width() > 0) {
                // Claiming that the background is erased avoids a flash of background before the
                // picture is painted over it.
                result = 1;
                return true;
            }
            return TNative::HandleMessage(message, wParam, lParam, result);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            ::SetFocus(Handle);
            return false;
        case WM_GETDLGCODE:
            // Focused by a click, it still lets the dialog manager have Tab.
            result = DLGC_WANTARROWS;
            return true;
        case WM_LBUTTONDBLCLK:
            // The message counts as handled even when no handler is attached.
            if (image.OnDblClick) Dispatch([&image] { image.OnDblClick(&image); });
            result = 0;
            return true;
        default: return TNative::HandleMessage(message, wParam, lParam, result);
    }
}

}  // namespace

TImage::TImage(TComponent* AOwner) : TControl(AOwner, std::make_unique<TImageNative>(*this)), FPicture(std::make_unique<TPicture>()) {
    // CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK; without it a second click arrives
    // as another plain press. The null brush leaves default erasing with nothing to paint.
    RegisterClassOnce(ImageClass, DefWindowProcW, CS_DBLCLKS, nullptr, LoadCursorW(nullptr, IDC_ARROW));
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
}

// The handler captures this, so it is detached before the members are destroyed and a late change
// cannot call into a view that is half gone.
TImage::~TImage() { FPicture->OnChange = nullptr; }

// Both the area covered and the background beside it can change with the mode, so the entire view
// is invalidated with erasing. Before the window exists, storing the flag is enough.
void TImage::SetProportional(bool value) {
    FProportional = value;
    if (HandleOf(*this) != nullptr) InvalidateRect(HandleOf(*this), nullptr, TRUE);
}

// With automatic sizing, a picture of 640 by 480 makes the view 640 by 480 at its present
// position. An empty picture leaves the last size in place instead of collapsing the view.
void TImage::PictureChanged() {
    // Device pixels are the layout's units here: the picture's size is the view's.
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    if (HandleOf(*this) != nullptr) InvalidateRect(HandleOf(*this), nullptr, FALSE);
}

void TImage::Repaint() {
    // RDW_UPDATENOW has the window painted before this returns, whereas InvalidateRect alone
    // leaves painting to the message loop.
    if (HandleOf(*this) != nullptr) RedrawWindow(HandleOf(*this), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The window without a frame, its caption, and the pointer's rest.
struct TFullScreenImage::TNative {
    explicit TNative(TFullScreenImage& owner) : Owner(owner) {}
    ~TNative() {
        if (Window != nullptr) {
            // DestroyWindow sends messages while it runs. With the pointer cleared first,
            // WindowProc passes them to the default handling instead of to this object as it is
            // being destroyed.
            SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
            DestroyWindow(Window);
        }
    }
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    // Covers the monitor that holds most of the window.
    void Cover();

    TFullScreenImage& Owner;
    // Kept here so that a caption set before the first Show is there when the window is created.
    std::wstring Caption;
    // Null until the first Show. Hide keeps the window, and the next Show uses it again.
    HWND Window = nullptr;
    HWND Previous = nullptr;  // the window active before this one took over
    // Set when the rest timer fires and cleared by a mouse move or Show; WM_SETCURSOR reads it to
    // choose the pointer.
    bool PointerHidden = false;
};

TFullScreenImage::TFullScreenImage(TComponent* AOwner)
    : TComponent(AOwner), FPicture(std::make_unique<TPicture>()), FNative(std::make_unique<TNative>(*this)) {
    RegisterClassOnce(FullScreenClass, TNative::WindowProc, CS_DBLCLKS, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
                      LoadCursorW(nullptr, IDC_ARROW));
    // No erasing is asked for, since WM_PAINT covers both the picture and the black around it.
    FPicture->OnChange = [this](TObject*) {
        if (FNative->Window != nullptr) InvalidateRect(FNative->Window, nullptr, FALSE);
    };
}

TFullScreenImage::~TFullScreenImage() { FPicture->OnChange = nullptr; }

void TFullScreenImage::SetCaption(const std::string& caption) {
    FNative->Caption = Utf16(caption);
    if (FNative->Window != nullptr) SetWindowTextW(FNative->Window, FNative->Caption.c_str());
}

namespace {

constexpr UINT_PTR RestTimer = 1;
// In milliseconds: the pointer disappears after one and a half seconds without a mouse move.
constexpr UINT RestMs = 1500;

}  // namespace

// Creates the window if needed, places it over the control's monitor, then takes the foreground
// and the focus. Calling it while the window is already showing moves it to the monitor of the
// control given.
void TFullScreenImage::Show(const TControl& over) {
    TNative& native = *FNative;
    if (native.Window == nullptr) {
        native.Window = CreateWindowExW(0, FullScreenClass, native.Caption.c_str(), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        if (native.Window == nullptr) throw EOutOfResources("Error creating window: " + SystemErrorText(GetLastError()));
        // Creation messages arrive before this and get default handling. It must precede the
        // placing below, so that the resulting position change reaches Message.
        SetWindowLongPtrW(native.Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&native));
    }
    // Taken just when the window is hidden; a repeated Show could otherwise record this very
    // window as the one to return to.
    if (!IsWindowVisible(native.Window)) native.Previous = GetForegroundWindow();
    // The monitor that holds most of the control's window.
    const HWND window = HandleOf(over) != nullptr ? GetAncestor(HandleOf(over), GA_ROOT) : native.Previous;
    // If neither the control nor the foreground gave a window, the null handle yields the primary
    // monitor.
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    // rcMonitor is the whole monitor, taskbar included, in desktop coordinates. A second monitor
    // spanning 1920 to 3840 gives a left edge of 1920 and a width of 1920.
    SetWindowPos(native.Window, HWND_TOP, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                 info.rcMonitor.bottom - info.rcMonitor.top, SWP_SHOWWINDOW);
    // Placing the window may already have recorded the size through WM_WINDOWPOSCHANGED; in that
    // case this finds no change. The result is not needed here.
    UpdateScreenSize();
    SetForegroundWindow(native.Window);
    ::SetFocus(native.Window);
    native.PointerHidden = false;
    SetTimer(native.Window, RestTimer, RestMs, nullptr);
}

// Unlike Show, this keeps the window's stacking order and activation, so a change of display mode
// does not pull it in front of other windows.
void TFullScreenImage::TNative::Cover() {
    const HMONITOR monitor = MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    SetWindowPos(Window, nullptr, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                 info.rcMonitor.bottom - info.rcMonitor.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing when the window is not showing, so repeated calls are harmless. The rest timer is
// stopped first, so it does not go on running for a hidden window.
void TFullScreenImage::Hide() {
    if (!Showing()) return;
    TNative& native = *FNative;
    KillTimer(native.Window, RestTimer);
    ShowWindow(native.Window, SW_HIDE);
    // The earlier window may have been destroyed in the meantime, so its handle is checked before
    // it gets the foreground back.
    if (native.Previous != nullptr && IsWindow(native.Previous)) SetForegroundWindow(native.Previous);
    native.Previous = nullptr;
}

bool TFullScreenImage::Showing() const { return FNative->Window != nullptr && IsWindowVisible(FNative->Window); }

void TFullScreenImage::Repaint() {
    if (FNative->Window != nullptr) RedrawWindow(FNative->Window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Stores the client size and tells whether it differs from the last one. A client rectangle starts
// at 0, 0, so right and bottom are the width and height. The window must exist by now.
bool TFullScreenImage::UpdateScreenSize() {
    RECT client{};
    GetClientRect(FNative->Window, &client);
    const bool changed = client.right != FScreenWidth || client.bottom != FScreenHeight;
    FScreenWidth = client.right;
    FScreenHeight = client.bottom;
    return changed;
}

LRESULT CALLBACK TFullScreenImage::TNative::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TNative*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Message(message, wParam, lParam);
}

// A case that returns has dealt with the message; one that breaks goes on to DefWindowProcW at the
// end.
LRESULT TFullScreenImage::TNative::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    TFullScreenImage* owner = &Owner;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(Window, &paint);
            // Black beyond the picture; the picture itself over nothing.
            RECT client{};
            GetClientRect(Window, &client);
            const int w = owner->FPicture->Width(), h = owner->FPicture->Height();
            // A picture of 800 by 600 on a client area of 1920 by 1080 leaves columns 800 to 1919
            // at full height, and rows 600 to 1079 below the picture. A larger picture leaves
            // nothing to fill inside the client area.
            const RECT right{w, 0, client.right, client.bottom}, below{0, h, std::min<LONG>(w, client.right), client.bottom};
            FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            PaintBitmap(dc, *owner->FPicture);
            EndPaint(Window, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const auto key = static_cast<TKey>(wParam);
            // The codes of the digit keys equal their characters; those of the numeric keypad
            // differ and are not included. Other keys, such as Alt+F4, keep their default
            // handling.
            const bool ours = key == VK_ESCAPE || key == VK_F11 || (key >= '0' && key <= '9');
            if (!ours || !owner->OnKeyDown) break;
            Dispatch([owner, key] {
                // The handler gets a modifiable copy, and nothing reads it back afterwards.
                TKey k = key;
                owner->OnKeyDown(owner, k);
            });
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            if (owner->OnDblClick) Dispatch([owner] { owner->OnDblClick(owner); });
            return 0;
        case WM_MOUSEMOVE:
            if (PointerHidden) {
                PointerHidden = false;
                ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            }
            // Setting a timer with the same number replaces the running one, so each move starts
            // the full wait again.
            SetTimer(Window, RestTimer, RestMs, nullptr);
            break;
        case WM_TIMER:
            if (wParam != RestTimer) break;
            // The system's timer repeats, so it is stopped after one tick; the next mouse move
            // starts it again.
            KillTimer(Window, RestTimer);
            PointerHidden = true;
            ::SetCursor(nullptr);
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(lParam) != HTCLIENT) break;
            // A busy pointer takes precedence over a hidden one. Returning TRUE below stops
            // further processing, which would otherwise bring back the class's arrow.
            if (Screen->Cursor() != crDefault)
                ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            else
                ::SetCursor(PointerHidden ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        case WM_DISPLAYCHANGE:
        case WM_DPICHANGED:
        case WM_WINDOWPOSCHANGED:
            // Another mode or another monitor: cover it, and draw anew at its size.
            if (message != WM_WINDOWPOSCHANGED) Cover();
            // Cover itself triggers WM_WINDOWPOSCHANGED before it returns, and that nested message
            // records the new size and raises OnResize. The outer message then finds no change, so
            // the owner is not told twice. While the window is hidden the size is left for Show to
            // record.
            if (IsWindowVisible(Window) && owner->UpdateScreenSize() && owner->OnResize) Dispatch([owner] { owner->OnResize(owner); });
            // The default handling of this message is what sends WM_SIZE and WM_MOVE, so it must
            // still run.
            if (message == WM_WINDOWPOSCHANGED) break;
            return 0;
        case WM_CLOSE:
            // The default answer would destroy the window and leave Window holding a dead handle;
            // hiding keeps it for the next Show.
            owner->Hide();
            return 0;
        default: break;
    }
    return DefWindowProcW(Window, message, wParam, lParam);
}

namespace {

// A group box around auto radio buttons.
struct TRadioGroupNative : TControl::TNative {
    using TNative::TNative;
    // The buttons are not children of the group box, so destroying the box would not remove them.
    ~TRadioGroupNative() override { DestroyButtons(); }
    TRadioGroup& Group() const { return static_cast<TRadioGroup&>(Control); }
    TCreateParams CreateParams() const override { return {L"BUTTON", Utf16(Group().Caption()), BS_GROUPBOX, 0}; }
    // The clicked button's position in Buttons becomes the item index. Other notifications, and
    // windows that are not among the buttons, are ignored.
    void Command(WORD code, HWND window) override {
        const auto at = std::find(Buttons.begin(), Buttons.end(), window);
        if (code != BN_CLICKED || at == Buttons.end()) return;
        Group().SetItemIndex(static_cast<int>(at - Buttons.begin()));
    }
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    std::vector<HWND> TabStops() const override { return Buttons; }
    void CreateButtons();
    void DestroyButtons();
    void PlaceButtons() const;

    // In order of creation, and empty while the group has no window.
    std::vector<HWND> Buttons;
};

TRadioGroupNative& NativeOf(const TRadioGroup& group) { return static_cast<TRadioGroupNative&>(group.Native()); }

void TRadioGroupNative::CreateButtons() {
    // The buttons are the group box's siblings, laid over it, so that the
    // dialog manager moves among them with the arrow keys: the first starts
    // the group, the control after them starts the next.
    const std::vector<std::string>& items = Group().Items();
    const HWND parent = GetParent(Handle);
    const HFONT font = FontHandle();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0);
        // The size of 1 by 1 is provisional; PlaceButtons sets the real bounds once the number of
        // buttons is known.
        const HWND button = CreateWindowExW(0, L"BUTTON", Utf16(items[i]).c_str(), style, 0, 0, 1, 1, parent, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        if (button == nullptr) continue;
        SetControlOfWindow(button, &Control);
        if (font != nullptr) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        Buttons.push_back(button);
    }
    PlaceButtons();
    // New buttons change what TabStops reports, so the parent has to rebuild its chain.
    if (Control.Parent() != nullptr) Control.Parent()->UpdateTabChain();
}

void TRadioGroupNative::DestroyButtons() {
    for (HWND button : Buttons) {
        // The link to the control is removed before the window is destroyed, reversing what
        // CreateButtons set up.
        SetControlOfWindow(button, nullptr);
        DestroyWindow(button);
    }
    Buttons.clear();
}

void TRadioGroupNative::PlaceButtons() const {
    // One column, the items spread evenly below the caption.
    if (Buttons.empty()) return;
    const int top = 14, bottom = 4;
    // A height of 100 with four buttons gives (100 - 14 - 4) / 4 = 20, so the rows start at 14,
    // 34, 54 and 74, with buttons 17 high. A box that is too low still gets rows of 1. The group's
    // own position is added below because the buttons are placed in the parent's coordinates.
    const int rowHeight = std::max(1, (Control.Height() - top - bottom) / static_cast<int>(Buttons.size()));
    for (std::size_t i = 0; i < Buttons.size(); ++i)
        MoveWindow(Buttons[i], Control.Left() + 8, Control.Top() + top + static_cast<int>(i) * rowHeight,
                   std::max(1, Control.Width() - 16), std::min(rowHeight, 17), TRUE);
}

bool TRadioGroupNative::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_ERASEBKGND) return TNative::HandleMessage(message, wParam, lParam, result);
    // The box paints only its frame and caption; beneath them goes the
    // background its parent gives static controls.
    const auto dc = reinterpret_cast<HDC>(wParam);
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(Handle), WM_CTLCOLORSTATIC, wParam, reinterpret_cast<LPARAM>(Handle)));
    RECT client{};
    GetClientRect(Handle, &client);
    FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    result = 1;
    return true;
}

}  // namespace

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TRadioGroupNative>(*this)) {}

void TRadioGroup::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (HandleOf(*this) != nullptr) SetWindowTextW(HandleOf(*this), Utf16(FCaption).c_str());
}

void TRadioGroup::SetItems(std::vector<std::string> items) {
    FItems = std::move(items);
    // The old buttons are destroyed and new ones made, which start unchecked and without a tab
    // stop. During loading, SyncButtons restores both without changing the index.
    if (HandleAllocated()) {
        NativeOf(*this).DestroyButtons();
        NativeOf(*this).CreateButtons();
    }
    // Outside loading the index is held within the new items as well.
    if (IsLoading())
        SyncButtons();
    else
        SetItemIndex(FItemIndex);
}

void TRadioGroup::CreateWnd() {
    // The buttons have to exist before SyncButtons can check one of them.
    NativeOf(*this).CreateButtons();
    SyncButtons();
}

void TRadioGroup::DestroyWnd() { NativeOf(*this).DestroyButtons(); }

// As siblings, the buttons do not move with the box and must be placed again. With no buttons yet,
// this has no effect.
void TRadioGroup::BoundsChanged() { NativeOf(*this).PlaceButtons(); }

void TRadioGroup::SyncButtons() {
    // Tab stops at the selected item only, or at the first when none is.
    const int stop = FItemIndex >= 0 ? FItemIndex : 0;
    const std::vector<HWND>& buttons = NativeOf(*this).Buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool selected = static_cast<int>(i) == FItemIndex;
        // Setting the check by message sends no BN_CLICKED, so this does not come back through
        // Command. With three buttons and index 2, the third is checked and takes the tab stop;
        // with index -1 none is checked and the first takes it.
        SendMessageW(buttons[i], BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
        LONG style = GetWindowLongW(buttons[i], GWL_STYLE);
        style = static_cast<int>(i) == stop ? (style | WS_TABSTOP) : (style & ~static_cast<LONG>(WS_TABSTOP));
        SetWindowLongW(buttons[i], GWL_STYLE, style);
    }
}

// The message-only window that receives WM_TIMER, and whether the timer runs.
struct TTimer::TNative {
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Window = nullptr;
    // True from a successful StartTimer until StopTimer.
    bool Running = false;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {
    RegisterClassOnce(TimerClass, TNative::WindowProc, 0, nullptr, nullptr);
    // HWND_MESSAGE makes a window that is not shown and exists just to receive messages. The timer
    // itself does not run until StartTimer.
    FNative->Window = CreateWindowExW(0, TimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (FNative->Window == nullptr) throw EOutOfResources("Not enough timers available");
    SetWindowLongPtrW(FNative->Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
    // Once this is cleared, messages sent during destruction no longer reach this object.
    // Destroying the window also ends its timer.
    SetWindowLongPtrW(FNative->Window, GWLP_USERDATA, 0);
    DestroyWindow(FNative->Window);
}

LRESULT CALLBACK TTimer::TNative::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_TIMER || self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    Dispatch([self] {
        // FEnabled is tested on delivery because a WM_TIMER already in the queue can still arrive
        // after KillTimer.
        if (self->FEnabled && self->OnTimer) self->OnTimer(self);
    });
    return 0;
}

// May be called when nothing runs: the flag guards KillTimer and ends up false either way.
void TTimer::StopTimer() {
    if (FNative->Running) KillTimer(FNative->Window, 1);
    FNative->Running = false;
}

bool TTimer::StartTimer() {
    // The same window and timer number replace a running timer, so a second call restarts it with
    // the current interval, in milliseconds, and adds no other. A zero from SetTimer means
    // failure, which the flag and the result both report.
    FNative->Running = SetTimer(FNative->Window, 1, static_cast<UINT>(FInterval), nullptr) != 0;
    return FNative->Running;
}

}  // namespace ringtide
