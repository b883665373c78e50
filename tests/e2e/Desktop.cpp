// Virtual display, xdotool and ImageMagick helpers for the end-to-end tests.
#include "tests/e2e/Desktop.h"

#include "pattern/RingPattern.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <stdexcept>

#include <signal.h>

namespace ringtide::e2e {

// Returns only when the server accepts connections, so a program can be started on it at once;
// otherwise it throws.
TVirtualDisplay::TVirtualDisplay(const QString& screen) {
    // Tests run side by side, each with its own server: numbers are tried
    // from one picked by process id, and a server that cannot have its number
    // exits at once, so the next is tried.
    const int first = 100 + static_cast<int>(QCoreApplication::applicationPid() % 400) * 2;
    // Nobody reads the server's messages: a full pipe would stall the server.
    FServer.setStandardErrorFile(QProcess::nullDevice());
    // Forty numbers are tried. Process 1234 starts at 100 + 34 * 2 = 168 and goes up to 207.
    // Starting points lie only two apart, so the ranges of different tests overlap and a number
    // that is taken is an expected case.
    for (int display = first; display < first + 40; ++display) {
        FServer.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               // Without this the server resets when its last client
                                               // leaves, and refuses connections meanwhile: a program
                                               // started again right after closing could not connect.
                                               QStringLiteral("-noreset")});
        // This means that the program could not be run at all, which no other display number would
        // cure, so the loop is left at once.
        if (!FServer.waitForStarted(5000)) throw std::runtime_error("Xvfb did not start");
        // It prints its number once it accepts connections.
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        // Ends when a whole line has arrived, the server has exited or ten seconds have passed.
        // Each wait lasts at most 200 ms, so an early exit is noticed quickly.
        while (!out.contains('\n') && FServer.state() == QProcess::Running && clock.elapsed() < 10000) {
            FServer.waitForReadyRead(200);
            out += FServer.readAllStandardOutput();
        }
        // A server that printed its number and then died is no use, so both conditions are needed.
        // The line "168\n" becomes the name ":168".
        if (out.contains('\n') && FServer.state() == QProcess::Running) {
            FName = QStringLiteral(":") + QString::fromLatin1(out).trimmed();
            return;
        }
        // Also ends a server that hangs without printing. The wait matters because QProcess
        // refuses to start again while its last process is still running.
        FServer.kill();
        FServer.waitForFinished(3000);
    }
    throw std::runtime_error("no display number free for Xvfb");
}

// Asks first, which lets the server remove its lock file and socket, and kills it only if it has
// not gone after three seconds. The last wait collects the killed process; if it has already
// ended, it returns at once.
TVirtualDisplay::~TVirtualDisplay() {
    FServer.terminate();
    if (!FServer.waitForFinished(3000)) FServer.kill();
    FServer.waitForFinished(3000);
}

QProcessEnvironment TVirtualDisplay::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A scale factor inherited from the user's session would enlarge the window, and the fixed
    // pixel offsets used by these helpers would miss.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

// Gives the program's output, or an empty string if it did not start, ran too long, crashed or
// returned a non-zero status. Callers cannot tell these from a program that printed nothing.
QString TVirtualDisplay::Run(const QString& program, const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// A capture that fails gives a null image, which GreyArea answers with an empty result, so a
// caller that polls simply tries again.
QImage TVirtualDisplay::Screenshot() const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    p.waitForFinished(15000);
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

// Searches at least once, even with a timeout of 0; NoWindowFor relies on that. If several windows
// match, the first one listed is returned.
std::optional<QString> TVirtualDisplay::FindWindow(const QString& title, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    // xdotool takes the name as a regular expression. Escaping and anchoring it makes the whole
    // title match, so a longer title that merely contains it is not found.
    const QString pattern = QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    do {
        const QString out =
            Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        const QStringList ids = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty()) return ids.first();
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return std::nullopt;
}

// Reads lines such as "WIDTH=400" and skips the rest. If the command fails there are no such
// lines, and the result is an empty rectangle at 0,0.
QRect TVirtualDisplay::Geometry(const QString& window) const {
    const QString out = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QRect r;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const auto kv = line.split(QLatin1Char('='));
        if (kv.size() != 2) continue;
        const int v = kv[1].toInt();
        // Moving keeps the size and setting the size keeps the corner, so the lines may come in
        // any order.
        if (kv[0] == QLatin1String("X")) r.moveLeft(v);
        if (kv[0] == QLatin1String("Y")) r.moveTop(v);
        if (kv[0] == QLatin1String("WIDTH")) r.setWidth(v);
        if (kv[0] == QLatin1String("HEIGHT")) r.setHeight(v);
    }
    return r;
}

// Takes coordinates of the whole screen, not of a window; add the corner from Geometry for a point
// inside one. Moving and clicking go in one command, so no other call comes between them.
void TVirtualDisplay::Click(int x, int y) const {
    // No --sync: it waits for the pointer to move, forever when it is already there.
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                                    QStringLiteral("1")});
}

// Compares the identifiers as text, so `window` must be the string that FindWindow returned.
bool TVirtualDisplay::WaitForFocus(const QString& window, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    do {
        if (Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == window) return true;
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

void TVirtualDisplay::Key(const QString& keys) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
}

// The keys go to whichever window has the focus, so wait for it with WaitForFocus first. The same
// holds for Key.
void TVirtualDisplay::Type(const QString& text) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

// Reads a message box by having it copy its own text: a click near its top edge, ctrl+a and
// ctrl+c, then the clipboard. An empty result means that nothing was copied. Whatever the
// clipboard held before is lost.
QString TVirtualDisplay::MessageBoxText(const QString& window) const {
    // Empty the clipboard first, so that a failed copy cannot pass for a new one.
    QProcess clear;
    // X keeps a selection in the client that owns it, so xclip has to stay running for the
    // clipboard to hold. It is started detached to outlive this function, and as nothing waits for
    // it, the pause below gives it time to take over.
    clear.setProcessEnvironment(Environment());
    clear.setProgram(QStringLiteral("xclip"));
    clear.setArguments({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"), QStringLiteral("/dev/null")});
    clear.startDetached();
    QThread::msleep(200);
    const QRect box = Geometry(window);
    // The middle of the box and 17 pixels below its top: a box at 100,50 that is 300 wide is
    // clicked at 250,67.
    Click(box.x() + box.width() / 2, box.y() + 17);
    Key(QStringLiteral("ctrl+a"));
    Key(QStringLiteral("ctrl+c"));
    QThread::msleep(200);
    return Run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// Answers false as soon as the window is seen, but true only after the full time, so proving an
// absence always costs `ms`. With 0 it returns true without looking.
bool TVirtualDisplay::NoWindowFor(const QString& title, int ms) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        if (FindWindow(title, 0)) return false;
    return true;
}

TRingtide::TRingtide(const TVirtualDisplay& display, const QString& executable, QProcessEnvironment env,
                     const QStringList& args) {
    // The caller's variables win and the display's environment fills in the others. An environment
    // with only a few entries, such as that of ConfigEnvironment, is therefore enough.
    const QProcessEnvironment base = display.Environment();
    for (const QString& key : base.keys())
        if (!env.contains(key)) env.insert(key, base.value(key));
    // Set after the merge, so that nothing in the caller's environment can send the window to
    // another display.
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FProcess.setProcessEnvironment(env);
    // The program's messages go straight into the test's own output; they cannot be read through
    // FProcess, and no pipe can fill up.
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess.start(executable, args);
    if (!FProcess.waitForStarted(5000)) throw std::runtime_error("Ringtide did not start");
}

void TRingtide::Signal(int signal) const {
    // The process id is 0 when the program is not running, and kill with 0 would signal the test's
    // whole process group.
    if (FProcess.processId() > 0) ::kill(static_cast<pid_t>(FProcess.processId()), signal);
}

TRingtide::~TRingtide() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(3000)) FProcess.kill();
    FProcess.waitForFinished(3000);
}

QString RingtideExecutable() { return QStringLiteral(RINGTIDE_EXECUTABLE); }

// Puts the executable at `to` and a link to the window module beside it, where the copy looks for
// it. QFile::copy does not overwrite, so this fails if `to` exists. A link that is already there
// is kept, which allows a second copy in the same folder.
bool CopyRingtide(const QString& to) {
    const QString module = QFileInfo(to).dir().filePath(QStringLiteral("ringtide-window.so"));
    return QFile::copy(RingtideExecutable(), to) &&
           (QFileInfo(module).isSymLink() || QFile::link(QStringLiteral(RINGTIDE_WINDOW_MODULE), module));
}

// Returns the area row by row from the top, in the order ExpectedPattern uses. The result is empty
// if the area is not wholly inside the picture or if a single pixel is not grey, so a partly
// covered pattern never passes.
std::vector<std::uint8_t> GreyArea(const QImage& shot, int left, int top, int w, int h) {
    std::vector<std::uint8_t> grey;
    if (shot.isNull() || left < 0 || top < 0 || left + w > shot.width() || top + h > shot.height()) return grey;
    grey.reserve(static_cast<std::size_t>(w * h));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const QRgb px = shot.pixel(left + c, top + r);
            if (qRed(px) != qGreen(px) || qGreen(px) != qBlue(px)) return {};
            grey.push_back(static_cast<std::uint8_t>(qRed(px)));
        }
    return grey;
}

std::vector<std::uint8_t> ExpectedPattern(int size, int gammaIndex) { return ExpectedPattern(size, size, gammaIndex); }

std::vector<std::uint8_t> ExpectedPattern(int width, int height, int gammaIndex) {
    // Each factor is widened before the multiplication, so a large pattern cannot overflow an int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Each row starts exactly `width` bytes after the last, with no padding, so the result can be
    // compared directly with what GreyArea returns.
    DrawRingPattern(RingGeometry(width, height), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int row) { return pixels.data() + static_cast<std::ptrdiff_t>(row) * width; }, nullptr);
    return pixels;
}

// Returns the milliseconds until the pattern was seen, or -1 on a timeout, with the details in
// `failure` if that is not null. Zero is a valid success, so test for a negative value.
qint64 WaitForPattern(const TVirtualDisplay& display, const QRect& window, int size, int gammaIndex, int timeoutMs,
                      std::string* failure) {
    const auto expected = ExpectedPattern(size, gammaIndex);
    QElapsedTimer clock;
    clock.start();
    QImage shot;
    do {
        // Taken before the capture, so the time the screenshot itself needs is not counted against
        // the program.
        const qint64 before = clock.elapsed();
        shot = display.Screenshot();
        // The picture starts 120 pixels right of and 8 below the window's corner: for a window at
        // 50,40 the area starts at 170,48.
        if (GreyArea(shot, window.x() + 120, window.y() + 8, size, size) == expected) return before;
    } while (clock.elapsed() < timeoutMs);
    // The process id and the time make the name distinct, so tests that run side by side do not
    // overwrite each other's pictures.
    const QString path = QDir::temp().filePath(
        QStringLiteral("ringtide-e2e-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch()));
    shot.save(path);
    if (failure != nullptr)
        *failure = "no " + std::to_string(size) + " x " + std::to_string(size) + " pattern at gamma item " +
                   std::to_string(gammaIndex) + " in the window at " + std::to_string(window.x()) + "," +
                   std::to_string(window.y()) + " within " + std::to_string(timeoutMs) + " ms; last screenshot " +
                   path.toStdString();
    return -1;
}

// Holds just these two variables; TRingtide adds the others. The folders are only named here, not
// created, so a test that wants settings in them has to make them.
QProcessEnvironment ConfigEnvironment(const QTemporaryDir& folder) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("user")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder.filePath(QStringLiteral("machine")));
    return env;
}

// A failed assertion in SetUp makes the framework skip the test's body, so no test runs without
// its copy in place.
void TCopiedRingtide::SetUp() {
    ASSERT_TRUE(folder.isValid());
    executable = folder.filePath(QStringLiteral("Ringtide"));
    ASSERT_TRUE(CopyRingtide(executable));
    env = ConfigEnvironment(config);
}

void TCopiedRingtide::Start() {
    // The new process is started before the old object is replaced. To start a second time, reset
    // `app` first, or both run at once and the search below may find the old window.
    app = std::make_unique<TRingtide>(display, executable, env);
    const auto window = display.FindWindow(MainCaption, 15000);
    ASSERT_TRUE(window);
    // Read once, at the start: if a test moves the window, `main` has to be read again before
    // ExpectPattern is called.
    main = display.Geometry(*window);
}

void TCopiedRingtide::ExpectPattern(int size, int gammaIndex) {
    std::string failure;
    // FAIL only leaves this function. The calling test goes on unless it checks for a fatal
    // failure itself.
    if (WaitForPattern(display, main, size, gammaIndex, 20000, &failure) < 0) FAIL() << failure;
}

}  // namespace ringtide::e2e
