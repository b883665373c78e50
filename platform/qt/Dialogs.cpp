// Message boxes on QMessageBox, centred on the screen.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/SystemDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace ringtide {

namespace {

// The extension a mask names, as "png" for "*.png"; empty for none.
QString ExtensionOf(const TFileFilter& filter) {
    const QString mask = QString::fromStdString(filter.Mask);
    return mask.startsWith(QStringLiteral("*.")) ? mask.mid(2) : QString();
}

// Runs the save dialog with the fields of the request and writes FileName and FilterIndex back
// only when a file was accepted. After a cancel both are as the caller left them.
bool ExecuteSaveDialog(TSaveDialog& dialog) {
    QFileDialog box(QApplication::activeWindow(), QString::fromStdString(dialog.Title));
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const TFileFilter& f : dialog.Filter) filters << QString::fromStdString(f.Name);
    box.setNameFilters(filters);
    // FilterIndex counts from 1, the list from 0. With three filters, 2 becomes 1, while 0 becomes
    // 0 and 9 becomes 2. The inner max keeps the clamp's range valid when there are no filters.
    const int chosen = std::clamp(dialog.FilterIndex, 1, std::max(1, static_cast<int>(dialog.Filter.size()))) - 1;
    if (!dialog.Filter.empty()) {
        box.selectNameFilter(filters[chosen]);
        box.setDefaultSuffix(ExtensionOf(dialog.Filter[static_cast<std::size_t>(chosen)]));
    }
    // A name typed without an extension gets the type chosen at that moment.
    QObject::connect(&box, &QFileDialog::filterSelected, &box, [&](const QString& text) {
        // The signal carries the filter's text, so its place in the list has to be looked up to
        // find the mask.
        const auto index = filters.indexOf(text);
        if (index >= 0) box.setDefaultSuffix(ExtensionOf(dialog.Filter[static_cast<std::size_t>(index)]));
    });
    // File names are held as the file system's bytes, so they go through decodeName and
    // encodeName, while titles and filter names are UTF-8.
    box.setDirectory(QFile::decodeName(QByteArray::fromStdString(dialog.InitialDir)));
    box.selectFile(QFile::decodeName(QByteArray::fromStdString(dialog.FileName)));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    dialog.FileName = QFile::encodeName(box.selectedFiles().constFirst()).toStdString();
    // A filter that is not found gives -1, so 0 here, which the next line raises to 1, the lowest
    // index.
    dialog.FilterIndex = static_cast<int>(filters.indexOf(box.selectedNameFilter())) + 1;
    if (dialog.FilterIndex < 1) dialog.FilterIndex = 1;
    return true;
}

QMessageBox::Icon IconFor(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case TMsgDlgType::mtApplication: return QMessageBox::Information;  // when the program has no icon
        case TMsgDlgType::mtCustom: break;
    }
    // Reached for mtCustom, and for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

// Shows an Ok button and the request's own buttons, and returns 0 for Ok or the 1-based position
// of the button chosen.
int ShowModal(const TMessageBoxRequest& request) {
    QMessageBox box(IconFor(request.Type), QString::fromStdString(request.Title), QString::fromStdString(request.Text),
                    QMessageBox::Ok);
    // The box owns the buttons and may arrange them by platform custom. This list keeps the
    // request's order, which the result is counted in.
    std::vector<QAbstractButton*> more;
    for (const std::string& caption : request.Buttons)
        more.push_back(box.addButton(QString::fromStdString(caption), QMessageBox::ActionRole));
    if (request.Type == TMsgDlgType::mtApplication && !QApplication::windowIcon().isNull()) {
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        // The pixmap is asked for at the screen's pixel ratio, so that the icon stays sharp on a
        // scaled display.
        box.setIconPixmap(QApplication::windowIcon().pixmap(QSize(side, side), box.devicePixelRatio()));
    }
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and closing the window count as Ok, so they return 0 even when there are other
    // buttons.
    box.setEscapeButton(QMessageBox::Ok);
    // A path is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The box has not been shown yet, so it must take its final size here, or the centring below
    // would work with the wrong one.
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
    const auto chosen = std::find(more.begin(), more.end(), box.clickedButton());
    // With two extra buttons, the second is found at offset 1 and returns 2. Ok is not in the
    // list, so the search ends at end() and gives 0.
    return chosen == more.end() ? 0 : static_cast<int>(chosen - more.begin()) + 1;
}

}  // namespace

int ShowSystemMessageBox(const TMessageBoxRequest& request) { return ShowModal(request); }

bool ExecuteSystemSaveDialog(TSaveDialog& dialog) { return ExecuteSaveDialog(dialog); }

bool ExecuteSystemOpenDialog(TOpenDialog& dialog) {
    QFileDialog box(nullptr, QString::fromStdString(dialog.Title));
    box.setAcceptMode(QFileDialog::AcceptOpen);
    // Both modes accept only files that exist; they differ in whether several can be picked.
    box.setFileMode(dialog.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QStringList filters;
    for (const TFileFilter& f : dialog.Filter) filters << QString::fromStdString(f.Name);
    box.setNameFilters(filters);
    box.setDirectory(QFile::decodeName(QByteArray::fromStdString(dialog.InitialDir)));
    // Past this line there is at least one selected file, so front() below has something to
    // return.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    for (const QString& file : box.selectedFiles()) dialog.Files.push_back(QFile::encodeName(file).toStdString());
    dialog.FileName = dialog.Files.front();
    return true;
}

std::string PicturesFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt may return an empty path or name a folder that was never created, so the home folder
    // stands in for both.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFile::encodeName(folder).toStdString();
}

}  // namespace ringtide
