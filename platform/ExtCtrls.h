// Image view, radio group and the message-loop timer.
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QTimer;
class QWidget;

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
    TImage(TComponent* AOwner, std::unique_ptr<TPicture> picture);
    void PictureChanged();
    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
    bool FProportional = false;
};

// Virtual key codes of the keys the program reacts to; letters and digits
// are their upper-case characters.
using TKey = std::uint16_t;
inline constexpr TKey VK_ESCAPE = 0x1B;
inline constexpr TKey VK_F11 = 0x7A;
using TKeyEvent = std::function<void(TObject* Sender, TKey& Key)>;

// A window that covers a whole screen and shows its picture pixel for pixel
// from the top-left corner, with nothing else on it; the mouse pointer hides
// while it rests. OnResize runs when the screen's size in device pixels
// changes while it shows (another screen, another mode).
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
    // The size of the covered screen in device pixels: its size in layout
    // units times its scale factor.
    int ScreenWidth() const { return FScreenWidth; }
    int ScreenHeight() const { return FScreenHeight; }
    void Repaint();

    TKeyEvent OnKeyDown;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;

private:
    friend class TFullScreenView;
    // Takes the covered screen's size; true when it changed.
    bool UpdateScreenSize();
    std::unique_ptr<TPicture> FPicture;
    QWidget* FView;  // a top-level window; deleted with the component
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
    virtual void Click();

private:
    friend class TRadioGroupKeys;
    void SyncButtons();
    // Selects and focuses the item direction steps away from item `from`.
    void StepFrom(int from, int direction);
    std::string FCaption;
    std::vector<std::string> FItems;
    int FItemIndex = -1;
    QObject* FKeys;  // the arrow keys' filter; its window owns it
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
    void UpdateTimer();
    std::unique_ptr<QTimer> FTimer;
    bool FEnabled = true;
    int FInterval = 1000;
};

}  // namespace ringtide
