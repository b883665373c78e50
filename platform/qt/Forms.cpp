// Form window with a scrolling client area, application object, cursor and dispatch.
#include "platform/Forms.h"

#include "platform/Dialogs.h"
#include "platform/SysUtils.h"
#include "platform/qt/Native.h"

#include <QApplication>
#include <QIcon>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QScrollBar>
#include <QPointer>
#include <QSocketNotifier>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace ringtide {

namespace {

TScreen TheScreen;

}  // namespace

TApplication* Application = nullptr;
TScreen* Screen = &TheScreen;

namespace {

// Catches whatever an event handler inside Qt lets through, as the last line
// before the event loop.
class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        Dispatch([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

// Sizes a window so that, frame included, it is width x height; before a
// window manager has framed it there is no frame to take off.
void ResizeToOuter(QWidget& window, int width, int height) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    window.resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
}

std::vector<std::string> LocalFiles(const QMimeData* data);

class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm& form) : FForm(form) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (FForm.OnDropFiles && !LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const std::vector<std::string> files = LocalFiles(event->mimeData());
        if (!FForm.OnDropFiles || files.empty()) return;
        event->acceptProposedAction();
        // After the drop has ended: a handler may open windows and dialogs.
        QTimer::singleShot(0, this, [this, files] { Dispatch([&] { FForm.OnDropFiles(&FForm, files); }); });
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (Application != nullptr && Application->MainForm() == &FForm) Application->Terminate();
    }

    // A window manager frames the window only after it is shown; once the
    // frame is known, the client area shrinks so that the outer size is the
    // form's Width and Height.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        FitFrameOnce();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        FitFrameOnce();
        if (FForm.OnResize) Dispatch([this] { FForm.OnResize(&FForm); });
    }

private:
    void FitFrameOnce() {
        if (FFramed || !isVisible() || frameGeometry().size() == size()) return;
        FFramed = true;
        ResizeToOuter(*this, FForm.Width(), FForm.Height());
    }

    TForm& FForm;
    bool FFramed = false;
};

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

QColor SystemColour(TColor colour, const QPalette& palette) {
    if (colour == clBtnFace) return palette.color(QPalette::Button);
    if (colour == clWindowText) return palette.color(QPalette::WindowText);
    const auto c = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The form shown last with poCascade; the next one cascades from it.
QPointer<QWidget> LastCascaded;

// The screen a window shows on; before it first shows, the one it will open
// on: the active window's, else the primary.
QScreen* TargetScreen(const QWidget* window, bool shown) {
    if (shown && window != nullptr && window->screen() != nullptr) return window->screen();
    if (const QWidget* active = QApplication::activeWindow(); active != nullptr && active->screen() != nullptr)
        return active->screen();
    return QGuiApplication::primaryScreen();
}

// What a window's frame adds to its client area; for a window not yet
// framed, what it adds to another of the program's windows that is.
QSize FrameExtent(const QWidget& window) {
    if (window.isVisible()) return window.frameGeometry().size() - window.geometry().size();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other->isVisible() && other->isWindow() && other->frameGeometry().size() != other->geometry().size())
            return other->frameGeometry().size() - other->geometry().size();
    return {0, 0};
}

// The height of a window's title bar: what its frame adds above it once the
// window manager has framed it, and at least what the style draws for one
// (a window system without title bars still shows the step).
int TitleBarHeight(const QWidget& window) {
    const int framed = window.geometry().y() - window.frameGeometry().y();
    const int drawn = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), window.fontMetrics().height() + 8);
    return std::max(framed, drawn);
}

// The form's window, with children placed on the canvas that its scroll area moves.
struct TFormNative : TControl::TNative {
    using TNative::TNative;
    QWidget* ClientWidget() const override { return Canvas; }
    QScrollArea* ScrollArea = nullptr;
    QWidget* Canvas = nullptr;
};

TFormNative& NativeOf(const TForm& form) { return static_cast<TFormNative&>(form.Native()); }

}  // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, std::make_unique<TFormNative>(new TFormWindow(*this))) {
    QWidget* window = WidgetOf(*this);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    TFormNative& native = NativeOf(*this);
    native.ScrollArea = new QScrollArea(window);
    native.ScrollArea->setFrameShape(QFrame::NoFrame);
    // The scrolling area is no tab stop of its own: it could show no focus.
    native.ScrollArea->setFocusPolicy(Qt::NoFocus);
    native.ScrollArea->setWidgetResizable(true);
    layout->addWidget(native.ScrollArea);
    native.Canvas = new QWidget;
    native.ScrollArea->setWidget(native.Canvas);
    SetColor(FColor);
    SetFont(FFont);
}

TForm::~TForm() {
    // Child windows go before the form's own window, each keeping what it
    // must (an edit box its text) before its window is gone.
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->DestroyHandle();
    DestroyHandle();
}

void TForm::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    if (WidgetOf(*this) != nullptr) WidgetOf(*this)->setWindowTitle(QString::fromStdString(FCaption));
}

void TForm::SetColor(TColor color) {
    FColor = color;
    if (WidgetOf(*this) == nullptr) return;
    QPalette palette = WidgetOf(*this)->palette();
    palette.setColor(QPalette::Window, SystemColour(FColor, QApplication::palette()));
    WidgetOf(*this)->setPalette(palette);
    WidgetOf(*this)->setAutoFillBackground(true);
    NativeOf(*this).Canvas->setPalette(palette);
    NativeOf(*this).Canvas->setAutoFillBackground(true);
}

void TForm::SetFont(TFont font) {
    FFont = std::move(font);
    if (WidgetOf(*this) == nullptr) return;
    QFont qfont(QString::fromStdString(FFont.Name));
    // A negative height is the character height in pixels, internal leading excluded.
    if (FFont.Height < 0) qfont.setPixelSize(-FFont.Height);
    else if (FFont.Height > 0) qfont.setPixelSize(FFont.Height);
    WidgetOf(*this)->setFont(qfont);
    QPalette palette = WidgetOf(*this)->palette();
    palette.setColor(QPalette::WindowText, SystemColour(FFont.Color, QApplication::palette()));
    WidgetOf(*this)->setPalette(palette);
}

void TForm::SetAutoScroll(bool value) {
    FAutoScroll = value;
    const auto policy = value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    NativeOf(*this).ScrollArea->setHorizontalScrollBarPolicy(policy);
    NativeOf(*this).ScrollArea->setVerticalScrollBarPolicy(policy);
}

bool TForm::HorzScrollBarVisible() const { return NativeOf(*this).ScrollArea->horizontalScrollBar()->isVisible(); }
bool TForm::VertScrollBarVisible() const { return NativeOf(*this).ScrollArea->verticalScrollBar()->isVisible(); }

int TForm::ClientWidth() const { return WidgetOf(*this) != nullptr ? WidgetOf(*this)->width() : Width(); }
int TForm::ClientHeight() const { return WidgetOf(*this) != nullptr ? WidgetOf(*this)->height() : Height(); }

void TForm::SetClientSize(int width, int height) {
    const QSize frame = WidgetOf(*this) != nullptr ? FrameExtent(*WidgetOf(*this)) : QSize(0, 0);
    SetBounds(Left(), Top(), width + frame.width(), height + frame.height());
}

TRect TForm::WorkArea() const {
    const QScreen* screen = TargetScreen(WidgetOf(*this), FShownOnce);
    if (screen == nullptr) return {0, 0, Width(), Height()};
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.x() + area.width(), area.y() + area.height()};
}

double TForm::ScaleFactor() const {
    const QScreen* screen = TargetScreen(WidgetOf(*this), FShownOnce);
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

TRect TForm::ScreenBounds() const {
    const QWidget* window = WidgetOf(*this);
    if (window == nullptr || !window->isVisible()) return {Left(), Top(), Left() + Width(), Top() + Height()};
    const QRect frame = window->frameGeometry();
    return {frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
}

void TForm::ChildBoundsChanged() {
    // The scroll range covers every child control, as far right and down as they reach.
    int right = 0;
    int bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    NativeOf(*this).Canvas->setMinimumSize(right, bottom);
}

// The form's window and its canvas live and go together with the form.
void TForm::CreateWnd() {}
void TForm::DestroyWnd() {}

void TForm::BoundsChanged() {
    QWidget* window = WidgetOf(*this);
    if (window == nullptr) return;
    ResizeToOuter(*window, Width(), Height());
    if (FPosition == TPosition::poDesigned || FShownOnce) window->move(Left(), Top());
}

void TForm::Show() {
    QWidget* window = WidgetOf(*this);
    if (window == nullptr) return;
    HandleNeeded();
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->HandleNeeded();
    TForm::BoundsChanged();
    if (!FShownOnce && FPosition != TPosition::poDesigned) {
        const TRect area = WorkArea();
        // A scrolling window larger than the work area (a large layout at a
        // high scale factor) takes the work area; its scroll bars show the rest.
        if (FAutoScroll && (Width() > area.Width() || Height() > area.Height()))
            SetBounds(Left(), Top(), std::min(Width(), area.Width()), std::min(Height(), area.Height()));
        // Centred, but a window larger than the work area keeps its title bar
        // and top-left controls on it.
        QPoint at(std::max(area.Left, area.Left + (area.Width() - Width()) / 2),
                  std::max(area.Top, area.Top + (area.Height() - Height()) / 2));
        if (FPosition == TPosition::poCascade) {
            if (LastCascaded != nullptr && LastCascaded != window && LastCascaded->isVisible()) {
                const int step = TitleBarHeight(*LastCascaded);
                at = LastCascaded->frameGeometry().topLeft() + QPoint(step, step);
                // Past the work area's right or bottom edge the cascade starts
                // again at its left or top.
                if (at.x() + Width() > area.Right) at.setX(area.Left);
                if (at.y() + Height() > area.Bottom) at.setY(area.Top);
            }
            LastCascaded = window;
        }
        SetBounds(at.x(), at.y(), Width(), Height());
        window->move(at);
    }
    const bool first = !FShownOnce;
    FShownOnce = true;
    window->show();
    if (!first) {
        window->raise();
        window->activateWindow();
        return;
    }
    // Shown for the first time: the window becomes the active one, with the
    // keyboard focus on the first control in tab order.
    window->activateWindow();
    for (TControl* c : TabList())
        if (c->CanFocus()) {
            c->SetFocus();
            break;
        }
}

bool TForm::Visible() const { return WidgetOf(*this) != nullptr && WidgetOf(*this)->isVisible(); }

void TForm::Close() {
    if (WidgetOf(*this) != nullptr) WidgetOf(*this)->close();
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    if (FCursor != crDefault) QGuiApplication::restoreOverrideCursor();
    FCursor = cursor;
    if (FCursor == crDefault) return;
    QGuiApplication::setOverrideCursor(FCursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
}

namespace {

// What Qt says while it connects to the window system, held back until we
// know whether it succeeded; and the program's name for the one line that
// replaces it all when it did not.
struct TStartupMessages {
    std::vector<QString> Held;
    std::string Program;
} StartupMessages;

// Why no display could be opened, in one sentence.
std::string NoDisplaySentence(const std::string& program) {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString x11 = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!platform.isEmpty() && !platform.startsWith(QStringLiteral("xcb")) && !platform.startsWith(QStringLiteral("wayland")))
        return program + " cannot start: the window system \"" + platform.toStdString() +
               "\" named by QT_QPA_PLATFORM is not available.";
    if (x11.isEmpty() && wayland.isEmpty())
        return program + " cannot start: there is no display to show its window on (DISPLAY and WAYLAND_DISPLAY are not set).";
    std::string which;
    if (!x11.isEmpty()) which = "the X display \"" + x11.toStdString() + "\" (DISPLAY)";
    if (!wayland.isEmpty())
        which += (which.empty() ? "" : " or ") + std::string("the Wayland display \"") + wayland.toStdString() +
                 "\" (WAYLAND_DISPLAY)";
    return program + " cannot start: " + which + " cannot be opened.";
}

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // Qt gives up on the window system and would abort: one sentence
        // and a plain exit instead.
        const std::string sentence = NoDisplaySentence(StartupMessages.Program) + "\n";
        std::fputs(sentence.c_str(), stderr);
        std::_Exit(1);
    }
    StartupMessages.Held.push_back(qFormatLogMessage(type, context, message));
}

// The write end of the pipe that carries termination signals into the
// event loop; the handler does nothing else, as only that is safe there.
int SignalPipe[2] = {-1, -1};
constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(SignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

struct TApplication::TNative {
    // Qt keeps references to its argument count and vector for its lifetime.
    int Argc = 1;
    std::vector<char*> Argv;
    std::unique_ptr<QApplication> QtApplication;
    std::unique_ptr<QSocketNotifier> SignalNotifier;
};

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), FNative(std::make_unique<TNative>()) {
    TNative& native = *FNative;
    native.Argv = {argc > 0 ? argv[0] : const_cast<char*>("Ringtide"), nullptr};
    StartupMessages.Program = ExtractFileName(native.Argv[0]);
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
    native.QtApplication = std::make_unique<TQtApplication>(native.Argc, native.Argv.data());
    qInstallMessageHandler(previous);
    for (const QString& held : StartupMessages.Held) std::fprintf(stderr, "%s\n", qPrintable(held));
    StartupMessages.Held.clear();
    // Only closing the main form ends the program, not the last message box.
    native.QtApplication->setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    Application = nullptr;
}

void TApplication::SetDesktopIdentity(const std::string& windowClass, const std::string& desktopEntry,
                                      const std::vector<std::string>& iconFiles) {
    QCoreApplication::setApplicationName(QString::fromStdString(windowClass));
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopEntry));
    QIcon icon;
    for (const std::string& file : iconFiles) icon.addFile(QString::fromStdString(file));
    QApplication::setWindowIcon(icon);
}

namespace {

void CatchTerminationSignals(TApplication& application, bool on) {
    std::unique_ptr<QSocketNotifier>& notifier = application.Native().SignalNotifier;
    if (!on) {
        for (int s : TerminationSignals) std::signal(s, SIG_DFL);
        notifier.reset();
        for (int& fd : SignalPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        return;
    }
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&application] {
        char bytes[16];
        while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        Dispatch([&application] {
            TForm* form = application.MainForm();
            if (form != nullptr && form->Visible())
                form->Close();
            else
                application.Terminate();
        });
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the program at once, for a
    // program that no longer responds.
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    for (int s : TerminationSignals) sigaction(s, &action, nullptr);
}

}  // namespace

void TApplication::Run() {
    if (FMainForm != nullptr) {
        CatchTerminationSignals(*this, true);
        Dispatch([this] { FMainForm->Show(); });
        if (!FTerminated) QApplication::exec();
    }
    DestroyForms();
    CatchTerminationSignals(*this, false);
}

void TApplication::Terminate() {
    FTerminated = true;
    QCoreApplication::exit(0);
}

void QueueHandler(std::function<void()> handler) {
    QTimer::singleShot(0, QCoreApplication::instance(), [handler = std::move(handler)] { Dispatch(handler); });
}

}  // namespace ringtide
