// SVG pages drawn with Qt's SVG renderer.
#include "platform/SvgImage.h"

#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstring>

namespace ringtide {

// Renders SVG text into a 24-bit image with Qt and hands it on as a bitmap or as PNG. Draw does
// the parsing, size check and painting for both outputs; RenderSvg then copies its pixels row by
// row, while WriteSvgAsPng encodes them in memory before the stream is touched. SaveSvgAsPngFile
// first makes sure that a Qt application exists, since drawing text depends on one, and commits
// the file only after the PNG is written.
bool CanDrawSvg() { return true; }

namespace {

QImage Draw(const std::string& svg, double scale = 1.0) {
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    if (!renderer.isValid()) throw EInvalidGraphic("The report page cannot be drawn");
    // Scaling happens before rounding to whole pixels: a default size of 800 by 600 at scale 1.5
    // gives 1200 by 900. A scale of zero rounds to an empty size, which the next check refuses
    // before memory is taken.
    const QSize size = (QSizeF(renderer.defaultSize()) * scale).toSize();
    if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) throw EInvalidGraphic("The report page cannot be drawn");
    QImage image(size, QImage::Format_RGB888);
    // A new QImage holds uninitialised pixels, so whatever the SVG leaves uncovered must be
    // painted first.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

}  // namespace

std::unique_ptr<TBitmap> RenderSvg(const std::string& svg, double scale) {
    const QImage image = Draw(svg, scale);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* from = image.constScanLine(y);
        std::uint8_t* to = bitmap->ScanLine(y);
        // The bitmap's rows are blue, green, red.
        for (int x = 0; x < image.width(); ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return bitmap;
}

void WriteSvgAsPng(const std::string& svg, TStream& stream) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Draw(svg).save(&buffer, "PNG")) throw EInvalidGraphic("The report page cannot be encoded as PNG");
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

void SaveSvgAsPngFile(const std::string& svg, const std::string& fileName) {
    // Text needs the graphics system's fonts; without a display, the
    // off-screen one serves.
    if (QCoreApplication::instance() == nullptr) {
        // A command's only output is its own: Qt's notes about the
        // environment stay unprinted.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "Ringtide";
        static char* argv[] = {name, nullptr};
        // Static because the application must outlive this call, and because Qt keeps references
        // to argc and argv for as long as it lives.
        static QGuiApplication application(argc, argv);
    }
    TSaveFileStream out(fileName, {.SyncToDisk = false});
    WriteSvgAsPng(svg, out);
    out.Commit();
}

}  // namespace ringtide
