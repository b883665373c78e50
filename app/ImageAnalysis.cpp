// The window's analysis of scaled patterns: the same figures and pages as the command line's, for one image or several.
#include "app/ImageAnalysis.h"

#include "analysis/AnalysisReport.h"
#include "analysis/ComparisonReport.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <utility>

namespace ringtide {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string WithoutExtension(const std::string& path) {
    const std::string ext = ExtractFileExt(path);
    return ext.empty() ? path : path.substr(0, path.size() - ext.size() - 1);
}

// The report window's layout, in layout units: the margin around and
// between its parts, the bar along the bottom, a line of the figures.
constexpr int ReportMargin = 8;
constexpr int ButtonHeight = 28;
constexpr int BarHeight = ButtonHeight + 2 * ReportMargin;
constexpr int FiguresLine = 16;
// The figures keep at least this much of the window, however tall the page.
constexpr int MinFiguresHeight = 4 * FiguresLine + 8;
// Room left beside a report as large as the work area, for the reports
// cascaded after it.
constexpr int CascadeRoom = 64;

}  // namespace

TFormAnalysisReport::TFormAnalysisReport(TComponent* AOwner, const std::string& caption, std::string page,
                                         const std::string& figures, std::string saveAs, std::vector<TMeasuredImage> images)
    : TForm(AOwner), FPage(std::move(page)), FSaveAs(ExpandFileName(saveAs)), FImages(std::move(images)) {
    SetCaption(caption);
    SetPosition(TPosition::poCascade);
    // Nothing scrolls: the page shrinks to fit, the figures scroll in their
    // own box, and the bar stays along the bottom.
    SetAutoScroll(false);
    // The page as sharp as the display shows it: drawn at its scale factor,
    // so that one page pixel at scale 1 is one layout unit at any scale.
    const double scale = ScaleFactor();
    if (CanDrawSvg()) {
        auto picture = RenderSvg(FPage, scale);
        FPageWidth = static_cast<int>(std::ceil(picture->Width() / scale));
        FPageHeight = static_cast<int>(std::ceil(picture->Height() / scale));
        ImageReport = CreateComponent<TImage>();
        ImageReport->SetName("ImageReport");
        ImageReport->SetParent(this);
        ImageReport->SetProportional(true);
        ImageReport->SetAccessibleName("Report page");
        ImageReport->Picture().SetGraphic(std::move(picture));
    }

    MemoFigures = CreateComponent<TMemo>();
    MemoFigures->SetName("MemoFigures");
    MemoFigures->SetParent(this);
    MemoFigures->SetTabOrder(0);
    MemoFigures->SetReadOnly(true);
    MemoFigures->SetFixedPitch();
    MemoFigures->SetText(figures);
    MemoFigures->SetAccessibleName("Figures");
    FFiguresHeight = static_cast<int>(std::count(figures.begin(), figures.end(), '\n') + 1) * FiguresLine + 8;

    ButtonSaveReport = CreateComponent<TButton>();
    ButtonSaveReport->SetName("ButtonSaveReport");
    ButtonSaveReport->SetParent(this);
    ButtonSaveReport->SetTabOrder(1);
    ButtonSaveReport->SetCaption("Save report");
    ButtonSaveReport->OnClick = [this](TObject* sender) { ButtonSaveReportClick(sender); };

    ButtonClose = CreateComponent<TButton>();
    ButtonClose->SetName("ButtonClose");
    ButtonClose->SetParent(this);
    ButtonClose->SetTabOrder(2);
    ButtonClose->SetCaption("Close");
    ButtonClose->OnClick = [this](TObject*) { Close(); };

    // As the help: Esc or Ctrl+W close the report.
    ShortCutClose = CreateComponent<TShortCut>();
    ShortCutClose->SetKeys({"Esc", "Ctrl+W"});
    ShortCutClose->OnExecute = [this](TObject*) { Close(); };
    ShortCutClose->Attach(*this);

    SaveDialogReport = CreateComponent<TSaveDialog>();
    SaveDialogReport->Title = "Save report";
    if (CanDrawSvg())
        SaveDialogReport->Filter = {{"PNG image (*.png)", "*.png"}, {"SVG drawing (*.svg)", "*.svg"}};
    else
        SaveDialogReport->Filter = {{"SVG drawing (*.svg)", "*.svg"}};

    // The page whole with the figures under it where the work area has room
    // for both, frame included; else as much as it has, less room for the
    // windows cascaded after this one. The layout follows the client area
    // the frame leaves.
    const TRect area = WorkArea();
    SetClientSize(std::max(FPageWidth, 720) + 2 * ReportMargin,
                  FPageHeight + (FPageHeight > 0 ? ReportMargin : 0) + std::min(FFiguresHeight, 240) + 2 * ReportMargin + BarHeight);
    const int roomWidth = std::max(area.Width() - CascadeRoom, std::min(area.Width(), 320));
    const int roomHeight = std::max(area.Height() - CascadeRoom, std::min(area.Height(), 240));
    SetBounds(area.Left, area.Top, std::min(Width(), roomWidth), std::min(Height(), roomHeight));
    OnResize = [this](TObject* sender) { FormResize(sender); };
    FormResize(this);
}

void TFormAnalysisReport::FormResize(TObject*) {
    const int width = std::max(ClientWidth(), 2 * ReportMargin + 1);
    const int height = ClientHeight();
    // The bar first: it keeps its place whatever is left above it.
    const int barTop = std::max(0, height - BarHeight);
    ButtonSaveReport->SetBounds(ReportMargin, barTop + ReportMargin, 120, ButtonHeight);
    ButtonClose->SetBounds(std::max(ReportMargin + 128, width - ReportMargin - 90), barTop + ReportMargin, 90, ButtonHeight);
    const int inner = width - 2 * ReportMargin;
    int top = ReportMargin;
    if (ImageReport != nullptr) {
        // The page at its own size where it fits, else scaled down to fit
        // above the figures' least share (a few lines, which scroll in
        // their box); the figures take what it leaves.
        const int above = barTop - 3 * ReportMargin;
        const int figures = std::min(FFiguresHeight, MinFiguresHeight);
        const double fit = std::min({1.0, static_cast<double>(inner) / FPageWidth,
                                     static_cast<double>(std::max(0, above - figures)) / FPageHeight});
        const int pageWidth = fit >= 1.0 ? FPageWidth : static_cast<int>(FPageWidth * fit);
        const int pageHeight = fit >= 1.0 ? FPageHeight : static_cast<int>(FPageHeight * fit);
        ImageReport->SetBounds(ReportMargin + (inner - pageWidth) / 2, ReportMargin, pageWidth, pageHeight);
        top = ReportMargin + pageHeight + ReportMargin;
    }
    MemoFigures->SetBounds(ReportMargin, top, inner, std::max(0, barTop - top));
}

void TFormAnalysisReport::ButtonSaveReportClick(TObject*) {
    SaveDialogReport->FileName = ExtractFileName(FSaveAs) + (CanDrawSvg() ? ".png" : ".svg");
    SaveDialogReport->InitialDir = ExtractFilePath(FSaveAs);
    if (!SaveDialogReport->Execute()) return;
    const std::string& file = SaveDialogReport->FileName;
    // The name decides the format; a name of neither kind takes the chosen type's.
    std::string ext = Lower(ExtractFileExt(file));
    if (ext != "png" && ext != "svg") ext = SaveDialogReport->FilterIndex == 2 || !CanDrawSvg() ? "svg" : "png";
    TSaveFileStream out(file);
    if (ext == "svg")
        out.WriteBuffer(FPage.data(), static_cast<std::int64_t>(FPage.size()));
    else
        WriteSvgAsPng(FPage, out);
    out.Commit();
}

TImageAnalysis::TImageAnalysis(TComponent* AOwner) : TComponent(AOwner) {
    OpenDialogImage = CreateComponent<TOpenDialog>();
    OpenDialogImage->Title = "Analyze image";
    OpenDialogImage->AllowMultiSelect = true;
    std::string kinds = "*.png *.PNG *.bmp *.BMP *.pgm *.ppm";
    if (CanReadJpeg()) kinds += " *.jpg *.jpeg *.JPG *.JPEG";
    OpenDialogImage->Filter = {{"Images (" + kinds + ")", kinds}, {"All files (*)", "*"}};

    // Often enough that a quick image's report opens with no wait felt.
    TimerJob = CreateComponent<TTimer>();
    TimerJob->SetEnabled(false);
    TimerJob->SetInterval(50);
    TimerJob->OnTimer = [this](TObject* sender) { TimerJobTimer(sender); };

    Measure = [](const std::string& fileName, const std::atomic<bool>& cancel) {
        try {
            return MeasureImageFile(fileName, {}, &cancel);
        } catch (const ENotRingPattern& e) {
            // Said in the window's words.
            throw ENotRingPattern(RefusalText(e, TAdviceFor::Window));
        }
    };
}

TImageAnalysis::~TImageAnalysis() {
    // Before the windows and the timer go: the thread stops at the
    // analysis's next check, and nothing it measured is shown.
    FWaiting.clear();
    FJob.reset();
}

void TImageAnalysis::Open() {
    OpenDialogImage->InitialDir = FFolder.empty() ? PicturesFolder() : FFolder;
    if (!OpenDialogImage->Execute()) return;
    FFolder = ExtractFilePath(OpenDialogImage->FileName);
    OpenFiles(OpenDialogImage->Files);
}

void TImageAnalysis::OpenFiles(const std::vector<std::string>& fileNames) {
    if (fileNames.empty()) return;
    // The timer first: without one the request is refused before it starts.
    TimerJob->SetEnabled(true);
    FWaiting.push_back(fileNames);
    if (FJob == nullptr) StartNext();
}

void TImageAnalysis::Cancel() {
    if (FJob == nullptr) return;
    FJob->Cancel();
    // At once, though the thread may take a moment to stop: what it still
    // does is no longer shown.
    HideProgress();
}

void TImageAnalysis::StartNext() {
    if (FWaiting.empty()) return;
    std::vector<std::string> files = std::move(FWaiting.front());
    FWaiting.pop_front();
    FImages.clear();
    FStarted = std::chrono::steady_clock::now();
    FJob = std::make_unique<TAnalysisJob>(std::move(files), Measure);
}

void TImageAnalysis::TimerJobTimer(TObject*) {
    if (FPolling) return;
    FPolling = true;
    struct TPolled {
        bool& Polling;
        ~TPolled() { Polling = false; }
    } polled{FPolling};
    Poll();
}

void TImageAnalysis::Poll() {
    while (FJob != nullptr) {
        // Closed by its frame: as its Cancel.
        if (FProgressShown && !FormProgress->Visible()) Cancel();
        // Done first: once it is, everything it measured is among what is taken.
        const bool done = FJob->Done();
        for (TAnalysisJob::TOutcome& outcome : FJob->Take()) {
            if (outcome.Image) {
                FImages.push_back(std::move(*outcome.Image));
            } else if (!FJob->Cancelled()) {
                // Each refusal in a box of its own, while the others are
                // still measured; the box runs the message loop.
                Dispatch([&] { std::rethrow_exception(outcome.Error); });
            }
            // The main window was closed while the box showed.
            if (Application != nullptr && Application->Terminated()) return;
        }
        if (!done) {
            // A quick image opens its report with no window flashing before
            // it; a window that shows follows the next request at once.
            const auto elapsed = std::chrono::steady_clock::now() - FStarted;
            if (!FJob->Cancelled() && (FProgressShown || elapsed >= std::chrono::milliseconds(ProgressDelayMs))) ShowProgress();
            return;
        }
        const bool cancelled = FJob->Cancelled();
        FJob.reset();
        std::vector<TMeasuredImage> images = std::move(FImages);
        FImages.clear();
        StartNext();
        if (FJob == nullptr) HideProgress();
        if (cancelled || images.empty()) continue;
        if (images.size() == 1)
            Report(std::move(images.front()));
        else
            Compare(std::move(images));
    }
    HideProgress();
    TimerJob->SetEnabled(false);
}

void TImageAnalysis::ShowProgress() {
    if (FormProgress == nullptr) {
        FormProgress = CreateComponent<TFormAnalysisProgress>();
        FormProgress->OnCancel = [this](TObject*) { Cancel(); };
    }
    const std::size_t index = std::min(FJob->Current(), FJob->FileNames().size() - 1);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStarted);
    FormProgress->SetProgress(FJob->FileNames()[index], index, FJob->FileNames().size(), static_cast<int>(seconds.count()));
    if (!FProgressShown) {
        FProgressShown = true;
        FormProgress->Show();
    }
}

void TImageAnalysis::HideProgress() {
    if (!FProgressShown) return;
    FProgressShown = false;
    FormProgress->Close();
}

TFormAnalysisReport* TImageAnalysis::Report(TMeasuredImage image) {
    const std::string& file = image.Source.FileName;
    auto* form = CreateComponent<TFormAnalysisReport>("Ringtide - analysis of " + ExtractFileName(file),
                                                      ReportSvg(image.Analysis, image.Source), ReportText(image.Analysis, image.Source),
                                                      WithoutExtension(file) + "-report", std::vector<TMeasuredImage>{image});
    form->Show();
    return form;
}

TFormAnalysisReport* TImageAnalysis::Compare(std::vector<TMeasuredImage> images) {
    std::string names;
    for (std::size_t i = 0; i < images.size(); ++i)
        names += (i == 0 ? "" : i + 1 == images.size() ? " and " : ", ") + ExtractFileName(images[i].Source.FileName);
    const std::string saveAs = WithoutExtension(images.front().Source.FileName) + "-comparison";
    std::string page = ComparisonSvg(images), figures = ComparisonText(images);
    auto* form = CreateComponent<TFormAnalysisReport>("Ringtide - comparison of " + names, std::move(page), figures, saveAs,
                                                      std::move(images));
    form->Show();
    return form;
}

}  // namespace ringtide
