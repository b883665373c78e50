// The image view's and the timer's settings, the same on every window system.
#include "platform/ExtCtrls.h"

#include "platform/SysUtils.h"

namespace ringtide {

namespace {

// Applies the settings of the image view and the timer; each timer change ends in UpdateTimer,
// which stops the timer and starts it again only if it may run.
bool NoTimersLeft = false;

}  // namespace

void TImage::SetAutoSize(bool value) {
    FAutoSize = value;
    PictureChanged();
}

void TTimer::SimulateNoTimers(bool none) { NoTimersLeft = none; }

void TTimer::Loaded() {
    // The base call comes first, because UpdateTimer starts nothing while IsLoading holds.
    TComponent::Loaded();
    UpdateTimer();
}

void TTimer::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(int value) {
    if (value == FInterval) return;
    FInterval = value;
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    StopTimer();
    if (FInterval == 0 || !FEnabled || IsLoading()) return;
    if (NoTimersLeft || !StartTimer()) throw EOutOfResources("Not enough timers available");
}

}  // namespace ringtide
