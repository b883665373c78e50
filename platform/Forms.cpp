// The form's end of layout, the same on every window system.
#include "platform/Forms.h"

namespace ringtide {

void TForm::EndLayout() {
    Loaded();
    for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
    if (OnCreate) OnCreate(this);
}

}  // namespace ringtide
