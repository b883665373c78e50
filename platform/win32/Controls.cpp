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

// Gives each control a system window on demand and routes that window's messages back to it.
// HandleNeeded creates the window from the control's stored settings, then ties the two together:
// a window property leads from window to control, and a subclass procedure leads from messages to
// the native part. Notifications reach the parent's window, whose HandleMessage looks up the
// sending child by that property and lets the child answer. DestroyHandle undoes the ties before
// the window goes, and the control can get a new window later.
constexpr const wchar_t* ControlProperty = L"Ringtide.Control";
// Child windows are numbered from here on; 1 and 2 are the dialog
// manager's IDOK and IDCANCEL.
WORD NextChildId = 100;

// Offers each message to the native part first; what it does not handle goes on to the window's
// original procedure. The data is a plain pointer to the native part, so the subclass must be
// removed before that part is destroyed.
LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* native = reinterpret_cast<TControl::TNative*>(data);
    LRESULT result = 0;
    if (native != nullptr && native->HandleMessage(message, wParam, lParam, result)) return result;
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

TControl::TControl(TComponent* AOwner, std::unique_ptr<TNative> native) : TComponent(AOwner), FNative(std::move(native)) {}

TControl::~TControl() {
    // The window goes first, while FNative, to which its subclass procedure points, still exists.
    DestroyHandle();
    if (FParent != nullptr) std::erase(FParent->FControls, this);
}

// Returns null for a null window and for one without the property, such as a window that
// HandleNeeded did not create.
TControl* ControlOfWindow(HWND window) {
    return window != nullptr ? static_cast<TControl*>(GetPropW(window, ControlProperty)) : nullptr;
}

void SetControlOfWindow(HWND window, TControl* control) {
    if (control != nullptr)
        SetPropW(window, ControlProperty, control);
    else
        RemovePropW(window, ControlProperty);
}

bool TControl::HandleAllocated() const { return FNative->Handle != nullptr; }

void TControl::ApplyBounds() {
    // Without a window the bounds merely stay in the fields, and HandleNeeded passes them on at
    // creation. A control without a parent is not moved here.
    if (FNative->Handle != nullptr && FParent != nullptr) MoveWindow(FNative->Handle, FLeft, FTop, FWidth, FHeight, TRUE);
}

void SetAccessibleWindowName(HWND window, LONG child, const std::string& name) {
    if (window == nullptr) return;
    // The system's annotation service: names stay with the window until it
    // is destroyed. Where it is missing, the system's own names stay.
    static IAccPropServices* services = [] {
        IAccPropServices* created = nullptr;
        // The result does not matter: COM may already be initialised on this thread, and whether
        // the service can be used shows in CoCreateInstance below.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        (void)com;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                    reinterpret_cast<void**>(&created))))
            created = nullptr;
        return created;
    }();
    if (services == nullptr) return;
    // Clearing the annotation brings back the name the system would give by itself, which an empty
    // string set as the name would not.
    if (name.empty())
        services->ClearHwndProps(window, OBJID_CLIENT, static_cast<DWORD>(child), &PROPID_ACC_NAME, 1);
    else
        services->SetHwndPropStr(window, OBJID_CLIENT, static_cast<DWORD>(child), PROPID_ACC_NAME, Utf16(name).c_str());
}

void TControl::ApplyAccessibleName() {
    if (FNative->Handle != nullptr) SetAccessibleWindowName(FNative->Handle, CHILDID_SELF, FAccessibleName);
}

// Rebuilds the tooltip from nothing, so a changed hint replaces the old one and an empty hint
// leaves none.
void TControl::ApplyHint() {
    TNative& native = *FNative;
    if (native.Tooltip != nullptr) {
        DestroyWindow(native.Tooltip);
        native.Tooltip = nullptr;
    }
    if (native.Handle == nullptr || FHint.empty()) return;
    native.Tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, native.Handle, nullptr, GetModuleHandleW(nullptr), nullptr);
    std::wstring text = Utf16(FHint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND says that uId is a window handle, making the whole control the tool.
    // TTF_SUBCLASS lets the tooltip watch the mouse messages itself, so HandleMessage need not
    // relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = native.Handle;
    tool.uId = reinterpret_cast<UINT_PTR>(native.Handle);
    tool.lpszText = text.data();
    SendMessageW(native.Tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::vector<HWND> TControl::TNative::TabStops() const {
    if (Handle == nullptr || (GetWindowLongW(Handle, GWL_STYLE) & WS_TABSTOP) == 0) return {};
    return {Handle};
}

// Climbs the parents for a font; at the top of the chain the answer is null, and HandleNeeded then
// sends no WM_SETFONT.
HFONT TControl::TNative::FontHandle() const {
    return Control.Parent() != nullptr ? Control.Parent()->Native().FontHandle() : nullptr;
}

// IsWindowVisible looks at the ancestors as well, so a control inside a hidden parent cannot take
// the focus.
bool TControl::CanFocus() const {
    const HWND window = FNative->Handle;
    return window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window) && !FNative->TabStops().empty();
}

void TControl::SetFocus() {
    // The stop Tab would take: of a group of radio buttons, the one that is checked.
    for (HWND w : FNative->TabStops())
        if ((GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) != 0) {
            ::SetFocus(w);
            return;
        }
}

// Moves the control between parents, keeping FParent and the parents' lists in step. Losing the
// parent destroys the window but not the control. A control that has no window yet gets none here;
// that is left to HandleNeeded.
void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (FParent != nullptr) std::erase(FParent->FControls, this);
    FParent = parent;
    if (FParent == nullptr) {
        DestroyHandle();
        return;
    }
    FParent->FControls.push_back(this);
    if (FNative->Handle != nullptr) ::SetParent(FNative->Handle, FParent->Native().ClientHandle());
    FParent->UpdateTabChain();
    FParent->ChildBoundsChanged();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
    // The first menu stays: null or a further menu is ignored, so accelerators are installed once
    // for the control.
    if (menu == nullptr || FPopupMenu != nullptr) return;
    FPopupMenu = menu;
    InstallAccelerators(*menu);
}

// Creates the window unless there is one. A child whose parent has no window yet returns without
// an error, so this has to be called again once the parent's window exists.
void TControl::HandleNeeded() {
    TNative& native = *FNative;
    if (native.Handle != nullptr) return;
    const bool child = FParent != nullptr;
    const HWND parentWindow = child ? FParent->Native().ClientHandle() : nullptr;
    if (child && parentWindow == nullptr) return;
    const TCreateParams params = native.CreateParams();
    DWORD style = params.Style;
    if (child) style |= WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    const auto id = child ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(NextChildId++)) : nullptr;
    native.Handle = CreateWindowExW(params.ExStyle, params.ClassName, params.Text.c_str(), style, FLeft, FTop, FWidth, FHeight,
                                    parentWindow, id, GetModuleHandleW(nullptr), nullptr);
    if (native.Handle == nullptr) throw EOutOfResources("Error creating window " + Name() + ": " + SystemErrorText(GetLastError()));
    // The property and the subclass can be set only on an existing window, so messages sent during
    // CreateWindowExW, such as WM_CREATE, do not pass through HandleMessage.
    SetControlOfWindow(native.Handle, this);
    SetWindowSubclass(native.Handle, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(&native));
    if (child) {
        if (HFONT font = FParent->Native().FontHandle()) SendMessageW(native.Handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Hint and accessible name may have been set before there was a window, when applying them had
    // no effect.
    if (!FHint.empty()) ApplyHint();
    if (!FAccessibleName.empty()) ApplyAccessibleName();
    CreateWnd();
    if (child) FParent->UpdateTabChain();
}

void TControl::DestroyHandle() {
    TNative& native = *FNative;
    if (native.Handle == nullptr) return;
    // Runs first, while the handle is still valid and messages still arrive.
    DestroyWnd();
    if (native.Tooltip != nullptr) DestroyWindow(native.Tooltip);
    native.Tooltip = nullptr;
    const HWND window = native.Handle;
    // Cleared before DestroyWindow, so code that runs during the destruction already finds the
    // control without a window. With the subclass removed as well, the final messages no longer
    // reach the native part.
    native.Handle = nullptr;
    RemoveWindowSubclass(window, SubclassProc, 0);
    SetControlOfWindow(window, nullptr);
    DestroyWindow(window);
}

// Returns true when the message is dealt with and result holds the answer; false passes it on to
// the window's original procedure.
bool TControl::TNative::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_COMMAND:
            // A child window's notification goes to the control it belongs to.
            if (lParam != 0) {
                const auto from = reinterpret_cast<HWND>(lParam);
                if (TControl* control = ControlOfWindow(from)) {
                    Dispatch([control, wParam, from] { control->Native().Command(HIWORD(wParam), from); });
                    result = 0;
                    return true;
                }
            }
            return false;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (TControl* control = ControlOfWindow(header->hwndFrom)) {
                bool handled = false;
                // The child decides both whether it handled the notification and what the answer
                // is, as some notifications are steered by their result.
                Dispatch([&] { handled = control->Native().Notify(*header, result); });
                return handled;
            }
            return false;
        }
        case WM_CONTEXTMENU: {
            TPopupMenu* menu = Control.PopupMenu();
            if (menu == nullptr) return false;
            // These macros keep the sign, which matters because screens left of or above the main
            // one have negative coordinates.
            int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (x == -1 && y == -1) {
                // From the keyboard: at the control's top-left corner.
                POINT corner{0, 0};
                ClientToScreen(Handle, &corner);
                x = corner.x;
                y = corner.y;
            }
            ShowPopupMenu(*menu, x, y, Handle);
            result = 0;
            return true;
        }
        case WM_SETCURSOR:
            // While a cursor other than the default is set, the wait cursor is shown; answering
            // TRUE keeps the window's own cursor from replacing it.
            if (Screen->Cursor() == crDefault) return false;
            ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            result = TRUE;
            return true;
        default: return false;
    }
}

TWinControl::TWinControl(TComponent* AOwner, std::unique_ptr<TNative> native) : TControl(AOwner, std::move(native)) {}

void TWinControl::UpdateTabChain() {
    // The dialog manager tabs through sibling windows from the top of their
    // stacking order down; windows that take no focus stay beneath.
    HWND previous = HWND_TOP;
    for (TControl* c : TabList())
        for (HWND w : c->Native().TabStops()) {
            // Each stop is placed directly beneath the one before: for A, B and C, A goes to the
            // top, B below A and C below B. The flags leave position, size and activation
            // unchanged.
            SetWindowPos(w, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = w;
        }
}

}  // namespace ringtide
