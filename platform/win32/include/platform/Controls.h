// Visual controls on Win32 windows: bounds, parent, tab order, and the life of their window.
#pragma once

#include "platform/Classes.h"

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace ringtide {

using TColor = std::int32_t;
// System colours, resolved against the system's colour scheme when applied.
inline constexpr TColor clBtnFace = -0x7FFFFFF1;
inline constexpr TColor clWindowText = -0x7FFFFFF8;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels, without internal leading
    int Charset = 1;   // default character set
    TColor Color = clWindowText;
};

class TWinControl;
class TPopupMenu;

// What a control's window is made of: its window class and styles.
struct TCreateParams {
    const wchar_t* ClassName = nullptr;
    std::wstring Text;
    DWORD Style = 0;
    DWORD ExStyle = 0;
};

// A control's window exists between HandleNeeded() and DestroyHandle(); its
// settings live in the control and outlast the window. Coordinates are
// device pixels: the program is per-monitor DPI aware and its layout is not
// scaled.
class TControl : public TComponent {
public:
    ~TControl() override;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }

    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value);

    // The tooltip; empty shows none.
    const std::string& Hint() const { return FHint; }
    void SetHint(std::string hint);

    // The name a screen reader gives the control; empty leaves the system's
    // own (a button's caption, the label before an edit box).
    const std::string& AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(std::string name);

    // True when the control's window exists, is shown and enabled, and Tab stops at it.
    bool CanFocus() const;
    // Gives the keyboard focus to the control's first tab stop.
    virtual void SetFocus();

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* parent);

    // The menu that opens over the control, by the right mouse button or the
    // Menu key; its items' shortcuts work in the control's whole window.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu);

    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded();
    void DestroyHandle();

    // The control's window; null while it has none.
    HWND Handle() const { return FHandle; }
    // The control whose window this is, or null.
    static TControl* FromHandle(HWND window);

    // Messages the control's window gets from the system, its own or its
    // children's notifications; true when handled, with the result.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // A notification of the control's window sent to its parent (WM_COMMAND's code).
    virtual void Command(WORD, HWND) {}
    // A common control's notification (WM_NOTIFY); true when handled.
    virtual bool Notify(const NMHDR&, LRESULT&) { return false; }

protected:
    explicit TControl(TComponent* AOwner);
    virtual TCreateParams CreateParams() const = 0;
    // Runs right after the window is created / just before it is destroyed.
    virtual void CreateWnd() {}
    virtual void DestroyWnd() {}
    virtual void BoundsChanged() {}
    // The windows Tab stops at for this control, in order.
    virtual std::vector<HWND> TabStops() const;
    // The window that shows the control; for most controls its own.
    HWND ParentWindow() const;

private:
    friend class TWinControl;
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    HWND FHandle = nullptr;
    HWND FTooltip = nullptr;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int FTabOrder = -1;
    std::string FHint;
    std::string FAccessibleName;
    TPopupMenu* FPopupMenu = nullptr;
};

// Gives a window (or one of its parts, as an up-down control's arrows, by
// child number) a name for Active Accessibility and UI Automation.
void SetAccessibleWindowName(HWND window, LONG child, const std::string& name);

// A control that holds child controls.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }
    // Children in tab order (ties keep insertion order).
    std::vector<TControl*> TabList() const;
    // Orders the children's windows so that Tab visits them in tab order.
    void UpdateTabChain();
    // The window that children's windows are placed in.
    virtual HWND ClientHandle() const { return Handle(); }
    // The font every child window shows; null for the system's.
    virtual HFONT FontHandle() const;

protected:
    explicit TWinControl(TComponent* AOwner);
    virtual void ChildBoundsChanged() {}

private:
    friend class TControl;
    std::vector<TControl*> FControls;
};

}  // namespace ringtide
