// Image view, full-screen view, radio group and the message-loop timer.
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

// Shows its picture pixel for pixel: one bitmap pixel is one device pixel,
// whatever the display's scale factor, never smoothed or stretched; only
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

// Virtual key codes of the keys the program reacts to, the system's own on
// Windows (whose headers define them as macros of these values); letters
// and digits are their upper-case characters.
using TKey = std::uint16_t;
#ifndef VK_ESCAPE
inline constexpr TKey VK_ESCAPE = 0x1B;
#endif
#ifndef VK_F11
inline constexpr TKey VK_F11 = 0x7A;
#endif
using TKeyEvent = std::function<void(TObject* Sender, TKey& Key)>;

// A window without a frame that covers a whole screen at its native
// resolution and shows its picture pixel for pixel from the top-left corner,
// on black, with nothing else on it; the mouse pointer hides while it rests.
// OnResize runs when the screen's size in device pixels changes while it
// shows (another screen, another mode).
class TFullScreenImage : public TComponent {
public:
    explicit TFullScreenImage(TComponent* AOwner);
    ~TFullScreenImage() override;

    TPicture& Picture() { return *FPicture; }
    // The window's title, for the task switcher.
    void SetCaption(const std::string& caption);
    // Covers the screen that holds the control's window, or most of it.
    void Show(const TControl& over);
    void Hide();
    bool Showing() const;
    // The size of the covered screen in device pixels.
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }
    void Repaint();

    TKeyEvent OnKeyDown;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;

    // The window as the window system holds it.
    struct TNative;

private:
    // Takes the covered screen's size; true when it changed.
    bool UpdateScreenSize();
    std::unique_ptr<TPicture> FPicture;
    std::unique_ptr<TNative> FNative;
    int FScreenWidth = 0, FScreenHeight = 0;
};

// Setting ItemIndex clamps it to -1..Items-1; OnClick runs when an item
// becomes selected that was not, by a click or from code, never while the
// layout is loading. The group is one tab stop: its selected item, or the
// first when none is selected; the arrow keys select the item before or
// after the focused one, round the ends.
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
    // Shows the selected item checked, and makes it the group's tab stop.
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

    // The timer as the window system holds it.
    struct TNative;

private:
    void UpdateTimer();
    // Stops the system's timer / starts it at the interval; false when the
    // system has none left.
    void StopTimer();
    bool StartTimer();
    std::unique_ptr<TNative> FNative;
    bool FEnabled = true;
    int FInterval = 1000;
};

}  // namespace ringtide
