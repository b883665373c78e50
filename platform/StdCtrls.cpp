// Buttons and edit boxes: their events, the same on every window system.
#include "platform/StdCtrls.h"

namespace ringtide {

void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TEdit::Change() {
    if (OnChange) OnChange(this);
}

}  // namespace ringtide
