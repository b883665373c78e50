// The main window: size input, gamma choice, Save and Close, and the image view with its pattern.
#pragma once

#include "controls/akvRadioGroup.h"
#include "controls/akvUpDown.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

namespace ringtide {

class TExtBitmap;

class TFormMain : public TForm {
public:
    explicit TFormMain(TComponent* AOwner);

    // Components, by name as in the layout.
    TImage* ImageOut = nullptr;
    TLabel* LabelSize = nullptr;
    TButton* ButtonClose = nullptr;
    TButton* ButtonSave = nullptr;
    TakvUpDown* UpDownSize = nullptr;
    TEdit* EditSize = nullptr;
    TakvRadioGroup* RadioGroupGamma = nullptr;
    TTimer* TimerMake = nullptr;

    void FormCreate(TObject* Sender);
    void EditSizeChange(TObject* Sender);
    void TimerMakeTimer(TObject* Sender);
    void RadioGroupGammaClick(TObject* Sender);
    void ButtonCloseClick(TObject* Sender);
    // Writes the pattern as Ringtide.bmp beside the executable and confirms it;
    // does nothing before the first pattern is drawn.
    void ButtonSaveClick(TObject* Sender);

    // Draws the ring pattern at the spinner's size and the chosen gamma into
    // the view's bitmap, repainting the view every 250 ms while it works.
    void MakeImage();

private:
    TExtBitmap* FBitmap = nullptr;  // the picture's bitmap; the picture owns it
};

}  // namespace ringtide
