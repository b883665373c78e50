// Drives the real Ringtide binary on a virtual X display with xdotool, as a person would.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ringtide::e2e {

// A private Xvfb display for one test.
class TVirtualDisplay {
public:
    // A screen of 1280 x 1024 unless told, as "1600x1200x24".
    explicit TVirtualDisplay(const QString& screen = QStringLiteral("1280x1024x24"));
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    const QString& Name() const { return FName; }
    // Runs a command against this display and returns what it printed; empty on failure.
    QString Run(const QString& program, const QStringList& args, int timeoutMs = 10000) const;
    QImage Screenshot() const;
    QProcessEnvironment Environment() const;

    // The visible window whose title is exactly title, waiting up to timeoutMs.
    std::optional<QString> FindWindow(const QString& title, int timeoutMs) const;
    QRect Geometry(const QString& window) const;
    // Waits up to timeoutMs until the window has the keyboard focus.
    bool WaitForFocus(const QString& window, int timeoutMs) const;
    void Click(int x, int y) const;
    void Key(const QString& keys) const;
    void Type(const QString& text) const;
    // The text of a message box: a click on its text gives the text focus, and
    // select-all and copy put it on the clipboard. Empty when that fails.
    QString MessageBoxText(const QString& window) const;
    // Dismisses the focused message box as its OK button would.
    void DismissMessageBox() const { Key(QStringLiteral("Escape")); }
    // True when no visible window has this title for the whole of ms.
    bool NoWindowFor(const QString& title, int ms) const;

private:
    QProcess FServer;
    QString FName;
};

// The Ringtide binary started on a display, with its own settings folder.
class TRingtide {
public:
    TRingtide(const TVirtualDisplay& display, const QString& executable, QProcessEnvironment env,
              const QStringList& args = {});
    ~TRingtide();
    TRingtide(const TRingtide&) = delete;
    TRingtide& operator=(const TRingtide&) = delete;

    bool WaitForExit(int timeoutMs) { return FProcess.waitForFinished(timeoutMs); }
    int ExitCode() const { return FProcess.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return FProcess.exitStatus(); }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    // Sends a signal to the program.
    void Signal(int signal) const;

private:
    QProcess FProcess;
};

inline const QString MainCaption = QStringLiteral("Ringtide - from Arlen Voss, Kestrow");

// The executable under test, as built.
QString RingtideExecutable();
// Copies the executable to `to` and links its window module beside it,
// where the executable looks for it; false when that fails.
bool CopyRingtide(const QString& to);

// The grey levels of a w x h area of a screenshot, row by row; empty when an
// area pixel is not grey.
std::vector<std::uint8_t> GreyArea(const QImage& shot, int left, int top, int w, int h);

// The computed pattern at size s (or w x h) and gamma item index g.
std::vector<std::uint8_t> ExpectedPattern(int size, int gammaIndex);
std::vector<std::uint8_t> ExpectedPattern(int width, int height, int gammaIndex);

// Waits until the image view of the window at `window` shows the pattern of
// that size and gamma. Returns how long that took in ms from the call, or -1;
// then a screenshot is saved and *failure says where.
qint64 WaitForPattern(const TVirtualDisplay& display, const QRect& window, int size, int gammaIndex, int timeoutMs,
                      std::string* failure);

// The settings of a test program in folders of a temporary folder's own.
QProcessEnvironment ConfigEnvironment(const QTemporaryDir& folder);

// A test with a display, the built binary copied into a folder of its own
// (Save writes beside it) and settings folders of its own.
class TCopiedRingtide : public ::testing::Test {
protected:
    void SetUp() override;
    // Starts the program and finds its window.
    void Start();
    // Waits until the window shows the pattern of that size and gamma.
    void ExpectPattern(int size, int gammaIndex);

    TVirtualDisplay display;
    QTemporaryDir folder;
    QTemporaryDir config;
    QString executable;
    QProcessEnvironment env;
    std::unique_ptr<TRingtide> app;
    QRect main;
};

}  // namespace ringtide::e2e
