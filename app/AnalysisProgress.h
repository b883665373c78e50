// The small window that shows a long measuring under way and offers to cancel it.
#pragma once

#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <cstddef>
#include <string>

namespace ringtide {

// Never modal: the main window and the reports stay usable beside it. Its
// Cancel button, Esc, or closing it by its frame ask to stop the measuring;
// the owner hides it when the measuring ends.
class TFormAnalysisProgress : public TForm {
public:
    explicit TFormAnalysisProgress(TComponent* AOwner);

    TLabel* LabelFile = nullptr;
    TLabel* LabelState = nullptr;
    TButton* ButtonCancel = nullptr;
    TShortCut* ShortCutCancel = nullptr;

    // Says which file is being measured (index counts from 0), of how many,
    // and for how many seconds the measuring has run.
    void SetProgress(const std::string& fileName, std::size_t index, std::size_t count, int seconds);

    // Runs on Cancel or Esc.
    TNotifyEvent OnCancel;

    // A file name short enough for the window: at most maxCharacters
    // characters, its middle left out where it is longer.
    static std::string ShortName(const std::string& fileName, std::size_t maxCharacters);
};

}  // namespace ringtide
