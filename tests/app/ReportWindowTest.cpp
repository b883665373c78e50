// The report and comparison windows on a 1920 x 1080 screen, at the display scale factor the test runs at.
#include "app/ImageAnalysis.h"
#include "app/MainForm.h"
#include "pattern/PatternDescription.h"
#include "platform/qt/Native.h"
#include "tests/app/ScaledPatterns.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace ringtide {
namespace {

using testing::THalving;
using testing::WriteHalvedPattern;

class ReportWindowFits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        box = dir.filePath("ringtide-400x400-gamma-1.0.png").toStdString();
        point = dir.filePath("point.png").toStdString();
        WriteHalvedPattern(box, 400, 1);
        WriteHalvedPattern(point, 400, 1, DescribePattern({400, 400, "1.0"}), THalving::Point);
        form.Show();
        const QScreen* screen = WidgetOf(form)->screen();
        ASSERT_NE(screen, nullptr);
        scale = screen->devicePixelRatio();
        // The screen the test asks for, whatever the scale factor.
        ASSERT_EQ(screen->geometry().size() * scale, QSize(1920, 1080));
        area = screen->availableGeometry();
    }
    void TearDown() override { SetSaveDialogPresenter(nullptr); }

    // Measures the files, serving the window's events meanwhile, and gives
    // the window that opened for them; null when none did.
    TFormAnalysisReport* OpenAndWait(const std::vector<std::string>& files) {
        form.ImageAnalysis->OpenFiles(files);
        if (!testing::TFormProbe::WaitFor([&] { return !form.ImageAnalysis->Busy(); }, 60000)) return nullptr;
        TFormAnalysisReport* last = nullptr;
        for (int i = 0; i < form.ImageAnalysis->ComponentCount(); ++i)
            if (auto* r = dynamic_cast<TFormAnalysisReport*>(form.ImageAnalysis->Components(i))) last = r;
        return last;
    }

    // Where a control's view lies in its window's client area.
    static QRect InWindow(const TControl& control) {
        const QWidget* w = WidgetOf(control);
        return {w->mapTo(w->window(), QPoint(0, 0)), w->size()};
    }

    // The page, the figures and the bar lie one below the other inside the
    // client area, each shown; the page keeps its proportions.
    void ExpectLaidOut(const TFormAnalysisReport& report, const std::string& what) {
        const QWidget* window = WidgetOf(report);
        const QRect page = InWindow(*report.ImageReport), figures = InWindow(*report.MemoFigures),
                    save = InWindow(*report.ButtonSaveReport), close = InWindow(*report.ButtonClose);
        for (const TControl* c : {static_cast<const TControl*>(report.ImageReport), static_cast<const TControl*>(report.MemoFigures),
                                  static_cast<const TControl*>(report.ButtonSaveReport), static_cast<const TControl*>(report.ButtonClose)}) {
            EXPECT_TRUE(window->rect().contains(InWindow(*c))) << what << ": " << c->Name() << " outside the client area";
            EXPECT_TRUE(WidgetOf(*c)->isVisible()) << what << ": " << c->Name();
        }
        EXPECT_LE(page.bottom(), figures.top()) << what;
        EXPECT_LE(figures.bottom(), save.top()) << what;
        EXPECT_EQ(save.top(), close.top()) << what;
        EXPECT_GE(figures.height(), 4 * 16) << what << ": the figures get too few lines";
        const double picture = static_cast<double>(report.ImageReport->Picture().Width()) / report.ImageReport->Picture().Height();
        EXPECT_NEAR(static_cast<double>(page.width()) / page.height(), picture, 0.02) << what;
    }

    testing::TConfigFolders config;
    QTemporaryDir dir;
    std::string box, point;
    double scale = 1;
    QRect area;
    testing::TMessageBoxCapture boxes;
    TFormMain form{nullptr};
};

// One image's report and a comparison of two: within the work area, the
// page drawn at the display's scale and shown whole where it fits, Save
// report in view and reached by Tab from the figures; a window made smaller
// keeps its bar along the bottom.
TEST_F(ReportWindowFits, TheReportAndTheComparisonFitTheWorkArea) {
    const struct {
        std::vector<std::string> Files;
        const char* What;
    } cases[] = {{{box}, "one image"}, {{box, point}, "two images"}};
    for (const auto& c : cases) {
        TFormAnalysisReport* report = OpenAndWait(c.Files);
        ASSERT_NE(report, nullptr) << c.What;
        ASSERT_EQ(report->Images().size(), c.Files.size());
        QWidget* window = WidgetOf(*report);
        EXPECT_TRUE(area.contains(window->frameGeometry())) << c.What << ": the window reaches beyond the work area";

        // The page is 1000 page pixels wide, drawn at the display's scale.
        EXPECT_EQ(report->ImageReport->Picture().Width(), std::lround(1000 * scale)) << c.What;
        ExpectLaidOut(*report, c.What);
        const QSize page = InWindow(*report->ImageReport).size() * scale;
        const QSize picture(report->ImageReport->Picture().Width(), report->ImageReport->Picture().Height());
        if (scale == 1 && c.Files.size() == 1) {
            EXPECT_EQ(page, picture) << "a single report's page is scaled on a 1920 x 1080 screen at scale 1";
        }
        if (scale == 2) {
            EXPECT_LT(page.width(), picture.width()) << c.What << ": a page too large for the screen is not scaled";
        }

        // Tab goes from the figures to Save report, and Space presses it.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(QApplication::focusWidget(), WidgetOf(*report->MemoFigures)) << c.What;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), WidgetOf(*report->ButtonSaveReport)) << c.What;
        int asked = 0;
        SetSaveDialogPresenter([&](TSaveDialog&) { return ++asked, false; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(asked, 1) << c.What;

        // Made small, the window keeps the bar in view and shrinks the page.
        report->SetBounds(report->Left(), report->Top(), 560, 420);
        ASSERT_TRUE(testing::TFormProbe::WaitFor([&] { return window->height() <= 420; }, 5000));
        ExpectLaidOut(*report, std::string(c.What) + " made small");
        EXPECT_LT(InWindow(*report->ImageReport).width(), 560);
        report->Close();
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

}  // namespace
}  // namespace ringtide
