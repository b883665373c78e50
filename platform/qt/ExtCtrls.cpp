// Image view painted 1:1 in device pixels, the full-screen window, radio group, and the timer.
#include "platform/ExtCtrls.h"

#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/qt/Native.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ringtide {

namespace {

// Wraps the bitmap's rows without copying them.
QImage ImageOf(const TBitmap& bitmap) {
    const auto* bits = bitmap.ScanLine(0);
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit)
        return QImage(bits, bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.BytesPerLine()),
                      QImage::Format_BGR888);
    QImage image(bits, bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.BytesPerLine()),
                 QImage::Format_Indexed8);
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    if (HPALETTE palette = bitmap.Palette()) {
        const auto entries = palette->Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            colours[static_cast<qsizetype>(i)] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
    }
    image.setColorTable(colours);
    return image;
}

// Paints a picture's bitmap at the top-left corner of a widget, one bitmap
// pixel to one device pixel.
void PaintPixelForPixel(QWidget& widget, QPainter& painter, TPicture& picture) {
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    if (bitmap == nullptr || bitmap->Empty()) return;
    QImage image = ImageOf(*bitmap);
    // At the paint device's own ratio the image maps one pixel to one
    // device pixel, so the painter copies it without resampling.
    image.setDevicePixelRatio(widget.devicePixelRatioF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), image);
}

class TImageView : public QWidget {
public:
    explicit TImageView(TImage& owner) : FOwner(owner) { setFocusPolicy(Qt::ClickFocus); }

    // The scaled copy is made anew for a new picture.
    void PictureChanged() { FScaled = QImage(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!FOwner.Proportional() || !PaintScaledDown(painter)) PaintPixelForPixel(*this, painter, FOwner.Picture());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !FOwner.OnDblClick) return;
        Dispatch([this] { FOwner.OnDblClick(&FOwner); });
    }

private:
    // Draws a picture larger than the view scaled down to fit it, its
    // proportions kept; false when it fits as it is. The copy is scaled once
    // per picture and size, averaging each target pixel's area, so that a
    // chart's lines and letters stay smooth.
    bool PaintScaledDown(QPainter& painter) {
        auto* bitmap = dynamic_cast<TBitmap*>(FOwner.Picture().Graphic());
        if (bitmap == nullptr || bitmap->Empty()) return false;
        const qreal ratio = devicePixelRatioF();
        const QSize room(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
        const QSize picture(bitmap->Width(), bitmap->Height());
        if (picture.width() <= room.width() && picture.height() <= room.height()) return false;
        const QSize fitted = picture.scaled(room, Qt::KeepAspectRatio);
        if (fitted.isEmpty()) return true;
        if (FScaled.size() != fitted) FScaled = ImageOf(*bitmap).scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        FScaled.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(0, 0), FScaled);
        return true;
    }

    TImage& FOwner;
    QImage FScaled;
};

}  // namespace

// Screen readers take the view for a picture, not for an empty pane.
QAccessibleInterface* ImageViewAccessible(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<TImageView*>(object)) return new QAccessibleWidget(view, QAccessible::Graphic);
    return nullptr;
}

TImage::TImage(TComponent* AOwner)
    : TControl(AOwner, std::make_unique<TNative>(new TImageView(*this))), FPicture(std::make_unique<TPicture>()) {
    static const bool factoryInstalled = (QAccessible::installFactory(ImageViewAccessible), true);
    (void)factoryInstalled;
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
}

TImage::~TImage() { FPicture->OnChange = nullptr; }

void TImage::SetProportional(bool value) {
    FProportional = value;
    if (QWidget* view = WidgetOf(*this)) view->update();
}

void TImage::PictureChanged() {
    auto* view = static_cast<TImageView*>(WidgetOf(*this));
    if (view != nullptr) view->PictureChanged();
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0) {
        // The view's size is in layout units; at a display scale factor above
        // 1 the picture's pixels need fewer of them.
        const qreal ratio = view != nullptr ? view->devicePixelRatioF() : 1.0;
        SetBounds(Left(), Top(), static_cast<int>(std::ceil(FPicture->Width() / ratio)),
                  static_cast<int>(std::ceil(FPicture->Height() / ratio)));
    }
    if (view != nullptr) view->update();
}

void TImage::Repaint() {
    if (QWidget* view = WidgetOf(*this)) view->repaint();
}

// The full-screen window: the picture on black, keys and double clicks for
// its owner, the pointer hidden after 1.5 s without a move.
struct TFullScreenImage::TNative : QWidget {
public:
    explicit TNative(TFullScreenImage& owner) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FOwner(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        FRest.setSingleShot(true);
        FRest.setInterval(1500);
        QObject::connect(&FRest, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
    }

    // The window that was active before this one took over.
    QPointer<QWidget> Previous;

    void Shown() {
        unsetCursor();
        FRest.start();
        if (!FScreenWatched) {
            FScreenWatched = true;
            QObject::connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
                WatchScreen(screen);
                SizeMayHaveChanged();
            });
        }
        WatchScreen(screen());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        PaintPixelForPixel(*this, painter, *FOwner.FPicture);
    }
    void keyPressEvent(QKeyEvent* event) override {
        TKey key = 0;
        if (event->key() == Qt::Key_Escape)
            key = VK_ESCAPE;
        else if (event->key() == Qt::Key_F11)
            key = VK_F11;
        else if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
            key = static_cast<TKey>('0' + (event->key() - Qt::Key_0));
        if (key == 0 || !FOwner.OnKeyDown) {
            QWidget::keyPressEvent(event);
            return;
        }
        Dispatch([this, key] {
            TKey k = key;
            FOwner.OnKeyDown(&FOwner, k);
        });
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !FOwner.OnDblClick) return;
        Dispatch([this] { FOwner.OnDblClick(&FOwner); });
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        unsetCursor();
        FRest.start();
        QWidget::mouseMoveEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        SizeMayHaveChanged();
    }

private:
    // A screen whose mode changes changes the size to cover.
    void WatchScreen(QScreen* screen) {
        QObject::disconnect(FScreenGeometry);
        if (screen != nullptr)
            FScreenGeometry = QObject::connect(screen, &QScreen::geometryChanged, this, [this] { SizeMayHaveChanged(); });
    }

    void SizeMayHaveChanged() {
        if (!isVisible() || !FOwner.UpdateScreenSize() || !FOwner.OnResize) return;
        Dispatch([this] { FOwner.OnResize(&FOwner); });
    }

    TFullScreenImage& FOwner;
    QTimer FRest;
    bool FScreenWatched = false;
    QMetaObject::Connection FScreenGeometry;
};

TFullScreenImage::TFullScreenImage(TComponent* AOwner)
    : TComponent(AOwner), FPicture(std::make_unique<TPicture>()), FNative(std::make_unique<TNative>(*this)) {
    FPicture->OnChange = [this](TObject*) { FNative->update(); };
}

TFullScreenImage::~TFullScreenImage() { FPicture->OnChange = nullptr; }

namespace {

QScreen* ScreenOf(const TControl& control) {
    if (const QWidget* w = WidgetOf(control); w != nullptr && w->window()->screen() != nullptr) return w->window()->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

void TFullScreenImage::Show(const TControl& over) {
    QScreen* screen = ScreenOf(over);
    if (screen == nullptr) return;
    TNative& view = *FNative;
    if (!view.isVisible()) view.Previous = QApplication::activeWindow();
    view.setScreen(screen);
    view.setGeometry(screen->geometry());
    view.showFullScreen();
    UpdateScreenSize();
    view.Shown();
    view.raise();
    view.activateWindow();
    view.setFocus(Qt::OtherFocusReason);
}

void TFullScreenImage::Hide() {
    TNative& view = *FNative;
    if (!view.isVisible()) return;
    view.hide();
    if (QWidget* previous = view.Previous.data()) {
        previous->raise();
        previous->activateWindow();
    }
    view.Previous = nullptr;
}

void TFullScreenImage::SetCaption(const std::string& caption) { FNative->setWindowTitle(QString::fromStdString(caption)); }

bool TFullScreenImage::Showing() const { return FNative->isVisible(); }

void TFullScreenImage::Repaint() { FNative->repaint(); }

bool TFullScreenImage::UpdateScreenSize() {
    const QScreen* screen = FNative->screen();
    if (screen == nullptr) return false;
    const qreal ratio = screen->devicePixelRatio();
    const QRect area = screen->geometry();
    const int w = static_cast<int>(std::lround(area.width() * ratio));
    const int h = static_cast<int>(std::lround(area.height() * ratio));
    const bool changed = w != FScreenWidth || h != FScreenHeight;
    FScreenWidth = w;
    FScreenHeight = h;
    return changed;
}

namespace {

// The group's radio buttons in item order.
QList<QWidget*> RadioButtons(const QWidget* box) {
    QList<QWidget*> list;
    if (box != nullptr)
        for (QRadioButton* b : box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) list.push_back(b);
    return list;
}

// Selects and focuses the item direction steps away from item `from`, round the ends.
void StepFrom(TRadioGroup& group, int from, int direction) {
    const auto buttons = group.Native().TabStops();
    const int count = static_cast<int>(buttons.size());
    if (count == 0) return;
    const int next = ((from + direction) % count + count) % count;
    group.SetItemIndex(next);
    buttons[static_cast<std::size_t>(next)]->setFocus(Qt::TabFocusReason);
}

// The arrow keys on the group's buttons: up and left step back, down and
// right step on.
class TRadioGroupKeys : public QObject {
public:
    TRadioGroupKeys(TRadioGroup& group, QObject* parent) : QObject(parent), FGroup(group) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        int direction = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left: direction = -1; break;
            case Qt::Key_Down:
            case Qt::Key_Right: direction = 1; break;
            default: return QObject::eventFilter(watched, event);
        }
        const auto from = static_cast<int>(RadioButtons(WidgetOf(FGroup)).indexOf(static_cast<QWidget*>(watched)));
        if (from >= 0) Dispatch([this, from, direction] { StepFrom(FGroup, from, direction); });
        return true;
    }

private:
    TRadioGroup& FGroup;
};

// A group box whose tab stops are its radio buttons.
struct TRadioGroupNative : TControl::TNative {
    using TNative::TNative;
    std::vector<QWidget*> TabStops() const override {
        const auto buttons = RadioButtons(Widget.data());
        return {buttons.begin(), buttons.end()};
    }
    QObject* Keys = nullptr;  // the arrow keys' filter; the box owns it
};

}  // namespace

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TRadioGroupNative>(new QGroupBox)) {
    auto* box = static_cast<QGroupBox*>(WidgetOf(*this));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(0);
    static_cast<TRadioGroupNative&>(Native()).Keys = new TRadioGroupKeys(*this, box);
}

void TRadioGroup::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (WidgetOf(*this) != nullptr) static_cast<QGroupBox*>(WidgetOf(*this))->setTitle(QString::fromStdString(FCaption));
}

void TRadioGroup::SetItems(std::vector<std::string> items) {
    FItems = std::move(items);
    auto* box = static_cast<QGroupBox*>(WidgetOf(*this));
    if (box == nullptr) return;
    for (QRadioButton* b : box->findChildren<QRadioButton*>()) delete b;
    for (QButtonGroup* g : box->findChildren<QButtonGroup*>()) delete g;
    auto* group = new QButtonGroup(box);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        auto* button = new QRadioButton(QString::fromStdString(FItems[i]), box);
        const int index = static_cast<int>(i);
        group->addButton(button, index);
        box->layout()->addWidget(button);
        // Checked by a click, or by a screen reader's toggle, which checks it without a click.
        QObject::connect(button, &QRadioButton::toggled, [this, index](bool checked) {
            if (checked) Dispatch([this, index] { SetItemIndex(index); });
        });
        button->installEventFilter(static_cast<TRadioGroupNative&>(Native()).Keys);
    }
    // Outside loading the index is held within the new items as well.
    if (IsLoading())
        SyncButtons();
    else
        SetItemIndex(FItemIndex);
    // The new buttons take the group's place in its parent's tab order.
    if (Parent() != nullptr) Parent()->UpdateTabChain();
}

void TRadioGroup::SyncButtons() {
    auto* box = static_cast<QGroupBox*>(WidgetOf(*this));
    if (box == nullptr) return;
    auto groups = box->findChildren<QButtonGroup*>();
    if (groups.isEmpty()) return;
    QButtonGroup* group = groups.first();
    const bool selected = FItemIndex >= 0 && FItemIndex < static_cast<int>(FItems.size());
    if (selected) {
        group->button(FItemIndex)->setChecked(true);
    } else {
        // An exclusive group keeps one button checked; lift that to clear them all.
        group->setExclusive(false);
        for (QAbstractButton* b : group->buttons()) b->setChecked(false);
        group->setExclusive(true);
    }
    // Tab stops at the selected item only, or at the first when none is.
    const int stop = selected ? FItemIndex : 0;
    for (QAbstractButton* b : group->buttons())
        b->setFocusPolicy(group->id(b) == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::CreateWnd() { SyncButtons(); }

// The buttons are the box's children, placed by its layout: they go with it.
void TRadioGroup::DestroyWnd() {}
void TRadioGroup::BoundsChanged() {}

struct TTimer::TNative {
    QTimer Timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {
    FNative->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FNative->Timer, &QTimer::timeout, [this] {
        Dispatch([this] {
            if (FEnabled && OnTimer) OnTimer(this);
        });
    });
}

TTimer::~TTimer() { FNative->Timer.stop(); }

void TTimer::StopTimer() { FNative->Timer.stop(); }

bool TTimer::StartTimer() {
    FNative->Timer.start(FInterval);
    return FNative->Timer.isActive();
}

}  // namespace ringtide
