// Measuring a scaled pattern from the window: choosing or dropping an image, and a report window for each.
#pragma once

#include "analysis/RingAnalysis.h"
#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"

#include <string>

namespace ringtide {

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
    // The figures the report shows, with where the pattern's size and gamma came from.
    const TRingAnalysis& Analysis() const { return FAnalysis; }

private:
    TRingAnalysis FAnalysis;
    std::string FPage;  // the report as SVG
    std::string FImageName;
};

// Owns the open dialog and the report windows. The pattern's gamma and size
// come from the image file alone (its description, else its name), never
// from the window's own pattern, which need not be the one measured.
class TImageAnalysis : public TComponent {
public:
    explicit TImageAnalysis(TComponent* AOwner);

    TOpenDialog* OpenDialogImage = nullptr;

    // Asks for an image and analyses it.
    void Open();
    // Measures the image and shows its report in a window of its own;
    // raises with the reason when it cannot be read or is not the pattern.
    TFormAnalysisReport* Analyze(const std::string& fileName);

private:
    std::string FFolder;  // where the last image came from
};

}  // namespace ringtide
