// Message boxes on QMessageBox, centred on the screen.
#include "platform/Dialogs.h"

#include "platform/Forms.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace ringtide {

namespace {

// Sends each message box request either to a presenter kept in one process-wide slot or, while
// that slot is empty, to a blocking QMessageBox. The slot is looked at on each call, so a
// replacement takes effect from the next box. ShowMessage only builds a request and takes the same
// path.
TMessageBoxPresenter& Presenter() {
    static TMessageBoxPresenter presenter;
    return presenter;
}

QMessageBox::Icon IconFor(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

void ShowModal(const TMessageBoxRequest& request) {
    QMessageBox box(IconFor(request.Type), QString::fromStdString(request.Title), QString::fromStdString(request.Text),
                    QMessageBox::Ok);
    // A path is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.adjustSize();
    // The size must be settled by adjustSize before the frame can be centred. Without a primary
    // screen the box is not moved and its placement is left to Qt.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

}  // namespace

void SetMessageBoxPresenter(TMessageBoxPresenter presenter) { Presenter() = std::move(presenter); }

void ShowMessageBox(const TMessageBoxRequest& request) {
    if (Presenter())
        Presenter()(request);
    else
        ShowModal(request);
}

void ShowMessage(const std::string& text) {
    // With no application object the title is an empty string.
    ShowMessageBox({Application != nullptr ? Application->Title() : std::string(), text, TMsgDlgType::mtCustom});
}

}  // namespace ringtide
