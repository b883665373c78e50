// The real binary in folders and under names that are not plain text: Save lands in the real folder,
// messages show the path as it is, and settings use the real name or none.
#include "tests/e2e/Desktop.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/stat.h>

namespace ringtide::e2e {
namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(OddPathsEndToEnd, SaveAndSettingsUseTheRealFolderAndName) {
    struct Case {
        std::string folder, program;  // as the system's bytes
    };
    const Case cases[] = {
        {"bin<b>x", "Ringtide"},            // markup in the path
        {"caf\xE9", "Ring\xE9tide"},        // Latin-1, not valid UTF-8
    };
    TVirtualDisplay display;
    for (const Case& c : cases) {
        QTemporaryDir top;
        const std::string folder = top.path().toStdString() + "/" + c.folder;
        const std::string executable = folder + "/" + c.program;
        std::filesystem::create_directory(folder);
        // Byte for byte: these names are not all text.
        std::filesystem::copy_file(RingtideExecutable().toStdString(), executable);
        std::filesystem::create_symlink(RINGTIDE_WINDOW_MODULE, folder + "/ringtide-window.so");
        // Started through a plain link: the program still finds its real folder and name.
        const QString start = top.filePath(QStringLiteral("start"));
        ASSERT_EQ(symlink(executable.c_str(), start.toLocal8Bit().constData()), 0);
        QProcessEnvironment env = ConfigEnvironment(top);
        TRingtide app(display, start, env);
        const auto window = display.FindWindow(MainCaption, 15000);
        ASSERT_TRUE(window);
        const QRect main = display.Geometry(*window);
        std::string failure;
        ASSERT_GE(WaitForPattern(display, main, 256, 2, 20000, &failure), 0) << failure;

        display.Key(QStringLiteral("Tab"));  // the gamma group
        display.Key(QStringLiteral("Tab"));  // Save
        display.Key(QStringLiteral("Return"));
        const std::string bmp = folder + "/Ringtide.bmp";
        // Message boxes are titled with the program's name.
        const auto box = display.FindWindow(QString::fromStdString(c.program), 10000);
        ASSERT_TRUE(box) << c.folder;
        EXPECT_EQ(display.MessageBoxText(*box).trimmed(), QStringLiteral("Image saved to ") + QString::fromStdString(bmp)) << c.folder;
        display.DismissMessageBox();
        EXPECT_TRUE(IsFile(bmp)) << c.folder;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/Ringtide.bmp")));

        app.Signal(SIGTERM);
        ASSERT_TRUE(app.WaitForExit(10000));
        EXPECT_TRUE(IsFile(top.path().toStdString() + "/user/Arlen K Voss/" + c.program + ".json")) << c.program;
    }
}

TEST(OddPathsEndToEnd, NameWithABackslashStoresNothingAnywhere) {
    TVirtualDisplay display;
    QTemporaryDir top;
    const QString executable = top.filePath(QStringLiteral("Ring\\tide"));
    ASSERT_TRUE(CopyRingtide(executable));
    QProcessEnvironment env = ConfigEnvironment(top);
    TRingtide app(display, executable, env);
    const auto window = display.FindWindow(MainCaption, 15000);
    ASSERT_TRUE(window);
    std::string failure;
    ASSERT_GE(WaitForPattern(display, display.Geometry(*window), 256, 2, 20000, &failure), 0) << failure;
    app.Signal(SIGTERM);
    ASSERT_TRUE(app.WaitForExit(10000));
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_FALSE(QFile::exists(top.filePath(QStringLiteral("user")))) << "stored under a split key";
}

}  // namespace
}  // namespace ringtide::e2e
