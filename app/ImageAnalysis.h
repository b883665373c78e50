// Measuring scaled patterns from the window: choosing or dropping images, a report window for one, a comparison for several.
#pragma once

#include "analysis/ImageMeasure.h"
#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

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

// Owns the open dialog and the report windows. The pattern's gamma and size
// come from each image file alone (its description, else its name), never
// from the window's own pattern, which need not be the one measured.
class TImageAnalysis : public TComponent {
public:
    explicit TImageAnalysis(TComponent* AOwner);

    TOpenDialog* OpenDialogImage = nullptr;

    // Asks for one image or several and opens them as OpenFiles does.
    void Open();
    // One image opens its report, several one comparison of them. An image
    // that cannot be read or is not the pattern goes to the error display,
    // and the others still open. Returns the window opened, or null.
    TFormAnalysisReport* OpenFiles(const std::vector<std::string>& fileNames);
    // Measures the image and shows its report in a window of its own;
    // raises with the reason when it cannot be read or is not the pattern.
    TFormAnalysisReport* Analyze(const std::string& fileName);
    // Shows the measured images' comparison in a window of its own.
    TFormAnalysisReport* Compare(std::vector<TMeasuredImage> images);

private:
    // Shows one measured image's report in a window of its own.
    TFormAnalysisReport* Report(TMeasuredImage image);

    std::string FFolder;  // where the last image came from
};

}  // namespace ringtide
