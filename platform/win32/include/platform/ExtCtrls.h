// Image view, full-screen view, radio group and the message-loop timer, on Win32 windows.
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace ringtide {

// Shows its picture pixel for pixel: one bitmap pixel is one device pixel,
// never smoothed or stretched, from an 8-bit DIB through its palette; only
// with Proportional set is a picture larger than the view scaled down. A
// click gives it the keyboard focus; Tab does not stop at it.
class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture& Picture() { return *FPicture; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // With Proportional, a picture larger than the view in device pixels is
    // drawn scaled down to fit it, smoothly and with its proportions kept (a
    // chart, never the pattern); a picture that fits stays pixel for pixel.
    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    // Paints at once, before returning.
    void Repaint();

    TNotifyEvent OnDblClick;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
    bool FProportional = false;
};

// The system's virtual key codes (VK_ESCAPE, VK_F11, ...); letters and
// digits are their upper-case characters.
using TKey = std::uint16_t;
using TKeyEvent = std::function<void(TObject* Sender, TKey& Key)>;

// A borderless window that covers a whole monitor at its native resolution
// and shows its picture pixel for pixel from the top-left corner, on black;
// the mouse pointer hides while it rests. OnResize runs when the monitor's
// size changes while it shows (another monitor, another mode).
class TFullScreenImage : public TComponent {
public:
    explicit TFullScreenImage(TComponent* AOwner);
    ~TFullScreenImage() override;

    TPicture& Picture() { return *FPicture; }
    // The window's title, for the task switcher.
    void SetCaption(const std::string& caption);
    // Covers the monitor that holds the control's window, or most of it.
    void Show(const TControl& over);
    void Hide();
    bool Showing() const;
    // The size of the covered monitor in device pixels.
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }
    void Repaint();

    TKeyEvent OnKeyDown;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    // Takes the covered monitor's size; true when it changed.
    bool UpdateScreenSize();
    void Cover();
    std::unique_ptr<TPicture> FPicture;
    std::wstring FCaption;
    HWND FWindow = nullptr;
    HWND FPrevious = nullptr;  // the window active before this one took over
    bool FPointerHidden = false;
    int FScreenWidth = 0, FScreenHeight = 0;
};

// Setting ItemIndex clamps it to -1..Items-1; OnClick runs when an item
// becomes selected that was not, by a click or from code, never while the
// layout is loading. A group box around auto radio buttons: the group is one
// tab stop, its selected item; the arrow keys move within it.
class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    const std::vector<std::string>& Items() const { return FItems; }
    void SetItems(std::vector<std::string> items);
    int Columns() const { return 1; }
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int value);

    TNotifyEvent OnClick;

    void Loaded() override;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void BoundsChanged() override;
    virtual void Click();

private:
    void SyncButtons();
    std::string FCaption;
    std::vector<std::string> FItems;
    int FItemIndex = -1;
};

// A window-message timer: OnTimer runs from the message loop every Interval
// ms while Enabled. Enabling it raises "Not enough timers available" when the
// system has no timer left.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    int Interval() const { return FInterval; }
    void SetInterval(int value);

    TNotifyEvent OnTimer;

    // Makes the next starts fail as on a system without free timers (tests).
    static void SimulateNoTimers(bool none);

    void Loaded() override;

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    void UpdateTimer();
    HWND FWindow = nullptr;  // a message-only window that receives WM_TIMER
    bool FRunning = false;
    bool FEnabled = true;
    int FInterval = 1000;
};

}  // namespace ringtide
