// The spinner's associate, the names of its arrows and the text it writes, the same on every window system.
#include "platform/ComCtrls.h"

#include "platform/StdCtrls.h"

namespace ringtide {

void TUpDown::SetAssociate(TEdit* edit) {
    if (edit == FAssociate) return;
    AttachKeys(false);
    if (FAssociate != nullptr) RemoveFreeNotification(FAssociate);
    FAssociate = edit;
    if (FAssociate != nullptr) FreeNotification(FAssociate);
    if (HandleAllocated()) {
        AttachKeys(true);
        WriteAssociate();
    }
}

void TUpDown::SetArrowNames(const std::string& up, const std::string& down) {
    FUpName = up;
    FDownName = down;
    ShowArrowNames();
}

void TUpDown::CreateWnd() {
    ShowArrowNames();
    // The window takes the range first, then the position, which it holds
    // within the range and writes into the associate.
    FPosition = Clamp(FPosition);
    if (FAssociate != nullptr) {
        FAssociate->HandleNeeded();
        AttachKeys(true);
        WriteAssociate();
    }
}

void TUpDown::DestroyWnd() { AttachKeys(false); }

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FAssociate) {
        // The edit box is going, its window already gone.
        AttachKeys(false);
        FAssociate = nullptr;
    }
}

void TUpDown::WriteAssociate() {
    if (FAssociate != nullptr) FAssociate->SetText(FormatPosition(FPosition));
}

}  // namespace ringtide
