// The spinner on the up-down common control, its edit box as buddy.
#include "platform/ComCtrls.h"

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
};

}  // namespace

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TUpDownNative>(*this)) {}

void TUpDown::ShowArrowNames() {
    // The up-down control's accessible parts: 1 the upper arrow, 2 the lower.
    const HWND window = HandleOf(*this);
    if (window == nullptr) return;
    if (!FUpName.empty()) SetAccessibleWindowName(window, 1, FUpName);
    if (!FDownName.empty()) SetAccessibleWindowName(window, 2, FDownName);
}

void TUpDown::AttachKeys(bool attach) {
    // As buddy the edit box hands its Up and Down keys to the control, which
    // reports them as steps like its arrow buttons; the buddy stays until
    // another is set.
    if (!attach) return;
    const HWND window = HandleOf(*this);
    const HWND buddy = FAssociate != nullptr ? HandleOf(*FAssociate) : nullptr;
    SendMessageW(window, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    SendMessageW(window, UDM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
}

}  // namespace ringtide
