// The Win32 windows behind the platform's components, and what the Win32
// units reach of each other's windows, menus and shortcuts.
#pragma once

#include "platform/Controls.h"

#include <string>
#include <vector>

#include <windows.h>

namespace ringtide {

class TMenuItem;
class TPopupMenu;

// What a control's window is made of: its window class and styles.
struct TCreateParams {
    const wchar_t* ClassName = nullptr;
    std::wstring Text;
    DWORD Style = 0;
    DWORD ExStyle = 0;
};

// A control's window and how it answers the system; every kind of control
// derives its own.
struct TControl::TNative {
    explicit TNative(TControl& control) : Control(control) {}
    virtual ~TNative() = default;

    virtual TCreateParams CreateParams() const = 0;
    // Messages the control's window gets from the system, its own or its
    // children's notifications; true when handled, with the result.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // A notification of the control's window sent to its parent (WM_COMMAND's code).
    virtual void Command(WORD, HWND) {}
    // A common control's notification (WM_NOTIFY); true when handled.
    virtual bool Notify(const NMHDR&, LRESULT&) { return false; }
    // The background of the control's window, as its parent is asked for it;
    // null for the system's.
    virtual HBRUSH Background(HDC) { return nullptr; }
    // The windows Tab stops at for this control, in order.
    virtual std::vector<HWND> TabStops() const;
    // The window that children's windows are placed in.
    virtual HWND ClientHandle() const { return Handle; }
    // The font every child window shows; null for the system's. By default
    // the parent's.
    virtual HFONT FontHandle() const;

    TControl& Control;
    // The control's window; null while it has none.
    HWND Handle = nullptr;
    HWND Tooltip = nullptr;
};

// The control's window; null while it has none.
inline HWND HandleOf(const TControl& control) { return control.Native().Handle; }
// The control whose window this is, or null.
TControl* ControlOfWindow(HWND window);
// Links a window to its control; null removes the link.
void SetControlOfWindow(HWND window, TControl* control);
// Gives a window (or one of its parts, as an up-down control's arrows, by
// child number) a name for Active Accessibility and UI Automation.
void SetAccessibleWindowName(HWND window, LONG child, const std::string& name);

// The menus' keyboard shortcuts, translated in the message loop.
void SetAccelerators(HACCEL table);
// Makes the menu's items' shortcuts work in the application's windows.
void InstallAccelerators(const TPopupMenu& menu);
// Opens the menu at a point of the screen, in device pixels, owned by a
// window, and runs the item chosen.
void ShowPopupMenu(const TPopupMenu& menu, int x, int y, HWND owner);
// The item of a menu command; null when there is none.
TMenuItem* MenuItemOfCommand(WORD command);
// Runs the command of a shortcut whose keys a key-down message brings in
// its window; true when one ran (the message is then done).
bool RunShortCut(const MSG& message);

}  // namespace ringtide
