// Analyze image... and dropped images: the report window, its figures, Save report, refusals, comparisons, cascading,
// and the measuring off the window's thread: the window served meanwhile, progress, Cancel, closing.
#include "analysis/ComparisonReport.h"
#include "app/FirstUse.h"
#include "app/HelpForm.h"
#include "app/ImageAnalysis.h"
#include "app/MainForm.h"
#include "imaging/GreyImageFiles.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "platform/Menus.h"
#include "platform/Streams.h"
#include "platform/qt/Native.h"
#include "tests/app/ScaledPatterns.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ringtide {
namespace {

using testing::WriteHalvedPattern;

// Holds the measuring of each file it holds until the test lets it go, as an
// image that takes long to measure would; the file is then measured for
// real, with the same cancel flag. It must outlive the forms that use it.
class TGate {
public:
    // The files it holds; empty: every file.
    std::vector<std::string> Held;
    std::atomic<int> Started{0};  // measurings it has held
    std::atomic<int> Ended{0};    // measurings of any file that have ended, however
    std::atomic<bool> SawCancel{false};

    TMeasureFunction Function() {
        return [this](const std::string& file, const std::atomic<bool>& cancel) {
            struct TEnded {
                std::atomic<int>& Count;
                ~TEnded() { ++Count; }
            } ended{Ended};
            if (Held.empty() || std::find(Held.begin(), Held.end(), file) != Held.end()) {
                ++Started;
                std::unique_lock lock(FLock);
                // The flag wakes no one: it is looked at every few ms.
                while (!FOpen && !cancel.load()) FWake.wait_for(lock, std::chrono::milliseconds(5));
                if (cancel.load()) SawCancel = true;
            }
            return MeasureImageFile(file, {}, &cancel);
        };
    }
    void Open() {
        {
            const std::lock_guard lock(FLock);
            FOpen = true;
        }
        FWake.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FOpen = false;
};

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
    // Drops files on the main window as a file manager would.
    void Drop(const std::vector<std::string>& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(WidgetOf(form), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(WidgetOf(form), &drop);
    }
    std::string NotAnImage() {
        QFile text(dir.filePath("notes.txt"));
        text.open(QIODevice::WriteOnly);
        text.write("no picture here");
        return text.fileName().toStdString();
    }
    std::vector<TFormAnalysisReport*> Reports() {
        std::vector<TFormAnalysisReport*> reports;
        for (int i = 0; i < form.ImageAnalysis->ComponentCount(); ++i)
            if (auto* r = dynamic_cast<TFormAnalysisReport*>(form.ImageAnalysis->Components(i))) reports.push_back(r);
        return reports;
    }
    // Serves the window's events until every measuring asked for has ended
    // and its window opened.
    bool WaitForMeasuring() {
        return testing::TFormProbe::WaitFor([&] { return !form.ImageAnalysis->Busy(); }, 60000);
    }
    // Opens the files and waits for them to be measured: the window that
    // opened, or null.
    TFormAnalysisReport* OpenAndWait(const std::vector<std::string>& files) {
        const std::size_t before = Reports().size();
        form.ImageAnalysis->OpenFiles(files);
        if (!WaitForMeasuring()) return nullptr;
        return Reports().size() > before ? Reports().back() : nullptr;
    }

    bool ProgressShown() {
        const TFormAnalysisProgress* progress = form.ImageAnalysis->FormProgress;
        return progress != nullptr && progress->Visible();
    }

    testing::TConfigFolders config;
    QTemporaryDir dir;
    std::string image;
    testing::TMessageBoxCapture boxes;
    TGate gate;
    TFormMain form{nullptr};
};

TEST_F(ImageAnalysisWindow, TheMenuItemOpensAReportWithTheFiguresAndSavesIt) {
    EXPECT_EQ(form.MenuItemAnalyze->Caption(), "Anal&yze image...");
    // Before any pattern is drawn too: it needs none of the window's.
    EXPECT_TRUE(form.MenuItemAnalyze->Enabled());
    EXPECT_EQ(ActionOf(*form.MenuItemAnalyze)->shortcut().toString().toStdString(), "Ctrl+O");
    std::string offered;
    SetOpenDialogPresenter([&](TOpenDialog& d) {
        offered = d.Filter.front().Mask;
        d.FileName = image;
        return true;
    });
    form.MenuItemAnalyzeClick(nullptr);
    EXPECT_NE(offered.find("*.png"), std::string::npos);
    ASSERT_TRUE(WaitForMeasuring());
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
    QWidget* window = WidgetOf(report);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(WidgetOf(*report.MemoFigures), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ImageAnalysisWindow, ADroppedImageOpensItsReportAndAForeignFileIsRefused) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(image))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(WidgetOf(form), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(WidgetOf(form), &drop);
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return Reports().size() == 1; }, 5000));

    // A file that is no image: its reason in the error display, no window.
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(text.fileName())});
    QDragEnterEvent enterText(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(WidgetOf(form), &enterText);
    QDropEvent dropText(QPointF(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(WidgetOf(form), &dropText);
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
            TFormAnalysisReport* report = OpenAndWait({path});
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

// Several files dropped at once open one window: the comparison of those
// that are the pattern, or the report of the one that is; each file that
// cannot be measured has its own error box, and nothing stops the rest.
TEST_F(ImageAnalysisWindow, SeveralDroppedImagesOpenOneComparison) {
    const std::string point = dir.filePath("point.png").toStdString();
    WriteHalvedPattern(point, 400, 1, DescribePattern({400, 400, "1.0"}), testing::THalving::Point);
    const std::string foreign = NotAnImage();
    const struct {
        std::vector<std::string> Files;
        std::size_t Images;  // in the window opened; 0 for none
        std::size_t Refused;
        const char* Caption;
    } cases[] = {
        {{image, point}, 2, 0, "Ringtide - comparison of ringtide-400x400-gamma-1.0.png and point.png"},
        {{point, foreign, image}, 2, 1, "Ringtide - comparison of point.png and ringtide-400x400-gamma-1.0.png"},
        {{foreign, image}, 1, 1, "Ringtide - analysis of ringtide-400x400-gamma-1.0.png"},
        {{foreign, foreign}, 0, 2, ""},
    };
    for (const auto& c : cases) {
        const std::string what = c.Caption[0] != '\0' ? c.Caption : "nothing measurable";
        boxes.Boxes.clear();
        const std::size_t before = Reports().size(), opened = c.Images > 0 ? 1 : 0;
        Drop(c.Files);
        ASSERT_TRUE(testing::TFormProbe::WaitFor(
            [&] { return Reports().size() == before + opened && boxes.Boxes.size() == c.Refused; }, 20000))
            << what << ": " << Reports().size() - before << " windows, " << boxes.Boxes.size() << " boxes";
        for (const TMessageBoxRequest& box : boxes.Boxes) EXPECT_NE(box.Text.find("notes.txt"), std::string::npos) << box.Text;
        if (opened == 0) continue;
        TFormAnalysisReport& report = *Reports().back();
        EXPECT_TRUE(report.Visible()) << what;
        EXPECT_EQ(report.Caption(), c.Caption);
        ASSERT_EQ(report.Images().size(), c.Images) << what;
        // In the order given, the refused left out.
        std::vector<std::string> measured;
        for (const std::string& f : c.Files)
            if (f != foreign) measured.push_back(f);
        for (std::size_t i = 0; i < c.Images; ++i) EXPECT_EQ(report.Images()[i].Source.FileName, measured[i]) << what;
        if (c.Images > 1) {
            EXPECT_EQ(report.Page(), ComparisonSvg(report.Images())) << what;
            EXPECT_EQ(report.MemoFigures->Text(), ComparisonText(report.Images())) << what;
        } else {
            EXPECT_NE(report.MemoFigures->Text().find("x 0.50000, y 0.50000"), std::string::npos) << report.MemoFigures->Text();
        }
        report.Close();
    }
}

TEST_F(ImageAnalysisWindow, AnalyzeImageTakesSeveralAtOnceAndSavesTheComparison) {
    const std::string point = dir.filePath("point.png").toStdString();
    WriteHalvedPattern(point, 400, 1, DescribePattern({400, 400, "1.0"}), testing::THalving::Point);
    bool several = false;
    SetOpenDialogPresenter([&](TOpenDialog& d) {
        several = d.AllowMultiSelect;
        d.Files = {point, image};
        return true;
    });
    form.MenuItemAnalyzeClick(nullptr);
    EXPECT_TRUE(several) << "the dialog lets only one file be chosen";
    ASSERT_TRUE(WaitForMeasuring());
    ASSERT_EQ(Reports().size(), 1u);
    TFormAnalysisReport& report = *Reports().front();
    ASSERT_EQ(report.Images().size(), 2u);
    EXPECT_EQ(report.Images()[0].Source.FileName, point);
    // Save report proposes a name after the first image, beside it.
    const std::string svg = dir.filePath("both.svg").toStdString();
    SetSaveDialogPresenter([&](TSaveDialog& d) {
        EXPECT_EQ(d.FileName, "point-comparison.png");
        EXPECT_EQ(d.InitialDir, ExtractFilePath(point));
        d.FileName = svg;
        return true;
    });
    report.ButtonSaveReportClick(nullptr);
    QFile page(QString::fromStdString(svg));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll().toStdString(), ComparisonSvg(report.Images()));
    EXPECT_TRUE(boxes.Boxes.empty());
}

// Each report opens a title bar's height right of and below the one before
// it, never on top of it, and within the work area, starting again at its
// edge when the next step would leave it.
TEST_F(ImageAnalysisWindow, ReportsCascadeWithinTheWorkArea) {
    std::vector<QRect> frames;
    for (int i = 0; i < 8; ++i) {
        TFormAnalysisReport* report = OpenAndWait({image});
        ASSERT_NE(report, nullptr);
        const TRect area = report->WorkArea();
        const QRect frame = WidgetOf(*report)->frameGeometry();
        EXPECT_TRUE(QRect(area.Left, area.Top, area.Width(), area.Height()).contains(frame)) << "report " << i;
        EXPECT_EQ(report->Left(), frame.x());
        EXPECT_EQ(report->Top(), frame.y());
        frames.push_back(frame);
    }
    const int step = frames[1].x() - frames[0].x();
    EXPECT_GT(step, 0);
    EXPECT_EQ(frames[1].topLeft() - frames[0].topLeft(), QPoint(step, step));
    bool wrapped = false;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_NE(frames[i].topLeft(), frames[i - 1].topLeft()) << "report " << i << " lies on the one before it";
        wrapped = wrapped || frames[i].x() < frames[i - 1].x() || frames[i].y() < frames[i - 1].y();
    }
    EXPECT_TRUE(wrapped) << "eight steps never reach the work area's edge";
    // Once the last one is closed, the next opens centred again.
    for (TFormAnalysisReport* r : Reports()) r->Close();
    TFormAnalysisReport* fresh = OpenAndWait({image});
    ASSERT_NE(fresh, nullptr);
    const TRect area = fresh->WorkArea();
    EXPECT_EQ(WidgetOf(*fresh)->frameGeometry().center().x() / 4, (area.Left + area.Width() / 2) / 4);
    EXPECT_TRUE(boxes.Boxes.empty());
}

// A name relative to the current folder, as "Ringtide --open IMAGE" gets
// it: Save report still proposes the image's own folder, whatever folder
// the dialog was last in.
TEST_F(ImageAnalysisWindow, SaveReportProposesARelativeImagesFolder) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The current folder as it was when the name was given, until the image is read.
    TFormAnalysisReport* report = OpenAndWait({"ringtide-400x400-gamma-1.0.png"});
    QDir::setCurrent(previous);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Caption(), "Ringtide - analysis of ringtide-400x400-gamma-1.0.png");
    std::string folder, name;
    SetSaveDialogPresenter([&](TSaveDialog& d) {
        folder = d.InitialDir;
        name = d.FileName;
        return false;
    });
    report->ButtonSaveReportClick(nullptr);
    EXPECT_EQ(folder, ExtractFilePath(image));
    EXPECT_EQ(name, "ringtide-400x400-gamma-1.0-report.png");
    EXPECT_TRUE(boxes.Boxes.empty());
}

// While an image is measured the window goes on serving its events: the
// progress shows once the measuring lasts, F1 opens the help, and the report
// opens once the image is measured.
TEST_F(ImageAnalysisWindow, TheWindowIsServedWhileAnImageIsMeasured) {
    form.ImageAnalysis->Measure = gate.Function();
    form.ImageAnalysis->OpenFiles({image});
    EXPECT_TRUE(form.ImageAnalysis->Busy());
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return ProgressShown(); }, 10000)) << "no progress";
    TFormAnalysisProgress& progress = *form.ImageAnalysis->FormProgress;
    EXPECT_EQ(progress.Caption(), "Ringtide - measuring");
    EXPECT_EQ(progress.LabelFile->Caption(), "Measuring ringtide-400x400-gamma-1.0.png...");
    EXPECT_EQ(progress.LabelState->Caption().rfind("Running for ", 0), 0u) << progress.LabelState->Caption();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress blocks the other windows";

    WidgetOf(form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
    form.EditSize->SetFocus();
    QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_F1);
    ASSERT_TRUE(testing::TFormProbe::WaitFor(
        [&] { return form.FirstUse->FormHelp != nullptr && form.FirstUse->FormHelp->Visible(); }, 10000))
        << "F1 is not served while an image is measured";
    EXPECT_EQ(gate.Started.load(), 1);
    EXPECT_TRUE(form.ImageAnalysis->Busy());
    EXPECT_TRUE(Reports().empty());

    gate.Open();
    ASSERT_TRUE(WaitForMeasuring());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports().front()->Visible());
    EXPECT_EQ(Reports().front()->Caption(), "Ringtide - analysis of ringtide-400x400-gamma-1.0.png");
    EXPECT_FALSE(progress.Visible());
    EXPECT_TRUE(boxes.Boxes.empty());
}

// Cancel, Esc and closing the progress window stop the measuring: no window
// opens, no error shows, and the images after the one measured are never
// started. The next request is measured as usual.
TEST_F(ImageAnalysisWindow, CancelEndsTheMeasuringWithoutAReport) {
    const std::string point = dir.filePath("point.png").toStdString();
    WriteHalvedPattern(point, 400, 1, DescribePattern({400, 400, "1.0"}), testing::THalving::Point);
    form.ImageAnalysis->Measure = gate.Function();
    const struct {
        const char* What;
        std::function<void(TFormAnalysisProgress&)> Stop;
    } ways[] = {
        {"Cancel", [](TFormAnalysisProgress& p) { p.ButtonCancel->Click(); }},
        {"Esc",
         [](TFormAnalysisProgress& p) {
             WidgetOf(p)->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(p)));
             QTest::keyClick(WidgetOf(*p.ButtonCancel), Qt::Key_Escape);
         }},
        {"its frame's close", [](TFormAnalysisProgress& p) { WidgetOf(p)->close(); }},
    };
    for (const auto& way : ways) {
        const int started = gate.Started;
        gate.SawCancel = false;
        form.ImageAnalysis->OpenFiles({image, point});
        ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return ProgressShown(); }, 10000)) << way.What;
        TFormAnalysisProgress& progress = *form.ImageAnalysis->FormProgress;
        EXPECT_EQ(progress.LabelState->Caption().rfind("Image 1 of 2, running for ", 0), 0u) << progress.LabelState->Caption();
        way.Stop(progress);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitForMeasuring()) << way.What;
        EXPECT_FALSE(progress.Visible()) << way.What;
        EXPECT_TRUE(gate.SawCancel.load()) << way.What;
        EXPECT_EQ(gate.Started.load(), started + 1) << way.What << ": the second image was started";
        EXPECT_TRUE(Reports().empty()) << way.What;
    }
    EXPECT_TRUE(boxes.Boxes.empty());
    gate.Open();
    EXPECT_NE(OpenAndWait({image}), nullptr);
}

// Images asked for while others are measured follow them in turn, each
// request its own window; Cancel stops the one measured, not those after it.
TEST_F(ImageAnalysisWindow, RequestsMadeWhileOthersAreMeasuredFollowInTurn) {
    const std::string point = dir.filePath("point.png").toStdString();
    WriteHalvedPattern(point, 400, 1, DescribePattern({400, 400, "1.0"}), testing::THalving::Point);
    form.ImageAnalysis->Measure = gate.Function();
    form.ImageAnalysis->OpenFiles({image});
    form.ImageAnalysis->OpenFiles({point});
    Drop({point, image});
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return ProgressShown(); }, 10000));
    EXPECT_EQ(form.ImageAnalysis->FormProgress->LabelFile->Caption(), "Measuring ringtide-400x400-gamma-1.0.png...");
    form.ImageAnalysis->FormProgress->ButtonCancel->Click();
    gate.Open();
    ASSERT_TRUE(WaitForMeasuring());
    std::vector<std::string> captions;
    for (const TFormAnalysisReport* r : Reports()) captions.push_back(r->Caption());
    EXPECT_EQ(captions, (std::vector<std::string>{"Ringtide - analysis of point.png",
                                                  "Ringtide - comparison of point.png and ringtide-400x400-gamma-1.0.png"}));
    EXPECT_TRUE(boxes.Boxes.empty());
}

// A file that cannot be measured goes to the error display as soon as that
// is known, while the image after it is still measured; that one's report
// opens once it is.
TEST_F(ImageAnalysisWindow, ARefusalShowsWhileTheNextImageIsMeasured) {
    gate.Held = {image};
    form.ImageAnalysis->Measure = gate.Function();
    form.ImageAnalysis->OpenFiles({NotAnImage(), image});
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return !boxes.Boxes.empty(); }, 10000)) << "no error box";
    EXPECT_NE(boxes.Boxes.front().Text.find("notes.txt"), std::string::npos) << boxes.Boxes.front().Text;
    EXPECT_EQ(boxes.Boxes.front().Type, TMsgDlgType::mtError);
    EXPECT_TRUE(form.ImageAnalysis->Busy());
    gate.Open();
    ASSERT_TRUE(WaitForMeasuring());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports().front()->Caption(), "Ringtide - analysis of ringtide-400x400-gamma-1.0.png");
    EXPECT_EQ(boxes.Boxes.size(), 1u);
}

// Closing the main window while an image is measured, as the application
// then destroys its forms (after Close, SIGTERM or the end of the session):
// the measuring is cancelled and its thread has ended before the window is
// gone, with no window and no error box for it.
TEST_F(ImageAnalysisWindow, ClosingTheMainWindowEndsTheMeasuring) {
    auto other = std::make_unique<TFormMain>(nullptr);
    other->Show();
    other->ImageAnalysis->Measure = gate.Function();
    other->ImageAnalysis->OpenFiles({image, image});
    ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return gate.Started == 1; }, 10000));
    other->Close();
    other.reset();
    EXPECT_TRUE(gate.SawCancel.load());
    EXPECT_EQ(gate.Ended.load(), 1) << "the measuring's thread outlived the window";
    EXPECT_EQ(gate.Started.load(), 1);
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST(AnalysisProgress, LongNamesLoseTheirMiddle) {
    const struct {
        std::string Name;
        std::size_t Max;
        std::string Shown;
    } cases[] = {
        {"ringtide-512x512-gamma-1.5.png", 44, "ringtide-512x512-gamma-1.5.png"},
        {"abcdefghijklmnopqrstuvwxyz.png", 30, "abcdefghijklmnopqrstuvwxyz.png"},
        {"abcdefghijklmnopqrstuvwxyz.png", 13, "abcde...z.png"},
        // Characters, not bytes: no UTF-8 sequence is cut.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.png", 9, "\xc3\xa9\xc3\xa9\xc3\xa9...png"},
    };
    for (const auto& c : cases) EXPECT_EQ(TFormAnalysisProgress::ShortName(c.Name, c.Max), c.Shown) << c.Name;
}

TEST(HelpText, ExplainsHowToReadAReport) {
    const std::string help = TFormHelp::HelpText();
    const auto section = help.find("\nHow to read a report\n");
    ASSERT_NE(section, std::string::npos);
    const std::string text = help.substr(section, help.find("\nFiles\n") - section);
    for (const char* term : {"A is ", "MTF50 is ", "Alias is ", "The mean level is ", "The working gamma is ", "A good scaler "})
        EXPECT_NE(text.find(term), std::string::npos) << term;
}

}  // namespace
}  // namespace ringtide
