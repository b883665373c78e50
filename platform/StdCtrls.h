// Label, push button, single-line edit box and multi-line text box.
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
    // the label's caption.
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* control);

protected:
    void CreateWnd() override;
    void BoundsChanged() override;

private:
    std::string FCaption;
    TWinControl* FFocusControl = nullptr;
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
    // tinted towards red from the system's own, dark colour schemes too.
    bool Marked() const { return FMarked; }
    void SetMarked(bool marked);

    TNotifyEvent OnChange;

    // The box's window as the window system holds it.
    struct TNative;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void Change();

private:
    std::string FText;
    bool FMarked = false;
};

// Several lines of plain text wrapped at the box's width. A read-only box
// still lets the user select and copy its text with mouse and keyboard; Tab
// leaves it.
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
    // and a little larger. Set before or after the text; best before the
    // window is made, as on Windows a box with headings is a window of
    // another class.
    void SetHeadings(std::vector<std::string> headings);

    // The box's window as the window system holds it.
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
