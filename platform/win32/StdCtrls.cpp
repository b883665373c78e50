// Label, push button and edit box on the system's own controls.
#include "platform/StdCtrls.h"

#include "platform/Forms.h"
#include "platform/win32/WideStrings.h"

#include <algorithm>
#include <vector>

namespace ringtide {

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {}

TCreateParams TLabel::CreateParams() const { return {L"STATIC", Utf16(FCaption), SS_LEFT | SS_NOPREFIX, 0}; }

void TLabel::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Handle() != nullptr) SetWindowTextW(Handle(), Utf16(FCaption).c_str());
    BoundsChanged();
}

void TLabel::CreateWnd() { BoundsChanged(); }

void TLabel::BoundsChanged() {
    if (Handle() == nullptr) return;
    // The text's extent in the label's font.
    const HDC dc = GetDC(Handle());
    const auto font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    const std::wstring text = Utf16(FCaption);
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    SetWindowPos(Handle(), nullptr, 0, 0, std::max<int>(Width(), extent.right), std::max<int>(Height(), extent.bottom),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

TCreateParams TButton::CreateParams() const {
    return {L"BUTTON", Utf16(FCaption), BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0};
}

void TButton::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (Handle() != nullptr) SetWindowTextW(Handle(), Utf16(FCaption).c_str());
}

void TButton::Command(WORD code, HWND) {
    if (code == BN_CLICKED) Click();
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {}

TCreateParams TEdit::CreateParams() const {
    return {L"EDIT", Utf16(FText), ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
}

std::string TEdit::Text() const {
    if (Handle() == nullptr) return FText;
    const int length = GetWindowTextLengthW(Handle());
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(), text.data(), length + 1)));
    return Utf8(text);
}

void TEdit::SetText(std::string text) {
    FText = std::move(text);
    if (Handle() == nullptr) return;
    // The control's own notification is held back: exactly one change per
    // set, whether or not the text differs.
    FQuiet = true;
    SetWindowTextW(Handle(), Utf16(FText).c_str());
    FQuiet = false;
    Change();
}

void TEdit::SetFocus() {
    if (Handle() == nullptr) return;
    ::SetFocus(Handle());
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TEdit::Command(WORD code, HWND) {
    if (code == EN_CHANGE && !FQuiet) Change();
}

void TEdit::DestroyWnd() { FText = Text(); }

void TEdit::Change() {
    if (OnChange) OnChange(this);
}

}  // namespace ringtide
