// Label, push button and single-line edit box.
#pragma once

#include "platform/Controls.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ringtide {

// The label's text is never cut off: its window grows to fit the text in
// the font at hand, while Width and Height keep their layout values.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);

protected:
    void BoundsChanged() override;

private:
    QLabel* FLabel;
    std::string FCaption;
};

// Space, Enter and Return press a focused button, as a click does.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    // Presses the button as a click would.
    void Click();

    TNotifyEvent OnClick;

private:
    QPushButton* FButton;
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

    // The Qt editor, for controls that attach to it.
    QLineEdit* LineEdit() const;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void Change();

private:
    std::string FText;
};

// Read-only text of several lines in a fixed-width font, selectable and
// copyable with the mouse and the keyboard.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    const std::string& Text() const { return FText; }
    void SetText(std::string text);

private:
    std::string FText;
};

}  // namespace ringtide
