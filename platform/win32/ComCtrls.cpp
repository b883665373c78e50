// The spinner on the up-down common control, its edit box as buddy.
#include "platform/ComCtrls.h"

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <commctrl.h>

namespace ringtide {

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {}

TCreateParams TUpDown::CreateParams() const {
    // The control sits at its own bounds beside the edit box and neither
    // moves nor writes into it: the position rules are the spinner's own.
    DWORD style = UDS_NOTHOUSANDS;
    if (FArrowKeys) style |= UDS_ARROWKEYS;
    if (FWrap) style |= UDS_WRAP;
    if (FOrientation == TUDOrientation::udHorizontal) style |= UDS_HORZ;
    return {UPDOWN_CLASSW, L"", style, 0};
}

void TUpDown::SetAssociate(TEdit* edit) {
    if (edit == FAssociate) return;
    if (FAssociate != nullptr) RemoveFreeNotification(FAssociate);
    FAssociate = edit;
    if (FAssociate != nullptr) FreeNotification(FAssociate);
    if (HandleAllocated()) {
        AttachBuddy();
        WriteAssociate();
    }
}

void TUpDown::AttachBuddy() {
    // As buddy the edit box hands its Up and Down keys to the control, which
    // reports them as steps like its arrow buttons.
    const HWND buddy = FAssociate != nullptr ? FAssociate->Handle() : nullptr;
    SendMessageW(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    SendMessageW(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
}

bool TUpDown::Notify(const NMHDR& header, LRESULT& result) {
    if (header.code != UDN_DELTAPOS) return false;
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    if (change.iDelta != 0) Step(change.iDelta > 0 ? 1 : -1);
    // The control's own position never moves: ours is the one that counts.
    result = 1;
    return true;
}

void TUpDown::SetArrowNames(const std::string& up, const std::string& down) {
    FUpName = up;
    FDownName = down;
    NameArrows();
}

void TUpDown::NameArrows() {
    // The up-down control's accessible parts: 1 the upper arrow, 2 the lower.
    if (Handle() == nullptr) return;
    if (!FUpName.empty()) SetAccessibleWindowName(Handle(), 1, FUpName);
    if (!FDownName.empty()) SetAccessibleWindowName(Handle(), 2, FDownName);
}

void TUpDown::CreateWnd() {
    NameArrows();
    // The window takes the range first, then the position, which it holds
    // within the range and writes into the associate.
    FPosition = Clamp(FPosition);
    if (FAssociate != nullptr) {
        FAssociate->HandleNeeded();
        AttachBuddy();
        WriteAssociate();
    }
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

}  // namespace ringtide
