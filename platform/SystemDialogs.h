// The toolkit's own modal message box and save dialog, which the replaceable presenters stand in front of.
#pragma once

#include "platform/Dialogs.h"

namespace ringtide {

// A modal box with OK and the request's buttons, centred on the screen; the
// answer as ShowMessageBox gives it.
int ShowSystemMessageBox(const TMessageBoxRequest& request);
// The system's dialog for choosing a file to save to; false when cancelled.
bool ExecuteSystemSaveDialog(TSaveDialog& dialog);
// The system's dialog for choosing an existing file to open; false when cancelled.
bool ExecuteSystemOpenDialog(TOpenDialog& dialog);

}  // namespace ringtide
