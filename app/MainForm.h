// The main window: size input, gamma choice, Save and Close, and the image view with its pattern.
#pragma once

#include "app/FullScreenPattern.h"
#include "controls/akvRadioGroup.h"
#include "controls/akvUpDown.h"
#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <memory>
#include <string>
#include <vector>

namespace ringtide {

class TExtBitmap;
class TFirstUse;
class TImageAnalysis;
class TStream;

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

    // Beyond the layout: the pattern's menu (right click or the Menu key on
    // the pattern; its shortcuts work in the whole window), the Save As
    // dialog and the full-screen view. Each does nothing before the first
    // pattern is drawn; the menu's items are disabled until then.
    TPopupMenu* PopupMenuImage = nullptr;
    TMenuItem* MenuItemCopy = nullptr;
    TMenuItem* MenuItemSaveAs = nullptr;
    TMenuItem* MenuItemFullScreen = nullptr;
    TSaveDialog* SaveDialogImage = nullptr;
    TFullScreenImage* FullScreenImage = nullptr;

    // Puts the pattern on the clipboard as 8-bit grey PNG and BMP.
    void MenuItemCopyClick(TObject* Sender);
    // Asks where, starting in the Pictures folder (then where the last file
    // went), and writes the pattern as PNG or BMP.
    void MenuItemSaveAsClick(TObject* Sender);
    // Shows the pattern full screen, at the screen's size in device
    // pixels; hides it when it shows.
    void MenuItemFullScreenClick(TObject* Sender);
    void ImageOutDblClick(TObject* Sender);
    // Esc and F11 leave full screen, 1 to 4 pick the gamma.
    void FullScreenImageKeyDown(TObject* Sender, TKey& Key);
    void FullScreenImageDblClick(TObject* Sender);
    void FullScreenImageResize(TObject* Sender);
    // Draws the pattern at the full-screen view's size with the chosen gamma.
    void MakeFullScreenImage();

    // Measuring a scaled pattern: "Analyze image..." in the menu, or image
    // files dropped on the window, open a report in a window of its own,
    // from the start: one image's, or one comparison of several.
    TMenuItem* MenuItemAnalyze = nullptr;
    TImageAnalysis* ImageAnalysis = nullptr;
    void MenuItemAnalyzeClick(TObject* Sender);
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& Files);

    // The name Save As proposes: ringtide-<W>x<H>-gamma-<g>.png.
    std::string SaveAsFileName() const;
    // The chosen gamma item's text, or "none" when no item is chosen.
    std::string GammaName() const;

    // Tooltips, accessible names, the usual keys, the size box's mark, Help and About.
    TFirstUse* FirstUse = nullptr;

private:
    bool HasPattern();
    void CreateImageCommands();
    // The window's pattern as the BMP Save writes, or as an 8-bit grey PNG
    // that carries the pattern's description (its size and gamma item).
    void WritePattern(TStream& stream, bool bmp);

    TExtBitmap* FBitmap = nullptr;  // the picture's bitmap; the picture owns it
    std::string FSaveAsFolder;      // where the last Save As went, this session
    // The full-screen pattern's indices from its last draw: another gamma
    // only maps them through its table.
    TFullScreenPattern FFullScreenPattern;
    // Owns the menu, the dialog, the full-screen view and FirstUse.
    std::unique_ptr<TComponent> FImageCommands;
};

}  // namespace ringtide
