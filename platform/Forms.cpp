// The form's end of layout and the application's end, the same on every window system.
#include "platform/Forms.h"

namespace ringtide {

void TForm::EndLayout() {
    Loaded();
    for (int i = 0; i < ComponentCount(); ++i) Components(i)->Loaded();
    if (OnCreate) OnCreate(this);
}

void TApplication::DestroyForms() {
    FMainForm = nullptr;
    DestroyComponents();
}

}  // namespace ringtide
