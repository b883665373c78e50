// Visual controls: bounds, parent, tab order, and the life of their on-screen window.
#pragma once

#include "platform/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

using TColor = std::int32_t;
// System colours, resolved against the window system's colours when applied.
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

// A control's window exists between HandleNeeded() and DestroyHandle(); its
// settings live in the control and outlast the window. Coordinates are the
// window system's layout units: on Windows device pixels, as the program is
// per-monitor DPI aware and its layout is not scaled.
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

    // The name a screen reader gives the control; empty leaves the window
    // system's own (a button's caption, the label before an edit box).
    const std::string& AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(std::string name);

    // True when the control's window exists, is shown and enabled, and Tab
    // stops at it.
    bool CanFocus() const;
    // Gives the keyboard focus to the control's first tab stop that Tab
    // would stop at.
    virtual void SetFocus();

    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* parent);

    // The menu that opens over the control, by the right mouse button or the
    // Menu key; its items' shortcuts work in the control's whole window. Set
    // once the control is placed in its window.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu);

    bool HandleAllocated() const;
    void HandleNeeded();
    void DestroyHandle();

    // The control's window as the window system holds it.
    struct TNative;
    TNative& Native() const { return *FNative; }

protected:
    TControl(TComponent* AOwner, std::unique_ptr<TNative> native);
    // Runs right after the window is created / just before it is destroyed.
    virtual void CreateWnd() {}
    virtual void DestroyWnd() {}
    virtual void BoundsChanged() {}

private:
    friend class TWinControl;
    // Show the bounds, the tooltip and the accessible name in the control's
    // window, when it has one.
    void ApplyBounds();
    void ApplyHint();
    void ApplyAccessibleName();
    std::unique_ptr<TNative> FNative;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int FTabOrder = -1;
    std::string FHint;
    std::string FAccessibleName;
    TPopupMenu* FPopupMenu = nullptr;
};

// A control that holds child controls.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }
    // Children in tab order (ties keep insertion order).
    std::vector<TControl*> TabList() const;
    // Links the children's tab stops in tab order.
    void UpdateTabChain();

protected:
    TWinControl(TComponent* AOwner, std::unique_ptr<TNative> native);
    virtual void ChildBoundsChanged() {}

private:
    friend class TControl;
    std::vector<TControl*> FControls;
};

}  // namespace ringtide
