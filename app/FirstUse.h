// What a first-time user and a screen reader need of the main window beyond its layout.
#pragma once

#include "platform/Classes.h"
#include "platform/Menus.h"

#include <string>

namespace ringtide {

class TFormHelp;
class TFormMain;

// Tooltips that name the pattern's menu and say which gamma to pick; an
// accessible name for every control, the view's telling what it shows;
// the keys people try first (F1, Ctrl+S, Ctrl+Q, Ctrl+W); the size box
// marked while its text is no size the spinner takes; and the Help and
// About items of the pattern's menu with the help window. The form's
// layout, its handlers and its timing stay as they are: this only adds.
class TFirstUse : public TComponent {
public:
    TFirstUse(TComponent* AOwner, TFormMain& form);
    ~TFirstUse() override;

    TMenuItem* MenuItemHelp = nullptr;
    TMenuItem* MenuItemAbout = nullptr;
    TShortCut* ShortCutSave = nullptr;
    TShortCut* ShortCutClose = nullptr;
    // Created when first shown.
    TFormHelp* FormHelp = nullptr;

    // Shows the help window, or brings it to the front.
    void MenuItemHelpClick(TObject* Sender);
    // The version and the licence in a message box.
    void MenuItemAboutClick(TObject* Sender);

    // What the view shows: "Ring pattern, <W> by <H> pixels, gamma <g>".
    std::string PatternDescription() const;

private:
    void EditSizeChange(TObject* Sender);
    void PatternChange(TObject* Sender);

    TFormMain& FForm;
    std::string FSizeHint;  // the size box's own tooltip, for when its text is valid again
    TNotifyEvent FEditSizeChange, FPatternChange;  // the handlers this one runs first
};

}  // namespace ringtide
