// The spinner: its position written into its edit box, the same on every window system.
#include "platform/ComCtrls.h"

#include "platform/StdCtrls.h"

namespace ringtide {

void TUpDown::WriteAssociate() {
    if (FAssociate != nullptr) FAssociate->SetText(FormatPosition(FPosition));
}

}  // namespace ringtide
