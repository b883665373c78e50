// The image view's and the timer's settings, the same on every window system.
#include "platform/ExtCtrls.h"

namespace ringtide {

void TImage::SetAutoSize(bool value) {
    FAutoSize = value;
    PictureChanged();
}

void TTimer::Loaded() {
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

}  // namespace ringtide
