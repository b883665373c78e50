// Image view, radio group and the message-loop timer.
#pragma once

#include "platform/Controls.h"
#include "platform/Graphics.h"

#include <memory>
#include <string>
#include <vector>

class QObject;
class QTimer;

namespace ringtide {

// Shows its picture pixel for pixel: one bitmap pixel is one device pixel,
// whatever the display's scale factor, never smoothed or stretched.
class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture& Picture() { return *FPicture; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // Paints at once, before returning.
    void Repaint();

private:
    TImage(TComponent* AOwner, std::unique_ptr<TPicture> picture);
    void PictureChanged();
    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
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
    std::vector<QWidget*> TabStops() const override;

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
