// Label, push button and single-line edit box on the system's STATIC, BUTTON and EDIT windows.
#pragma once

#include "platform/Controls.h"

#include <string>
#include <vector>

namespace ringtide {

// The label's text is never cut off: its window grows to fit the text in
// the font at hand, while Width and Height keep their layout values.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    // The control the label names, for screen readers and for the access
    // key its caption may mark: a control without a name of its own takes
    // the label's caption, and the label's window stands just before it.
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* control);

protected:
    void CreateWnd() override;
    void BoundsChanged() override;

private:
    std::string FCaption;
    TWinControl* FFocusControl = nullptr;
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
    // Marks the box as holding text it cannot take: its background is
    // tinted towards red from the system's window colour.
    bool Marked() const { return FMarked; }
    void SetMarked(bool marked);

    TNotifyEvent OnChange;

    struct TNative;

protected:
    void DestroyWnd() override;
    void Change();

private:
    std::string FText;
    bool FMarked = false;
};

// Several lines of plain text wrapped at the box's width, on a multi-line
// EDIT window. A read-only box still lets the user select and copy its text
// with mouse and keyboard; Tab leaves it.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // Shows the text in a fixed-width font, unwrapped, so that columns of
    // figures line up.
    void SetFixedPitch();
    // Lines of the text equal to one of these are shown as headings: bold
    // and a little larger. A memo with headings is a rich edit control, so
    // they are best set before the window is made.
    void SetHeadings(std::vector<std::string> headings);

    struct TNative;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;

private:
    void FormatHeadings();
    std::string FText;
    std::vector<std::string> FHeadings;
    bool FReadOnly = false;
    bool FFixedPitch = false;
};

}  // namespace ringtide
