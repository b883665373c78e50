// TFirstUse: tooltips, accessible names, the usual keys, the size box's mark, Help and About.
#include "app/FirstUse.h"

#include "app/HelpForm.h"
#include "app/MainForm.h"
#include "platform/Dialogs.h"

#include <algorithm>

namespace ringtide {

namespace {

// The help window is narrowed down to this to stand beside the main one.
constexpr int MinHelpWidth = 480;

}  // namespace

TFirstUse::TFirstUse(TComponent* AOwner, TFormMain& form) : TComponent(AOwner), FForm(form) {
    form.ImageOut->SetHint("Right-click for Copy, Save As, Full screen (F11) and Analyze image (Ctrl+O)");
    form.RadioGroupGamma->SetHint("Gamma of the display under test; 2.2 for sRGB");

    // Screen readers: the caption's padding is no part of the group's name;
    // the buttons and the gamma items are named by their captions already.
    form.LabelSize->SetFocusControl(form.EditSize);
    form.EditSize->SetAccessibleName("Size");
    form.UpDownSize->SetArrowNames("Increase size", "Decrease size");
    form.RadioGroupGamma->SetAccessibleName("Gamma");
    form.ImageOut->SetAccessibleName(PatternDescription());

    // Runs after the layout's handler, so the debounce is as it was.
    FSizeHint = form.EditSize->Hint();
    FEditSizeChange = form.EditSize->OnChange;
    form.EditSize->OnChange = [this](TObject* sender) { EditSizeChange(sender); };
    FPatternChange = form.ImageOut->Picture().OnChange;
    form.ImageOut->Picture().OnChange = [this](TObject* sender) { PatternChange(sender); };

    TMenuItem* separator = CreateComponent<TMenuItem>();
    separator->SetCaption("-");
    form.PopupMenuImage->Add(separator);
    MenuItemHelp = CreateComponent<TMenuItem>();
    MenuItemHelp->SetCaption("&Help");
    MenuItemHelp->SetShortCut("F1");
    MenuItemHelp->OnClick = [this](TObject* sender) { MenuItemHelpClick(sender); };
    form.PopupMenuImage->Add(MenuItemHelp);
    MenuItemAbout = CreateComponent<TMenuItem>();
    MenuItemAbout->SetCaption("A&bout Ringtide");
    MenuItemAbout->OnClick = [this](TObject* sender) { MenuItemAboutClick(sender); };
    form.PopupMenuImage->Add(MenuItemAbout);

    // Pressing the buttons keeps every check and message of their own.
    ShortCutSave = CreateComponent<TShortCut>();
    ShortCutSave->SetKeys({"Ctrl+S"});
    ShortCutSave->OnExecute = [this](TObject*) { FForm.ButtonSave->Click(); };
    ShortCutSave->Attach(form);
    ShortCutClose = CreateComponent<TShortCut>();
    ShortCutClose->SetKeys({"Ctrl+Q", "Ctrl+W"});
    ShortCutClose->OnExecute = [this](TObject*) { FForm.ButtonClose->Click(); };
    ShortCutClose->Attach(form);
}

TFirstUse::~TFirstUse() {
    FForm.EditSize->OnChange = FEditSizeChange;
    FForm.ImageOut->Picture().OnChange = FPatternChange;
}

void TFirstUse::EditSizeChange(TObject* Sender) {
    if (FEditSizeChange) FEditSizeChange(Sender);
    TEdit* edit = FForm.EditSize;
    const std::string text = edit->Text();
    const bool valid = FForm.UpDownSize->ParsePosition(text).has_value();
    edit->SetMarked(!valid);
    if (valid) {
        edit->SetHint(FSizeHint);
        return;
    }
    // Why, and what the next draw does meanwhile.
    std::string why = text.empty() ? "No size: type a whole number from 5 to 1024"
                                   : "\"" + text + "\" is not a whole number from 5 to 1024";
    const TPicture& picture = FForm.ImageOut->Picture();
    if (picture.Width() > 0)
        why += "; the pattern stays " + std::to_string(picture.Width()) + " by " + std::to_string(picture.Height()) + " pixels";
    edit->SetHint(why);
}

void TFirstUse::PatternChange(TObject* Sender) {
    if (FPatternChange) FPatternChange(Sender);
    FForm.ImageOut->SetAccessibleName(PatternDescription());
}

std::string TFirstUse::PatternDescription() const {
    TPicture& picture = FForm.ImageOut->Picture();
    if (picture.Width() <= 0 || picture.Height() <= 0) return "Ring pattern, not drawn yet";
    return "Ring pattern, " + std::to_string(picture.Width()) + " by " + std::to_string(picture.Height()) + " pixels, gamma " +
           FForm.GammaName();
}

void TFirstUse::MenuItemHelpClick(TObject*) {
    if (FormHelp == nullptr) {
        FormHelp = CreateComponent<TFormHelp>();
        // Beside the main window, right or else left of it, where the work
        // area has room for the help window, narrowed down to a readable
        // width where it must; else centred on the work area, over it.
        const TRect main = FForm.ScreenBounds(), area = FForm.WorkArea();
        const int height = FormHelp->Height();
        const int right = area.Right - main.Right, left = main.Left - area.Left;
        const int room = right >= FormHelp->Width() || right >= left ? right : left;
        if (room >= std::min(FormHelp->Width(), MinHelpWidth)) {
            const int width = std::min(FormHelp->Width(), room);
            FormHelp->SetPosition(TPosition::poDesigned);
            FormHelp->SetBounds(room == right ? main.Right : main.Left - width, std::max(area.Top, std::min(main.Top, area.Bottom - height)),
                                width, height);
        }
    }
    FormHelp->Show();
}

void TFirstUse::MenuItemAboutClick(TObject*) {
    ShowMessageBox({"About Ringtide", TFormHelp::AboutText(), TMsgDlgType::mtApplication});
}

}  // namespace ringtide
