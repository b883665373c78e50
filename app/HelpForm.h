// The help window: what the pattern is, how to read it, which gamma to pick, the keys; and the About text.
#pragma once

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <string>
#include <vector>

namespace ringtide {

// A window of its own beside the main window, never modal: a small
// rendering of the pattern and the help's plain, selectable text. Esc and
// Ctrl+W close it.
class TFormHelp : public TForm {
public:
    explicit TFormHelp(TComponent* AOwner);

    TImage* ImagePattern = nullptr;
    TMemo* MemoHelp = nullptr;
    TShortCut* ShortCutClose = nullptr;

    // The help's paragraphs, with the program's version, licence and the
    // places of its settings file and of Save's file.
    static std::string HelpText();
    // The version, the copyright and the licence, for the About box.
    static std::string AboutText();
    // The help's lines that head its sections.
    static std::vector<std::string> Headings();

private:
    void DrawPattern();
    // The text beside the picture, filling the client area.
    void LayOut();
};

}  // namespace ringtide
