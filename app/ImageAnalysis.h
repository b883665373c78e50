// Measuring scaled patterns from the window: choosing or dropping images, measured off the window's thread, a report window for one, a comparison for several.
#pragma once

#include "analysis/ImageMeasure.h"
#include "app/AnalysisJob.h"
#include "app/AnalysisProgress.h"
#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

// A report's window, for one image or a comparison of several: the page
// (a chart, scaled down to fit the window when it must), the figures as
// selectable text below it, and a bar along the bottom with Save report (PNG
// or SVG) and Close that stays in view whatever the window's size. It opens
// within the screen's work area, cascaded from the report opened before it.
class TFormAnalysisReport : public TForm {
public:
    // caption: the window's title; page: the SVG page; figures: the text
    // under it; saveAs: the file Save report proposes, a path without its
    // extension (a relative one from the current folder); images: what the
    // report shows.
    TFormAnalysisReport(TComponent* AOwner, const std::string& caption, std::string page, const std::string& figures,
                        std::string saveAs, std::vector<TMeasuredImage> images);

    TImage* ImageReport = nullptr;
    TMemo* MemoFigures = nullptr;
    TButton* ButtonSaveReport = nullptr;
    TButton* ButtonClose = nullptr;
    TShortCut* ShortCutClose = nullptr;
    TSaveDialog* SaveDialogReport = nullptr;

    // Asks where, and writes the page as PNG or SVG.
    void ButtonSaveReportClick(TObject* Sender);
    // Places the page, the figures and the bar in the client area.
    void FormResize(TObject* Sender);

    const std::string& Page() const { return FPage; }
    // The measured images with where each one's size and gamma came from.
    const std::vector<TMeasuredImage>& Images() const { return FImages; }

private:
    std::string FPage;  // the report as SVG
    std::string FSaveAs;
    std::vector<TMeasuredImage> FImages;
    int FPageWidth = 0, FPageHeight = 0;  // the page's own size, in layout units
    int FFiguresHeight = 0;               // the height that shows the figures whole
};

// Owns the open dialog, the report windows and the measuring. The images
// are measured on a thread of their own, one request after another, while
// the window's thread goes on serving every window; a measuring that lasts
// shows its progress in a small window whose Cancel stops it. The pattern's
// gamma and size come from each image file alone (its description, else
// its name), never from the window's own pattern, which need not be the one
// measured.
class TImageAnalysis : public TComponent {
public:
    explicit TImageAnalysis(TComponent* AOwner);
    // Cancels the measuring under way and waits for its thread to end.
    ~TImageAnalysis() override;

    TOpenDialog* OpenDialogImage = nullptr;
    // Looks after the measuring while it runs.
    TTimer* TimerJob = nullptr;
    // Created when a measuring first lasts ProgressDelayMs.
    TFormAnalysisProgress* FormProgress = nullptr;
    static constexpr int ProgressDelayMs = 500;

    // Asks for one image or several and opens them as OpenFiles does.
    void Open();
    // Measures the files off the window's thread, after those asked for
    // before, and returns at once. Then one image opens its report, several
    // one comparison of them. An image that cannot be read or is not the
    // pattern goes to the error display as soon as that is known, and the
    // others still open.
    void OpenFiles(const std::vector<std::string>& fileNames);
    // Stops the measuring under way: no window opens for it, and the files
    // asked for after it are measured next.
    void Cancel();
    // True while files are being measured or wait to be.
    bool Busy() const { return FJob != nullptr || !FWaiting.empty(); }

    // How each file is measured, on the measuring's thread.
    TMeasureFunction Measure;

private:
    void TimerJobTimer(TObject* Sender);
    // Takes what the measuring's thread has done; once it is done, opens its
    // window and starts the next request.
    void Poll();
    void StartNext();
    void ShowProgress();
    void HideProgress();
    // Shows one measured image's report in a window of its own.
    TFormAnalysisReport* Report(TMeasuredImage image);
    // Shows the measured images' comparison in a window of its own.
    TFormAnalysisReport* Compare(std::vector<TMeasuredImage> images);

    std::string FFolder;  // where the last image came from
    std::deque<std::vector<std::string>> FWaiting;  // requests not yet started
    std::unique_ptr<TAnalysisJob> FJob;             // the request being measured
    std::vector<TMeasuredImage> FImages;            // its images measured so far
    std::chrono::steady_clock::time_point FStarted;  // when it started
    bool FProgressShown = false;
    // An error box runs the message loop, and with it the timer: one poll at a time.
    bool FPolling = false;
};

}  // namespace ringtide
