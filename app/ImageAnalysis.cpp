// The window's analysis of scaled patterns: the same figures and pages as the command line's, for one image or several.
#include "app/ImageAnalysis.h"

#include "analysis/AnalysisReport.h"
#include "analysis/ComparisonReport.h"
#include "app/BusyCursor.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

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
constexpr int Margin = 8;
constexpr int ButtonHeight = 28;
constexpr int BarHeight = ButtonHeight + 2 * Margin;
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
    SetClientSize(std::max(FPageWidth, 720) + 2 * Margin,
                  FPageHeight + (FPageHeight > 0 ? Margin : 0) + std::min(FFiguresHeight, 240) + 2 * Margin + BarHeight);
    const int roomWidth = std::max(area.Width() - CascadeRoom, std::min(area.Width(), 320));
    const int roomHeight = std::max(area.Height() - CascadeRoom, std::min(area.Height(), 240));
    SetBounds(area.Left, area.Top, std::min(Width(), roomWidth), std::min(Height(), roomHeight));
    OnResize = [this](TObject* sender) { FormResize(sender); };
    FormResize(this);
}

void TFormAnalysisReport::FormResize(TObject*) {
    const int width = std::max(ClientWidth(), 2 * Margin + 1);
    const int height = ClientHeight();
    // The bar first: it keeps its place whatever is left above it.
    const int barTop = std::max(0, height - BarHeight);
    ButtonSaveReport->SetBounds(Margin, barTop + Margin, 120, ButtonHeight);
    ButtonClose->SetBounds(std::max(Margin + 128, width - Margin - 90), barTop + Margin, 90, ButtonHeight);
    const int inner = width - 2 * Margin;
    int top = Margin;
    if (ImageReport != nullptr) {
        // The page at its own size where it fits, else scaled down to fit
        // above the figures' least share (a few lines, which scroll in
        // their box); the figures take what it leaves.
        const int above = barTop - 3 * Margin;
        const int figures = std::min(FFiguresHeight, MinFiguresHeight);
        const double fit = std::min({1.0, static_cast<double>(inner) / FPageWidth,
                                     static_cast<double>(std::max(0, above - figures)) / FPageHeight});
        const int pageWidth = fit >= 1.0 ? FPageWidth : static_cast<int>(FPageWidth * fit);
        const int pageHeight = fit >= 1.0 ? FPageHeight : static_cast<int>(FPageHeight * fit);
        ImageReport->SetBounds(Margin + (inner - pageWidth) / 2, Margin, pageWidth, pageHeight);
        top = Margin + pageHeight + Margin;
    }
    MemoFigures->SetBounds(Margin, top, inner, std::max(0, barTop - top));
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
}

void TImageAnalysis::Open() {
    OpenDialogImage->InitialDir = FFolder.empty() ? PicturesFolder() : FFolder;
    if (!OpenDialogImage->Execute()) return;
    FFolder = ExtractFilePath(OpenDialogImage->FileName);
    OpenFiles(OpenDialogImage->Files);
}

TFormAnalysisReport* TImageAnalysis::OpenFiles(const std::vector<std::string>& fileNames) {
    std::vector<TMeasuredImage> images;
    {
        const TBusyCursor busy;
        for (const std::string& file : fileNames) {
            try {
                images.push_back(MeasureImageFile(file));
            } catch (const std::exception& e) {
                // Each refusal in a box of its own; the other images still open.
                if (Application == nullptr) throw;
                Application->HandleException(e);
            }
        }
    }
    if (images.empty()) return nullptr;
    if (images.size() == 1) return Report(std::move(images.front()));
    return Compare(std::move(images));
}

TFormAnalysisReport* TImageAnalysis::Analyze(const std::string& fileName) {
    TMeasuredImage image;
    {
        const TBusyCursor busy;
        image = MeasureImageFile(fileName);
    }
    return Report(std::move(image));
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
