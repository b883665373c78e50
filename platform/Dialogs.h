// Modal message boxes, and a way for tests to capture them instead of blocking.
#pragma once

#include "platform/Classes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ringtide {

// mtApplication shows the program's own icon, as an About box does.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom, mtApplication };

struct TMessageBoxRequest {
    TMessageBoxRequest() = default;
    TMessageBoxRequest(std::string title, std::string text, TMsgDlgType type = TMsgDlgType::mtCustom,
                       std::vector<std::string> buttons = {})
        : Title(std::move(title)), Text(std::move(text)), Type(type), Buttons(std::move(buttons)) {}

    std::string Title;
    std::string Text;
    TMsgDlgType Type = TMsgDlgType::mtCustom;  // mtCustom: no icon
    // Buttons beside OK, in order, as "Save &As..."; OK stays the default
    // and is what Esc and closing the box answer.
    std::vector<std::string> Buttons;
};

using TMessageBoxPresenter = std::function<void(const TMessageBoxRequest&)>;
// A presenter that also answers: 0 for OK, i for the request's Buttons[i - 1].
using TMessageBoxAnswerer = std::function<int(const TMessageBoxRequest&)>;

// Replaces how message boxes are shown; an empty presenter restores the
// modal box, centred on the screen. A presenter that does not answer
// answers OK.
void SetMessageBoxPresenter(TMessageBoxPresenter presenter);
void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);
// Shows the box until it is answered: 0 for OK (also Esc or closing it),
// i for the button request.Buttons[i - 1].
int ShowMessageBox(const TMessageBoxRequest& request);

// Text in a modal box titled with the application's title, no icon, one OK button.
void ShowMessage(const std::string& text);

// One entry of a file dialog's type list: what the user reads, and the
// pattern of names it shows, as "PNG image (*.png)" and "*.png".
struct TFileFilter {
    std::string Name;
    std::string Mask;
};

// The platform's dialog for choosing a file to save to. Execute shows it
// modally; when the user accepts, FileName is the chosen path and
// FilterIndex (from 1) the chosen type. A name typed without an extension
// gets the chosen type's; replacing an existing file is confirmed first.
class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {}

    std::string Title;
    std::string InitialDir;
    std::string FileName;
    std::vector<TFileFilter> Filter;
    int FilterIndex = 1;

    bool Execute();
};

using TSaveDialogPresenter = std::function<bool(TSaveDialog&)>;
// Replaces how save dialogs are shown (tests); empty restores the dialog.
void SetSaveDialogPresenter(TSaveDialogPresenter presenter);

// The platform's dialog for choosing an existing file to open. Execute shows
// it modally; when the user accepts, FileName is the chosen path and Files
// every chosen path in the dialog's order: with AllowMultiSelect the user may
// choose several at once, and FileName is the first of them.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Title;
    std::string InitialDir;
    std::string FileName;
    std::vector<std::string> Files;
    std::vector<TFileFilter> Filter;
    bool AllowMultiSelect = false;
    bool Execute();
};

using TOpenDialogPresenter = std::function<bool(TOpenDialog&)>;
// Replaces how open dialogs are shown (tests); empty restores the dialog.
void SetOpenDialogPresenter(TOpenDialogPresenter presenter);

// The user's folder for pictures (XDG_PICTURES_DIR), or the home folder
// when that does not exist.
std::string PicturesFolder();

}  // namespace ringtide
