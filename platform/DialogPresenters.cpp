// Message boxes and save dialogs through replaceable presenters (tests capture them), the same for every toolkit.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/SystemDialogs.h"

namespace ringtide {

namespace {

// Routes each dialog to a replaceable function when one is set and to the system's dialog
// otherwise. The three functions live in function-local statics, created on first use and shared
// by the whole program, so a replacement stays until another is set. Setting an empty one brings
// the system dialog back.
TMessageBoxAnswerer& Presenter() {
    static TMessageBoxAnswerer presenter;
    return presenter;
}

TSaveDialogPresenter& SaveDialogPresenter() {
    static TSaveDialogPresenter presenter;
    return presenter;
}

TOpenDialogPresenter& OpenDialogPresenter() {
    static TOpenDialogPresenter presenter;
    return presenter;
}

}  // namespace

void SetMessageBoxPresenter(TMessageBoxPresenter presenter) {
    // Wrapped in the lambda below, an empty presenter would count as set and throw when called.
    if (!presenter) {
        Presenter() = nullptr;
        return;
    }
    // A presenter gives no answer, so callers get 0.
    Presenter() = [shown = std::move(presenter)](const TMessageBoxRequest& request) {
        shown(request);
        return 0;
    };
}

void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer) { Presenter() = std::move(answerer); }

int ShowMessageBox(const TMessageBoxRequest& request) {
    if (Presenter()) return Presenter()(request);
    return ShowSystemMessageBox(request);
}

void SetSaveDialogPresenter(TSaveDialogPresenter presenter) { SaveDialogPresenter() = std::move(presenter); }

bool TSaveDialog::Execute() {
    if (SaveDialogPresenter()) return SaveDialogPresenter()(*this);
    return ExecuteSystemSaveDialog(*this);
}

void SetOpenDialogPresenter(TOpenDialogPresenter presenter) { OpenDialogPresenter() = std::move(presenter); }

bool TOpenDialog::Execute() {
    // Names from an earlier run must not pass for this choice; after a cancel the list may stay
    // empty.
    Files.clear();
    const bool chosen = OpenDialogPresenter() ? OpenDialogPresenter()(*this) : ExecuteSystemOpenDialog(*this);
    if (!chosen) return false;
    // Each side is filled from the other: a single choice is a list of one.
    if (Files.empty()) Files.push_back(FileName);
    // The list has at least one entry here, so this only shortens it: three names become the
    // first.
    if (!AllowMultiSelect) Files.resize(1);
    FileName = Files.front();
    return true;
}

void ShowMessage(const std::string& text) {
    ShowMessageBox({Application != nullptr ? Application->Title() : std::string(), text, TMsgDlgType::mtCustom});
}

}  // namespace ringtide
