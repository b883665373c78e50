// Analyze image... and dropped images: the report window, its figures, Save report, and refusals.
#include "app/ImageAnalysis.h"
#include "app/MainForm.h"
#include "imaging/GreyImageFiles.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "platform/Menus.h"
#include "platform/Streams.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace ringtide {
namespace {

// The pattern averaged 2 x 2 (a box scaler), written as an 8-bit grey PNG
// with the text given (the original's description, as a scaler keeps it).
void WriteHalvedPattern(const std::string& path, int side, int gammaIndex, const std::string& text = {}) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(side * side));
    DrawRingPattern(RingGeometry(side, side), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return src.data() + static_cast<std::ptrdiff_t>(r) * side; }, nullptr);
    const int half = side / 2;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(half * half));
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x) {
            auto at = [&](int i, int j) { return src[static_cast<std::size_t>((2 * y + j) * side + 2 * x + i)]; };
            out[static_cast<std::size_t>(y * half + x)] = static_cast<std::uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
        }
    TSaveFileStream stream(path, {.SyncToDisk = false});
    WritePng(stream, half, half, [&](int r) { return out.data() + static_cast<std::ptrdiff_t>(r) * half; }, text);
    stream.Commit();
}

class ImageAnalysisWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        image = dir.filePath("ringtide-400x400-gamma-1.0.png").toStdString();
        WriteHalvedPattern(image, 400, 1);
        form.Show();
    }
    void TearDown() override {
        SetOpenDialogPresenter(nullptr);
        SetSaveDialogPresenter(nullptr);
    }
    std::vector<TFormAnalysisReport*> Reports() {
        std::vector<TFormAnalysisReport*> reports;
        for (int i = 0; i < form.ImageAnalysis->ComponentCount(); ++i)
            if (auto* r = dynamic_cast<TFormAnalysisReport*>(form.ImageAnalysis->Components(i))) reports.push_back(r);
        return reports;
    }

    testing::TConfigFolders config;
    QTemporaryDir dir;
    std::string image;
    testing::TMessageBoxCapture boxes;
    TFormMain form{nullptr};
};

TEST_F(ImageAnalysisWindow, TheMenuItemOpensAReportWithTheFiguresAndSavesIt) {
    EXPECT_EQ(form.MenuItemAnalyze->Caption(), "Anal&yze image...");
    // Before any pattern is drawn too: it needs none of the window's.
    EXPECT_TRUE(form.MenuItemAnalyze->Enabled());
    EXPECT_EQ(form.MenuItemAnalyze->Action()->shortcut().toString().toStdString(), "Ctrl+O");
    std::string offered;
    SetOpenDialogPresenter([&](TOpenDialog& d) {
        offered = d.Filter.front().Mask;
        d.FileName = image;
        return true;
    });
    form.MenuItemAnalyzeClick(nullptr);
    EXPECT_NE(offered.find("*.png"), std::string::npos);
    ASSERT_EQ(Reports().size(), 1u);
    TFormAnalysisReport& report = *Reports().front();
    EXPECT_TRUE(report.Visible());
    // The page pixel for pixel: 1000 wide, as tall as its content makes it.
    const std::string& svgText = report.Page();
    const auto heightAt = svgText.find("height=\"", svgText.find("<svg"));
    ASSERT_NE(heightAt, std::string::npos);
    const int pageHeight = std::stoi(svgText.substr(heightAt + 8));
    EXPECT_GE(pageHeight, 700);
    EXPECT_EQ(report.ImageReport->Picture().Width(), 1000);
    EXPECT_EQ(report.ImageReport->Picture().Height(), pageHeight);
    // The figures a person can select and copy: the scale and the box's response.
    EXPECT_NE(report.MemoFigures->Text().find("x 0.50000, y 0.50000"), std::string::npos) << report.MemoFigures->Text();
    EXPECT_NE(report.MemoFigures->Text().find("(from the file name)"), std::string::npos);

    const std::string svg = dir.filePath("report.svg").toStdString(), png = dir.filePath("report.png").toStdString();
    std::vector<std::pair<std::string, int>> answers = {{svg, 2}, {png, 1}};
    SetSaveDialogPresenter([&](TSaveDialog& d) {
        EXPECT_EQ(d.FileName, "ringtide-400x400-gamma-1.0-report.png");
        d.FileName = answers.front().first;
        d.FilterIndex = answers.front().second;
        answers.erase(answers.begin());
        return true;
    });
    report.ButtonSaveReportClick(nullptr);
    report.ButtonSaveReportClick(nullptr);
    QFile page(QString::fromStdString(svg));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll().toStdString(), report.Page());
    const QImage picture(QString::fromStdString(png));
    EXPECT_EQ(picture.size(), QSize(1000, pageHeight));
    EXPECT_TRUE(boxes.Boxes.empty());

    // Esc closes the report, as it closes the help.
    QWidget* window = report.Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(report.MemoFigures->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ImageAnalysisWindow, ADroppedImageOpensItsReportAndAForeignFileIsRefused) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(image))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &drop);
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return Reports().size() == 1; }, 5000));

    // A file that is no image: its reason in the error display, no window.
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(text.fileName())});
    QDragEnterEvent enterText(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &enterText);
    QDropEvent dropText(QPointF(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.Widget(), &dropText);
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return !boxes.Boxes.empty(); }, 5000));
    EXPECT_NE(boxes.Boxes.front().Text.find("notes.txt"), std::string::npos) << boxes.Boxes.front().Text;
    EXPECT_EQ(Reports().size(), 1u);
    // The main window keeps its pattern's settings and layout.
    EXPECT_EQ(form.EditSize->Text(), "256");
}

// The window's own gamma is not the measured image's: a renamed file's
// description speaks for it, and without one the analysis finds the gamma
// from the image itself, whatever the window shows.
TEST_F(ImageAnalysisWindow, ARenamedImageIsMeasuredWithoutTheWindowsGamma) {
    const struct {
        const char* Name;
        int GammaIndex;
        std::string Text;
        const char* Gamma;
        const char* GammaFrom;
        const char* SourceFrom;
    } cases[] = {
        {"described.png", 0, DescribePattern({400, 400, "0.67"}), "0.67", "metadata", "metadata"},
        {"plain.png", 1, "", "1.0", "detected", "rings"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.filePath(c.Name).toStdString();
        WriteHalvedPattern(path, 400, c.GammaIndex, c.Text);
        for (int windowGamma : {3, -1}) {
            form.RadioGroupGamma->SetItemIndex(windowGamma);
            TFormAnalysisReport* report = form.ImageAnalysis->Analyze(path);
            ASSERT_NE(report, nullptr);
            ASSERT_EQ(report->Images().size(), 1u);
            const TRingAnalysis& a = report->Images().front().Analysis;
            const std::string what = std::string(c.Name) + " with the window at " + std::to_string(windowGamma);
            EXPECT_EQ(a.GammaText, c.Gamma) << what;
            EXPECT_EQ(a.GammaFrom, c.GammaFrom) << what;
            EXPECT_EQ(a.SourceFrom, c.SourceFrom) << what;
            EXPECT_EQ(a.SourceWidth, 400) << what;
            EXPECT_NEAR(a.ScaleX, 0.5, 1e-3) << what;
            report->Close();
        }
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

}  // namespace
}  // namespace ringtide
