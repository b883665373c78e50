// The spinner on the up-down common control, its edit box as buddy.
#include "platform/ComCtrls.h"

#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/win32/Native.h"

#include <commctrl.h>

namespace ringtide {

namespace {

struct TUpDownNative : TControl::TNative {
    using TNative::TNative;
    TUpDown& UpDown() const { return static_cast<TUpDown&>(Control); }
    TCreateParams CreateParams() const override {
        // The control sits at its own bounds beside the edit box and neither
        // moves nor writes into it: the position rules are the spinner's own.
        DWORD style = UDS_NOTHOUSANDS;
        if (UpDown().ArrowKeys()) style |= UDS_ARROWKEYS;
        if (UpDown().Wrap()) style |= UDS_WRAP;
        if (UpDown().Orientation() == TUDOrientation::udHorizontal) style |= UDS_HORZ;
        return {UPDOWN_CLASSW, L"", style, 0};
    }
    bool Notify(const NMHDR& header, LRESULT& result) override {
        if (header.code != UDN_DELTAPOS) return false;
        const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
        if (change.iDelta != 0) UpDown().Step(change.iDelta > 0 ? 1 : -1);
        // The control's own position never moves: ours is the one that counts.
        result = 1;
        return true;
    }
    void NameArrows() const {
        // The up-down control's accessible parts: 1 the upper arrow, 2 the lower.
        if (Handle == nullptr) return;
        if (!UpName.empty()) SetAccessibleWindowName(Handle, 1, UpName);
        if (!DownName.empty()) SetAccessibleWindowName(Handle, 2, DownName);
    }
    // As buddy the edit box hands its Up and Down keys to the control, which
    // reports them as steps like its arrow buttons.
    void AttachBuddy() const {
        const HWND buddy = UpDown().Associate() != nullptr ? HandleOf(*UpDown().Associate()) : nullptr;
        SendMessageW(Handle, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
        SendMessageW(Handle, UDM_SETRANGE32, static_cast<WPARAM>(UpDown().Min()), static_cast<LPARAM>(UpDown().Max()));
    }

    std::string UpName, DownName;
};

TUpDownNative& NativeOf(const TUpDown& upDown) { return static_cast<TUpDownNative&>(upDown.Native()); }

}  // namespace

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TUpDownNative>(*this)) {}

void TUpDown::SetAssociate(TEdit* edit) {
    if (edit == FAssociate) return;
    if (FAssociate != nullptr) RemoveFreeNotification(FAssociate);
    FAssociate = edit;
    if (FAssociate != nullptr) FreeNotification(FAssociate);
    if (HandleAllocated()) {
        NativeOf(*this).AttachBuddy();
        WriteAssociate();
    }
}

void TUpDown::SetArrowNames(const std::string& up, const std::string& down) {
    TUpDownNative& native = NativeOf(*this);
    native.UpName = up;
    native.DownName = down;
    native.NameArrows();
}

void TUpDown::CreateWnd() {
    NativeOf(*this).NameArrows();
    // The window takes the range first, then the position, which it holds
    // within the range and writes into the associate.
    FPosition = Clamp(FPosition);
    if (FAssociate != nullptr) {
        FAssociate->HandleNeeded();
        NativeOf(*this).AttachBuddy();
        WriteAssociate();
    }
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

}  // namespace ringtide
