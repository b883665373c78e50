// Label, push button and single-line edit box on the system's STATIC, BUTTON and EDIT windows.
#pragma once

#include "platform/Controls.h"

namespace ringtide {

// The label's text is never cut off: its window grows to fit the text in
// the font at hand, while Width and Height keep their layout values.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);

protected:
    TCreateParams CreateParams() const override;
    void CreateWnd() override;
    void BoundsChanged() override;

private:
    std::string FCaption;
};

// Space presses a focused button, as a click does; Enter and Return too,
// through the dialog manager.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    // Presses the button as a click would.
    void Click();

    TNotifyEvent OnClick;

    void Command(WORD code, HWND window) override;

protected:
    TCreateParams CreateParams() const override;

private:
    std::string FCaption;
};

// OnChange runs on every change of the text once the window exists, whether
// typed or set from code, also when the new text equals the old one; the
// window's own creation raises none.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    std::string Text() const;
    void SetText(std::string text);
    // Focuses the box with its whole text selected, so that typing replaces it.
    void SetFocus() override;

    TNotifyEvent OnChange;

    void Command(WORD code, HWND window) override;

protected:
    TCreateParams CreateParams() const override;
    void DestroyWnd() override;
    void Change();

private:
    std::string FText;
    bool FQuiet = false;  // the text is being set from code
};

}  // namespace ringtide
