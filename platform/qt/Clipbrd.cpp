// The clipboard through Qt's, with our own encoded formats only.
#include "platform/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ringtide {

// Puts encoded formats on the application's clipboard and reads them back by MIME type. All
// formats of one call travel in a single QMimeData that Qt then owns, so each call replaces the
// earlier content as a whole.
void TClipboard::SetFormats(const std::vector<TClipboardFormat>& formats) {
    auto data = std::make_unique<QMimeData>();
    for (const auto& [type, bytes] : formats)
        data->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data.release());
}

std::string TClipboard::AsFormat(const std::string& mimeType) const {
    // The clipboard owns this object, so the bytes are copied out at once and the pointer is not
    // kept.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return {};
    const QByteArray bytes = data->data(QString::fromStdString(mimeType));
    // Built from pointer and size, so zero bytes inside the data survive. A format that is not
    // there gives an empty string.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

std::vector<std::string> TClipboard::Formats() const {
    std::vector<std::string> list;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QString& f : data->formats()) list.push_back(f.toStdString());
    return list;
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace ringtide
