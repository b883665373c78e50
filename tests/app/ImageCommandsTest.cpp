// The pattern's menu beyond the layout: Copy, Save As and full screen, with their shortcuts.
#include "app/MainForm.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "platform/Clipbrd.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/qt/Native.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {
namespace {

using testing::TFormProbe;
using testing::TMessageBoxCapture;

// The pattern of w x h at a gamma item, row by row.
std::vector<std::uint8_t> Pattern(int w, int h, int gammaIndex) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w); }, nullptr);
    return bytes;
}

std::vector<std::uint8_t> BytesOf(TBitmap& bitmap) {
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < bitmap.Height(); ++r) bytes.insert(bytes.end(), bitmap.ScanLine(r), bitmap.ScanLine(r) + bitmap.Width());
    return bytes;
}

// An 8-bit grey image's rows without their padding; empty when not grey.
std::vector<std::uint8_t> GreyBytes(const QImage& image) {
    if (image.format() != QImage::Format_Grayscale8 && !(image.format() == QImage::Format_Indexed8 && image.allGray()))
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < grey.height(); ++r) bytes.insert(bytes.end(), grey.constScanLine(r), grey.constScanLine(r) + grey.width());
    return bytes;
}

std::vector<std::uint8_t> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

// Save dialogs answered by the test: it records what the dialog was given
// and answers with a path and a type, or cancels when none is queued.
class TSaveDialogAnswers {
public:
    TSaveDialogAnswers() {
        SetSaveDialogPresenter([this](TSaveDialog& d) {
            Asked.push_back({d.InitialDir, d.FileName});
            if (Next.empty()) return false;
            d.FileName = Next.front().first;
            d.FilterIndex = Next.front().second;
            Next.erase(Next.begin());
            return true;
        });
    }
    ~TSaveDialogAnswers() { SetSaveDialogPresenter(nullptr); }
    TSaveDialogAnswers(const TSaveDialogAnswers&) = delete;
    TSaveDialogAnswers& operator=(const TSaveDialogAnswers&) = delete;

    struct TAsked {
        std::string InitialDir, FileName;
    };
    std::vector<TAsked> Asked;
    std::vector<std::pair<std::string, int>> Next;
};

class ImageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictures.isValid());
        // The user's Pictures folder, as the desktop names it.
        testing::TConfigFolders::Write(config.User + QStringLiteral("/user-dirs.dirs"),
                                       "XDG_PICTURES_DIR=\"" + pictures.path().toLocal8Bit() + "\"\n");
        probe = std::make_unique<TFormProbe>(form);
        form.Show();
    }
    void TearDown() override { form.FullScreenImage->Hide(); }

    void WaitForFirstDraw() { ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe->Draws == 1; }, 5000)); }

    // A key pressed in the main window with the pattern focused, as after a click on it.
    void KeyOnPattern(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        WidgetOf(*form.ImageOut)->setFocus();
        QTest::keyClick(WidgetOf(*form.ImageOut), key, modifiers);
    }

    QWidget* FullScreenView() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != WidgetOf(form) && w->isFullScreen()) return w;
        return nullptr;
    }

    testing::TConfigFolders config;
    QTemporaryDir pictures;
    TMessageBoxCapture boxes;
    TSaveDialogAnswers dialogs;
    TFormMain form{nullptr};
    std::unique_ptr<TFormProbe> probe;
};

TEST_F(ImageCommands, NothingBeforeTheFirstPatternAndAllAfterIt) {
    for (TMenuItem* item : {form.MenuItemCopy, form.MenuItemSaveAs, form.MenuItemFullScreen})
        EXPECT_FALSE(item->Enabled()) << item->Caption();
    Clipboard()->SetFormats({{"text/plain", "before"}});
    KeyOnPattern(Qt::Key_C, Qt::ControlModifier);
    KeyOnPattern(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    KeyOnPattern(Qt::Key_F11);
    QTest::mouseDClick(WidgetOf(*form.ImageOut), Qt::LeftButton);
    // The handlers themselves hold back too, whatever calls them.
    form.MenuItemCopyClick(nullptr);
    form.MenuItemSaveAsClick(nullptr);
    form.MenuItemFullScreenClick(nullptr);
    EXPECT_EQ(Clipboard()->AsFormat("text/plain"), "before");
    EXPECT_TRUE(Clipboard()->AsFormat("image/png").empty());
    EXPECT_TRUE(dialogs.Asked.empty());
    EXPECT_FALSE(form.FullScreenImage->Showing());
    EXPECT_EQ(probe->Draws, 0);

    WaitForFirstDraw();
    std::vector<std::string> captions;
    for (TMenuItem* item : form.PopupMenuImage->Items()) {
        EXPECT_TRUE(item->Enabled()) << item->Caption();
        captions.push_back(item->Caption());
    }
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(captions.begin(), captions.begin() + 3),
              (std::vector<std::string>{"&Copy", "Save &As...", "&Full screen"}));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImageCommands, MenuOpensOverThePatternWithItsShortcuts) {
    WaitForFirstDraw();
    const auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    const auto expectMenu = [&](const char* how) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return openMenu() != nullptr; }, 3000)) << how;
        QStringList texts;
        for (QAction* a : openMenu()->actions()) texts << a->text() + QStringLiteral("\t") + a->shortcut().toString();
        EXPECT_EQ(texts.mid(0, 3), (QStringList{QStringLiteral("&Copy\tCtrl+C"), QStringLiteral("Save &As...\tCtrl+Shift+S"),
                                               QStringLiteral("&Full screen\tF11")}))
            << how;
        openMenu()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openMenu() == nullptr; }, 3000));
    };
    QWidget* view = WidgetOf(*form.ImageOut);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view, &click);
    expectMenu("right click");
    // The Menu key reaches a control as this event from the window system
    // (the end-to-end tests press it).
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &key);
    expectMenu("Menu key");
}

TEST_F(ImageCommands, CopyOffersTheExactPatternAsGreyPngAndBmpOnly) {
    WaitForFirstDraw();
    form.RadioGroupGamma->SetItemIndex(3);
    KeyOnPattern(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard()->Formats(), (std::vector<std::string>{"image/png", "image/bmp"}));
    const std::string png = Clipboard()->AsFormat("image/png");
    const QImage fromPng = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    EXPECT_EQ(fromPng.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(GreyBytes(fromPng), Pattern(256, 256, 3));
    // The PNG says what it holds, wherever it is pasted.
    EXPECT_EQ(fromPng.text(QStringLiteral("Comment")).toStdString(), "Ringtide ring pattern, 256 x 256 pixels, gamma 2.2");
    // The BMP is the file Save writes.
    TMemoryStream saved;
    form.ImageOut->Picture().Bitmap()->SaveToStream(saved);
    const std::string bmp = Clipboard()->AsFormat("image/bmp");
    EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin(), bmp.end()), saved.Bytes());
    // With no gamma item chosen the description says none.
    form.RadioGroupGamma->SetItemIndex(-1);
    KeyOnPattern(Qt::Key_C, Qt::ControlModifier);
    const std::string none = Clipboard()->AsFormat("image/png");
    const QImage fromNone = QImage::fromData(reinterpret_cast<const uchar*>(none.data()), static_cast<int>(none.size()), "PNG");
    EXPECT_EQ(fromNone.text(QStringLiteral("Comment")).toStdString(), DescribePattern({256, 256, "none"}));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImageCommands, SaveAsProposesTheNameAndFolderAndWritesTheChosenType) {
    WaitForFirstDraw();
    const QString saveFile = QString::fromStdString(ExecutableFolder() + "Ringtide.bmp");
    QFile::remove(saveFile);
    const std::string first = pictures.filePath(QStringLiteral("a.png")).toStdString();
    QTemporaryDir elsewhere;
    const std::string other = elsewhere.path().toStdString() + "/";
    // The name's extension decides the type; without a known one, the type chosen.
    struct TCase {
        int Gamma;
        std::string Proposed, Path;
        int FilterIndex;
        bool Bmp;
    };
    const TCase cases[] = {
        {2, "ringtide-256x256-gamma-1.5.png", first, 1, false},
        {0, "ringtide-256x256-gamma-0.67.png", other + "b.bmp", 1, true},
        {1, "ringtide-256x256-gamma-1.0.png", other + "c.BMP", 1, true},
        {3, "ringtide-256x256-gamma-2.2.png", other + "d.img", 2, true},
        {3, "ringtide-256x256-gamma-2.2.png", other + "e.img", 1, false},
    };
    for (const TCase& c : cases) {
        form.RadioGroupGamma->SetItemIndex(c.Gamma);
        dialogs.Next = {{c.Path, c.FilterIndex}};
        KeyOnPattern(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_FALSE(dialogs.Asked.empty());
        EXPECT_EQ(dialogs.Asked.back().FileName, c.Proposed);
        const std::vector<std::uint8_t> file = ReadFile(QString::fromStdString(c.Path));
        const QImage decoded = QImage::fromData(file.data(), static_cast<int>(file.size()));
        EXPECT_EQ(GreyBytes(decoded), Pattern(256, 256, c.Gamma)) << c.Path;
        TMemoryStream bmp;
        form.ImageOut->Picture().Bitmap()->SaveToStream(bmp);
        EXPECT_EQ(file == bmp.Bytes(), c.Bmp) << c.Path;
        EXPECT_EQ(std::memcmp(file.data(), c.Bmp ? "BM" : "\x89PNG", c.Bmp ? 2 : 4), 0) << c.Path;
        // A PNG carries the pattern's description, its gamma the item's.
        const char* const items[] = {"0.67", "1.0", "1.5", "2.2"};
        EXPECT_EQ(decoded.text(QStringLiteral("Comment")).toStdString(),
                  c.Bmp ? std::string() : DescribePattern({256, 256, items[c.Gamma]})) << c.Path;
    }
    // The Pictures folder first, then wherever the last file went.
    ASSERT_EQ(dialogs.Asked.size(), 5U);
    EXPECT_EQ(dialogs.Asked[0].InitialDir, pictures.path().toStdString());
    EXPECT_EQ(dialogs.Asked[1].InitialDir, pictures.path().toStdString() + "/");
    EXPECT_EQ(dialogs.Asked[2].InitialDir, other);
    // No gamma item chosen: the name says so. Cancel writes nothing.
    form.RadioGroupGamma->SetItemIndex(-1);
    form.MenuItemSaveAsClick(nullptr);
    EXPECT_EQ(dialogs.Asked.back().FileName, "ringtide-256x256-gamma-none.png");
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.png")});
    // Save's file is not Save As's business.
    EXPECT_FALSE(QFile::exists(saveFile));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImageCommands, SaveAsFailureShowsThePathAndTheSystemsReason) {
    WaitForFirstDraw();
    const std::string path = pictures.filePath(QStringLiteral("missing/x.png")).toStdString();
    dialogs.Next = {{path, 1}};
    KeyOnPattern(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(boxes.Boxes.size(), 1U);
    EXPECT_EQ(boxes.Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes.Boxes[0].Text, "Cannot create file " + path + ": No such file or directory.");
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// Save's failure is said in a box whose second button leads on to Save As:
// OK (or Esc) leaves it there, "Save As..." opens the dialog with the
// pattern's name, and what is chosen there is written.
TEST_F(ImageCommands, SaveFailureOffersSaveAsBesideOk) {
    WaitForFirstDraw();
    // A folder in the way: the file beside the executable cannot be created.
    const QString blocked = QString::fromStdString(ExecutableFolder() + "Ringtide.bmp");
    QFile::remove(blocked);
    ASSERT_TRUE(QDir().mkdir(blocked));
    struct TRemoveFolder {
        QString Path;
        ~TRemoveFolder() { QDir().rmdir(Path); }
    } removeFolder{blocked};
    struct TCase {
        const char* What;
        int Answer;  // 0 OK, 1 the first button beside it
        bool DialogShown;
    };
    const TCase cases[] = {{"OK", 0, false}, {"Save As...", 1, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<TMessageBoxRequest> asked;
        SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
            asked.push_back(r);
            return c.Answer;
        });
        dialogs.Asked.clear();
        const std::string chosen = pictures.filePath(QStringLiteral("chosen.png")).toStdString();
        QFile::remove(QString::fromStdString(chosen));
        dialogs.Next = {{chosen, 1}};
        form.ButtonSaveClick(nullptr);
        SetMessageBoxAnswerer(nullptr);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(asked[0].Title, Application->Title());
        EXPECT_EQ(asked[0].Text, "Cannot create file " + blocked.toStdString() + ": Is a directory.");
        EXPECT_EQ(asked[0].Buttons, std::vector<std::string>{"Save &As..."});
        ASSERT_EQ(dialogs.Asked.size(), c.DialogShown ? 1U : 0U);
        const std::vector<std::uint8_t> file = ReadFile(QString::fromStdString(chosen));
        if (c.DialogShown) {
            EXPECT_EQ(dialogs.Asked[0].FileName, "ringtide-256x256-gamma-1.5.png");
            EXPECT_EQ(GreyBytes(QImage::fromData(file.data(), static_cast<int>(file.size()))), Pattern(256, 256, 2));
        } else {
            EXPECT_TRUE(file.empty());
        }
        EXPECT_TRUE(QFileInfo(blocked).isDir());
    }
}

// A read-only file is the user's protection: Save As refuses it as a plain
// create would, for a user; root, who may write any file, replaces it.
TEST_F(ImageCommands, SaveAsRefusesAReadOnlyFileUnlessRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be root and to act as another user; CI runs as root";
    WaitForFirstDraw();
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toLocal8Bit();
    ASSERT_EQ(chmod(folder.constData(), 0755), 0);
    ASSERT_EQ(chown(folder.constData(), 65534, 65534), 0);
    const std::string path = dir.filePath(QStringLiteral("kept.png")).toStdString();
    for (const bool asUser : {true, false}) {
        SCOPED_TRACE(asUser ? "as a user" : "as root");
        testing::TConfigFolders::Write(QString::fromStdString(path), "kept");
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        boxes.Boxes.clear();
        dialogs.Next = {{path, 1}};
        // The effective user only, for the command: root takes it back after.
        const bool switched = asUser && seteuid(65534) == 0;
        ASSERT_EQ(switched, asUser);
        KeyOnPattern(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(!switched || seteuid(0) == 0);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        EXPECT_EQ(info.st_uid, 65534u);
        if (asUser) {
            ASSERT_EQ(boxes.Boxes.size(), 1U);
            EXPECT_EQ(boxes.Boxes[0].Text, "Cannot create file " + path + ": Permission denied.");
            EXPECT_EQ(ReadFile(QString::fromStdString(path)), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
        } else {
            EXPECT_TRUE(boxes.Boxes.empty());
            const std::vector<std::uint8_t> file = ReadFile(QString::fromStdString(path));
            EXPECT_EQ(GreyBytes(QImage::fromData(file.data(), static_cast<int>(file.size()))), Pattern(256, 256, 2));
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.png")});
    }
}

TEST_F(ImageCommands, FullScreenShowsTheScreensPatternAndTheGammaKeysFollowTheWindow) {
    WaitForFirstDraw();
    KeyOnPattern(Qt::Key_F11);
    ASSERT_TRUE(form.FullScreenImage->Showing());
    QWidget* view = FullScreenView();
    ASSERT_NE(view, nullptr);
    const QScreen* screen = WidgetOf(form)->screen();
    const int w = static_cast<int>(std::lround(screen->geometry().width() * screen->devicePixelRatio()));
    const int h = static_cast<int>(std::lround(screen->geometry().height() * screen->devicePixelRatio()));
    EXPECT_EQ(form.FullScreenImage->ScreenWidth(), w);
    EXPECT_EQ(form.FullScreenImage->ScreenHeight(), h);
    TBitmap& shown = *form.FullScreenImage->Picture().Bitmap();
    EXPECT_EQ(BytesOf(shown), Pattern(w, h, 2));

    // Keys 1 to 4 pick the gamma in the window's group, which draws both.
    QTest::keyClick(view, Qt::Key_2);
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 1);
    EXPECT_EQ(BytesOf(shown), Pattern(w, h, 1));
    EXPECT_EQ(BytesOf(*form.ImageOut->Picture().Bitmap()), Pattern(256, 256, 1));
    QTest::keyClick(view, Qt::Key_5);
    EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 1);
    // Each key maps the rings kept from the first draw through its table:
    // the pixels stay those of a whole draw, back and forth.
    for (const int item : {3, 0, 2, 1, 3}) {
        QTest::keyClick(view, static_cast<Qt::Key>(Qt::Key_1 + item));
        ASSERT_EQ(form.RadioGroupGamma->ItemIndex(), item);
        EXPECT_EQ(BytesOf(shown), Pattern(w, h, item)) << "gamma item " << item;
    }

    // Esc, F11 and a double click each leave it; F11 and a double click on
    // the pattern show it again.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(form.FullScreenImage->Showing());
    QTest::mouseDClick(WidgetOf(*form.ImageOut), Qt::LeftButton);
    ASSERT_TRUE(form.FullScreenImage->Showing());
    QTest::keyClick(FullScreenView(), Qt::Key_F11);
    EXPECT_FALSE(form.FullScreenImage->Showing());
    KeyOnPattern(Qt::Key_F11);
    ASSERT_TRUE(form.FullScreenImage->Showing());
    QTest::mouseDClick(FullScreenView(), Qt::LeftButton);
    EXPECT_FALSE(form.FullScreenImage->Showing());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImageCommands, FullScreenHidesThePointerWhileItRests) {
    WaitForFirstDraw();
    KeyOnPattern(Qt::Key_F11);
    QWidget* view = FullScreenView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->cursor().shape() == Qt::BlankCursor; }, 5000));
    QTest::mouseMove(view, QPoint(40, 30));
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor) << "a move shows it again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->cursor().shape() == Qt::BlankCursor; }, 5000));
}

}  // namespace
}  // namespace ringtide
