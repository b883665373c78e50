// Control windows: creation from the control's settings, bounds, tab order, and one message route for all.
#include "platform/Controls.h"

#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <oleacc.h>
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace ringtide {

namespace {

constexpr const wchar_t* ControlProperty = L"Ringtide.Control";
// Child windows are numbered from here on; 1 and 2 are the dialog
// manager's IDOK and IDCANCEL.
WORD NextChildId = 100;

}  // namespace

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    DestroyHandle();
    if (FParent != nullptr) std::erase(FParent->FControls, this);
}

TControl* TControl::FromHandle(HWND window) {
    return window != nullptr ? static_cast<TControl*>(GetPropW(window, ControlProperty)) : nullptr;
}

HWND TControl::ParentWindow() const { return FParent != nullptr ? FParent->ClientHandle() : nullptr; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(0, AWidth);
    FHeight = std::max(0, AHeight);
    if (FHandle != nullptr && FParent != nullptr) MoveWindow(FHandle, FLeft, FTop, FWidth, FHeight, TRUE);
    BoundsChanged();
    if (FParent != nullptr) FParent->ChildBoundsChanged();
}

void SetAccessibleWindowName(HWND window, LONG child, const std::string& name) {
    if (window == nullptr) return;
    // The system's annotation service: names stay with the window until it
    // is destroyed. Where it is missing, the system's own names stay.
    static IAccPropServices* services = [] {
        IAccPropServices* created = nullptr;
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        (void)com;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                    reinterpret_cast<void**>(&created))))
            created = nullptr;
        return created;
    }();
    if (services == nullptr) return;
    if (name.empty())
        services->ClearHwndProps(window, OBJID_CLIENT, static_cast<DWORD>(child), &PROPID_ACC_NAME, 1);
    else
        services->SetHwndPropStr(window, OBJID_CLIENT, static_cast<DWORD>(child), PROPID_ACC_NAME, Utf16(name).c_str());
}

void TControl::SetAccessibleName(std::string name) {
    FAccessibleName = std::move(name);
    if (FHandle != nullptr) SetAccessibleWindowName(FHandle, CHILDID_SELF, FAccessibleName);
}

void TControl::SetHint(std::string hint) {
    FHint = std::move(hint);
    if (FTooltip != nullptr) {
        DestroyWindow(FTooltip);
        FTooltip = nullptr;
    }
    if (FHandle == nullptr || FHint.empty()) return;
    FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, GetModuleHandleW(nullptr), nullptr);
    std::wstring text = Utf16(FHint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FHandle;
    tool.uId = reinterpret_cast<UINT_PTR>(FHandle);
    tool.lpszText = text.data();
    SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::vector<HWND> TControl::TabStops() const {
    if (FHandle == nullptr || (GetWindowLongW(FHandle, GWL_STYLE) & WS_TABSTOP) == 0) return {};
    return {FHandle};
}

bool TControl::CanFocus() const {
    return FHandle != nullptr && IsWindowVisible(FHandle) && IsWindowEnabled(FHandle) && !TabStops().empty();
}

void TControl::SetFocus() {
    // The stop Tab would take: of a group of radio buttons, the one that is checked.
    for (HWND w : TabStops())
        if ((GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) != 0) {
            ::SetFocus(w);
            return;
        }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    FParent = parent;
    if (FParent == nullptr) {
        DestroyHandle();
        return;
    }
    FParent->FControls.push_back(this);
    if (FHandle != nullptr) ::SetParent(FHandle, FParent->ClientHandle());
    FParent->UpdateTabChain();
    FParent->ChildBoundsChanged();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    if (menu == nullptr || FPopupMenu != nullptr) return;
    FPopupMenu = menu;
    InstallAccelerators(*menu);
}

void TControl::HandleNeeded() {
    if (FHandle != nullptr) return;
    const bool child = FParent != nullptr;
    if (child && FParent->ClientHandle() == nullptr) return;
    const TCreateParams params = CreateParams();
    DWORD style = params.Style;
    if (child) style |= WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    const auto id = child ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(NextChildId++)) : nullptr;
    FHandle = CreateWindowExW(params.ExStyle, params.ClassName, params.Text.c_str(), style, FLeft, FTop, FWidth, FHeight,
                              ParentWindow(), id, GetModuleHandleW(nullptr), nullptr);
    if (FHandle == nullptr) throw EOutOfResources("Error creating window " + Name() + ": " + SystemErrorText(GetLastError()));
    SetPropW(FHandle, ControlProperty, this);
    SetWindowSubclass(FHandle, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
    if (child) {
        if (HFONT font = FParent->FontHandle()) SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (!FHint.empty()) SetHint(FHint);
    if (!FAccessibleName.empty()) SetAccessibleWindowName(FHandle, CHILDID_SELF, FAccessibleName);
    CreateWnd();
    if (child) FParent->UpdateTabChain();
}

void TControl::DestroyHandle() {
    if (FHandle == nullptr) return;
    DestroyWnd();
    if (FTooltip != nullptr) DestroyWindow(FTooltip);
    FTooltip = nullptr;
    const HWND window = FHandle;
    FHandle = nullptr;
    RemoveWindowSubclass(window, SubclassProc, 0);
    RemovePropW(window, ControlProperty);
    DestroyWindow(window);
}

bool TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_COMMAND:
            // A child window's notification goes to the control it belongs to.
            if (lParam != 0) {
                const auto from = reinterpret_cast<HWND>(lParam);
                if (TControl* control = FromHandle(from)) {
                    Dispatch([control, wParam, from] { control->Command(HIWORD(wParam), from); });
                    result = 0;
                    return true;
                }
            }
            return false;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (TControl* control = FromHandle(header->hwndFrom)) {
                bool handled = false;
                Dispatch([&] { handled = control->Notify(*header, result); });
                return handled;
            }
            return false;
        }
        case WM_CONTEXTMENU: {
            if (FPopupMenu == nullptr) return false;
            int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (x == -1 && y == -1) {
                // From the keyboard: at the control's top-left corner.
                POINT corner{0, 0};
                ClientToScreen(FHandle, &corner);
                x = corner.x;
                y = corner.y;
            }
            ShowPopupMenu(*FPopupMenu, x, y, FHandle);
            result = 0;
            return true;
        }
        case WM_SETCURSOR:
            if (Screen->Cursor() == crDefault) return false;
            ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            result = TRUE;
            return true;
        default: return false;
    }
}

LRESULT CALLBACK TControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* control = reinterpret_cast<TControl*>(data);
    LRESULT result = 0;
    if (control != nullptr && control->HandleMessage(message, wParam, lParam, result)) return result;
    return DefSubclassProc(window, message, wParam, lParam);
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    for (TControl* child : FControls) child->FParent = nullptr;
    FControls.clear();
}

HFONT TWinControl::FontHandle() const { return Parent() != nullptr ? Parent()->FontHandle() : nullptr; }

void TWinControl::UpdateTabChain() {
    // The dialog manager tabs through sibling windows from the top of their
    // stacking order down; windows that take no focus stay beneath.
    HWND previous = HWND_TOP;
    for (TControl* c : TabList())
        for (HWND w : c->TabStops()) {
            SetWindowPos(w, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = w;
        }
}

}  // namespace ringtide
