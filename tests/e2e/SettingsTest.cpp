// Remembered size and gamma with the real binary: the settings file read at start and written at exit.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ringtide::e2e {
namespace {

// Runs the real program against a private configuration folder and checks which size and gamma it
// starts with and what it leaves behind at exit. A test writes a settings file or none, starts the
// program, and compares its first pattern with the computed one. It then clicks or types, closes
// the program and reads the file again. StartAndExpectPattern sets app and main, and Close depends
// on both, so each start needs its own Close before the next.
class SettingsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        env = ConfigEnvironment(folder);
    }

    QString UserFile(const QString& program) const {
        return folder.filePath(QStringLiteral("user/Arlen K Voss/") + program + QStringLiteral(".json"));
    }
    static void Write(const QString& path, const QByteArray& json) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // A missing file or broken JSON gives an empty object, whose values read as 0, so a check
    // against a non-zero number also proves that the file exists.
    static QJsonObject Read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Starts the program under that file name, waits for the first pattern
    // and checks it against the one computed for size and gamma.
    void StartAndExpectPattern(const QString& name, int size, int gammaIndex) {
        QString exe = RingtideExecutable();
        // Settings are kept under the executable's file name, so another name needs a copy of the
        // program. A copy already there is used again by later starts in the same test.
        if (name != QStringLiteral("Ringtide")) {
            exe = folder.filePath(name);
            if (!QFileInfo::exists(exe)) {
                ASSERT_TRUE(CopyRingtide(exe));
            }
        }
        // The new program starts before the assignment releases the old one. One still running
        // here could have its window found instead.
        app = std::make_unique<TRingtide>(display, exe, env);
        const auto window = display.FindWindow(MainCaption, 15000);
        ASSERT_TRUE(window);
        main = display.Geometry(*window);
        std::string failure;
        if (WaitForPattern(display, main, size, gammaIndex, 20000, &failure) < 0) FAIL() << name.toStdString() << ": " << failure;
    }

    void Close() {
        display.Click(main.x() + 16 + 40, main.y() + 240 + 12);
        ASSERT_TRUE(app->WaitForExit(10000));
        EXPECT_EQ(app->ExitCode(), 0);
    }

    TVirtualDisplay display;
    QTemporaryDir folder;
    QProcessEnvironment env;
    // Declared after display, folder and env, so it is destroyed before them.
    std::unique_ptr<TRingtide> app;
    QRect main;
};

TEST_F(SettingsEndToEnd, RestoredPatternSteppedSizeStoredTypedSizeNot) {
    Write(UserFile(QStringLiteral("Ringtide")), R"({"Size": 300, "Gamma": 3})");
    StartAndExpectPattern(QStringLiteral("Ringtide"), 300, 3);
    display.Click(main.x() + 73 + 8, main.y() + 24 + 5);  // the spinner's up arrow
    Close();
    QJsonObject stored = Read(UserFile(QStringLiteral("Ringtide")));
    EXPECT_EQ(stored.value(QStringLiteral("Size")).toInt(), 301);
    EXPECT_EQ(stored.value(QStringLiteral("Gamma")).toInt(), 3);

    StartAndExpectPattern(QStringLiteral("Ringtide"), 301, 3);
    display.Click(main.x() + 24 + 20, main.y() + 24 + 10);
    display.Key(QStringLiteral("ctrl+a"));
    // Typing leaves the new size pending, while the arrow click above took effect at once: 300
    // became 301 in the file.
    display.Type(QStringLiteral("500"));
    Close();  // well before the 1.2 s are up
    stored = Read(UserFile(QStringLiteral("Ringtide")));
    EXPECT_EQ(stored.value(QStringLiteral("Size")).toInt(), 301) << "a size typed and not drawn was stored";
}

TEST_F(SettingsEndToEnd, RenamedExecutableUsesItsOwnKey) {
    const QByteArray original = R"({"Size": 300, "Gamma": 3})";
    Write(UserFile(QStringLiteral("Ringtide")), original);
    StartAndExpectPattern(QStringLiteral("Other"), 256, 2);
    Close();
    const QJsonObject other = Read(UserFile(QStringLiteral("Other")));
    EXPECT_EQ(other.value(QStringLiteral("Size")).toInt(), 256);
    EXPECT_EQ(other.value(QStringLiteral("Gamma")).toInt(), 2);
    QFile old(UserFile(QStringLiteral("Ringtide")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Compared as bytes, so even a rewrite with the same values would show.
    EXPECT_EQ(old.readAll(), original);
}

TEST_F(SettingsEndToEnd, MoorwatchUsesTheMachineRootOrDefaultsWhereItCannotWrite) {
    const QString machineFile = folder.filePath(QStringLiteral("machine/Brenmoor Instruments/MoorWtch.json"));
    Write(machineFile, R"({"Size": 64, "Gamma": 0})");
    // The extension is dropped for the settings name: MoorWtch.EXE reads MoorWtch.json.
    StartAndExpectPattern(QStringLiteral("MoorWtch.EXE"), 64, 0);
    Close();
    EXPECT_EQ(Read(machineFile).value(QStringLiteral("Size")).toInt(), 64);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("user"))));

    // A machine root that cannot be written: nothing stored, defaults each start.
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    // A plain file where a folder is needed stops even root from creating anything below it, which
    // permissions would not.
    Write(blocked, "a file, not a folder");
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), blocked + QStringLiteral("/xdg"));
    // The click raises 256 to 257, so a second start at 256 shows that the first stored nothing.
    for (int start = 0; start < 2; ++start) {
        StartAndExpectPattern(QStringLiteral("MoorWtch.EXE"), 256, 2);
        display.Click(main.x() + 73 + 8, main.y() + 24 + 5);
        Close();
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("user"))));
}

}  // namespace
}  // namespace ringtide::e2e
