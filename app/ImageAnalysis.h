// Measuring a scaled pattern from the window: choosing or dropping an image, and a report window for each.
#pragma once

#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <functional>
#include <string>

namespace ringtide {

struct TRingAnalysis;
struct TReportSource;

// One image's report: the page with its curves and map, the figures as
// selectable text, and Save report (PNG or SVG).
class TFormAnalysisReport : public TForm {
public:
    TFormAnalysisReport(TComponent* AOwner, const TRingAnalysis& analysis, const TReportSource& source);

    TImage* ImageReport = nullptr;
    TMemo* MemoFigures = nullptr;
    TButton* ButtonSaveReport = nullptr;
    TShortCut* ShortCutClose = nullptr;
    TSaveDialog* SaveDialogReport = nullptr;

    // Asks where, and writes the page as PNG or SVG.
    void ButtonSaveReportClick(TObject* Sender);

    const std::string& Page() const { return FPage; }

private:
    std::string FPage;  // the report as SVG
    std::string FImageName;
};

// Owns the open dialog and the report windows.
class TImageAnalysis : public TComponent {
public:
    // gammaItem gives the window's gamma item, for images whose name does not tell.
    TImageAnalysis(TComponent* AOwner, std::function<int()> gammaItem);

    TOpenDialog* OpenDialogImage = nullptr;

    // Asks for an image and analyses it.
    void Open();
    // Measures the image and shows its report in a window of its own;
    // raises with the reason when it cannot be read or is not the pattern.
    TFormAnalysisReport* Analyze(const std::string& fileName);

private:
    std::function<int()> FGammaItem;
    std::string FFolder;  // where the last image came from
};

}  // namespace ringtide
