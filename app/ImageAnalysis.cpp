// The window's analysis of scaled patterns: the same figures and page as the command line's.
#include "app/ImageAnalysis.h"

#include "analysis/AnalysisReport.h"
#include "analysis/PatternHints.h"
#include "analysis/RingAnalysis.h"
#include "imaging/ImageReader.h"
#include "platform/Streams.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cctype>

namespace ringtide {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

TFormAnalysisReport::TFormAnalysisReport(TComponent* AOwner, const TRingAnalysis& analysis, const TReportSource& source)
    : TForm(AOwner), FAnalysis(analysis), FPage(ReportSvg(analysis, source)), FImageName(source.FileName) {
    SetCaption("Ringtide - analysis of " + ExtractFileName(source.FileName));
    SetPosition(TPosition::poScreenCenter);
    SetAutoScroll(true);
    // The page as it is, pixel for pixel, the figures under it; where the
    // page cannot be drawn, the figures alone, and the page saved as SVG.
    int pageWidth = 720, pageHeight = 0;
    if (CanDrawSvg()) {
        auto page = RenderSvg(FPage);
        pageWidth = page->Width();
        pageHeight = page->Height();
        ImageReport = CreateComponent<TImage>();
        ImageReport->SetName("ImageReport");
        ImageReport->SetParent(this);
        ImageReport->SetBounds(8, 8, pageWidth, pageHeight);
        ImageReport->SetAutoSize(true);
        ImageReport->Picture().SetGraphic(std::move(page));
    }
    SetBounds(0, 0, std::min(pageWidth + 40, 1100), std::min(pageHeight + 300, 900));

    MemoFigures = CreateComponent<TMemo>();
    MemoFigures->SetName("MemoFigures");
    MemoFigures->SetParent(this);
    MemoFigures->SetBounds(8, pageHeight + 16, pageWidth, 200);
    MemoFigures->SetTabOrder(0);
    MemoFigures->SetReadOnly(true);
    MemoFigures->SetFixedPitch();
    MemoFigures->SetText(ReportText(analysis, source));

    ButtonSaveReport = CreateComponent<TButton>();
    ButtonSaveReport->SetName("ButtonSaveReport");
    ButtonSaveReport->SetParent(this);
    ButtonSaveReport->SetBounds(8, pageHeight + 224, 120, 28);
    ButtonSaveReport->SetTabOrder(1);
    ButtonSaveReport->SetCaption("Save report");
    ButtonSaveReport->OnClick = [this](TObject* sender) { ButtonSaveReportClick(sender); };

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
}

void TFormAnalysisReport::ButtonSaveReportClick(TObject*) {
    const std::string name = ExtractFileName(FImageName);
    const auto dot = name.find_last_of('.');
    SaveDialogReport->FileName = (dot == std::string::npos ? name : name.substr(0, dot)) + (CanDrawSvg() ? "-report.png" : "-report.svg");
    SaveDialogReport->InitialDir = ExtractFilePath(FImageName);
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
    std::string kinds = "*.png *.PNG *.bmp *.BMP *.pgm *.ppm";
    if (CanReadJpeg()) kinds += " *.jpg *.jpeg *.JPG *.JPEG";
    OpenDialogImage->Filter = {{"Images (" + kinds + ")", kinds}, {"All files (*)", "*"}};
}

void TImageAnalysis::Open() {
    OpenDialogImage->InitialDir = FFolder.empty() ? PicturesFolder() : FFolder;
    if (!OpenDialogImage->Execute()) return;
    FFolder = ExtractFilePath(OpenDialogImage->FileName);
    Analyze(OpenDialogImage->FileName);
}

TFormAnalysisReport* TImageAnalysis::Analyze(const std::string& fileName) {
    const TSampleImage image = ReadImageFile(fileName);
    const TAnalysisOptions options = ResolvePatternHints({}, image.Texts, fileName);
    TRingAnalysis analysis;
    try {
        analysis = AnalyzeRingImage(image.Width, image.Height, image.Channels, image.MaxValue, image.Samples.data(), options);
    } catch (const ENotRingPattern& e) {
        throw ENotRingPattern(fileName + ": " + e.Message());
    }
    TReportSource source;
    source.FileName = fileName;
    source.Format = image.Format;
    source.Lossy = image.Lossy;
    auto* form = CreateComponent<TFormAnalysisReport>(analysis, source);
    form->Show();
    return form;
}

}  // namespace ringtide
