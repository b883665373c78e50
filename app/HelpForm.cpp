// TFormHelp: the help window's layout and text, and the About text.
#include "app/HelpForm.h"

#include "analysis/ReportWords.h"
#include "imaging/BMPExtImage.h"
#include "pattern/RingPattern.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "settings/RegistryVariables.h"

#include <algorithm>
#include <memory>

namespace ringtide {

namespace {

// The pattern at the gamma the help recommends, small enough to sit beside
// the text and large enough to show its rings reaching the grid's limit.
constexpr int PictureSide = 128;
// An index into the gamma choices, not an exponent: GammaExponent turns it into one. The help text
// lists the choices as 0.67, 1.0, 1.5 and 2.2, so counting from 0 item 3 is 2.2, the value the
// picture's accessible name states.
constexpr int SrgbGammaItem = 3;
constexpr int Margin = 12;
// Where the text starts, past the picture with a margin on either side of it: 12 + 128 + 12 = 152.
constexpr int TextLeft = Margin + PictureSide + Margin;

}  // namespace

// Creates the picture and the memo first, then sizes the window, and only then calls LayOut and
// DrawPattern, because those two use MemoHelp and ImagePattern without checking for null. The
// window is not shown here; that is left to the caller.
TFormHelp::TFormHelp(TComponent* AOwner) : TForm(AOwner) {
    BeginLoading();
    SetName("FormHelp");
    SetCaption("Ringtide Help");
    SetFont({"Sans Serif", -13, 1, clWindowText});
    SetPosition(TPosition::poScreenCenter);
    // LayOut fits the text to the client area at every resize, so the form itself has nothing to
    // scroll.
    SetAutoScroll(false);

    ImagePattern = CreateComponent<TImage>();
    ImagePattern->SetName("ImagePattern");
    ImagePattern->SetParent(this);
    // The box has the same side as the bitmap DrawPattern makes, and LayOut never moves or resizes
    // it. Change PictureSide and the box, the bitmap, the accessible name and TextLeft all follow.
    ImagePattern->SetBounds(Margin, Margin, PictureSide, PictureSide);
    // The size comes from the constant but the gamma is written out, so another SrgbGammaItem
    // needs this text changed by hand.
    ImagePattern->SetAccessibleName("Ring pattern, " + std::to_string(PictureSide) + " by " + std::to_string(PictureSide) +
                                    " pixels, gamma 2.2");

    MemoHelp = CreateComponent<TMemo>();
    MemoHelp->SetName("MemoHelp");
    MemoHelp->SetParent(this);
    MemoHelp->SetTabOrder(0);
    MemoHelp->SetReadOnly(true);
    MemoHelp->SetHeadings(Headings());
    // The text is built once, here: the folder and settings file it names are those found when the
    // window was created, and showing the window again does not refresh them.
    MemoHelp->SetText(HelpText());
    MemoHelp->SetAccessibleName("Help");

    ShortCutClose = CreateComponent<TShortCut>();
    ShortCutClose->SetKeys({"Esc", "Ctrl+W"});
    ShortCutClose->OnExecute = [this](TObject*) { Close(); };
    ShortCutClose->Attach(*this);

    // A client area of 640 x 480 where the work area has room for it with
    // the frame, else what it has; the text fills what the picture leaves,
    // so that its last line is never under the window's edge.
    SetBounds(0, 0, 640, 480);
    SetClientSize(640, 480);
    const TRect area = WorkArea();
    // Height and Width include the frame, which is why they are compared only after the client
    // size is set. Each side is limited on its own: in a work area of 800 by 450 the width stays
    // as it is, while the height becomes 450 and the client area is that less the frame.
    if (Height() > area.Height() || Width() > area.Width())
        SetBounds(Left(), Top(), std::min(Width(), area.Width()), std::min(Height(), area.Height()));
    // Set once the size is settled, so the first layout does not depend on a resize being
    // reported: the direct call below does it.
    OnResize = [this](TObject*) { LayOut(); };
    LayOut();

    DrawPattern();
    EndLayout();
}

// In a client area of 640 by 480 the text gets 640 - 152 - 12 = 476 by 480 - 24 = 456. The least
// sizes of 80 and 40 take over below a client width of 244 or height of 64; the text then runs
// past the edge instead of getting a zero or negative size.
void TFormHelp::LayOut() {
    MemoHelp->SetBounds(TextLeft, Margin, std::max(ClientWidth() - TextLeft - Margin, 80),
                        std::max(ClientHeight() - 2 * Margin, 40));
}

// Each entry repeats a whole line of HelpText word for word. Reword a heading in one place and it
// has to be reworded in the other.
std::vector<std::string> TFormHelp::Headings() {
    return {"What the pattern is", "How to read it", "Which gamma to pick", "Keys", "How to read a report", "Files"};
}

// Draws straight into the rows of an 8-bit bitmap, one byte per pixel, so the format and size are
// set before any row is asked for. The grey palette gives those bytes their shades.
void TFormHelp::DrawPattern() {
    auto bitmap = std::make_unique<TExtBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(*bitmap);
    bitmap->SetSize(PictureSide, PictureSide);
    // A plain pointer for the row callback, since the bitmap stays owned by the unique_ptr until
    // the drawing has returned.
    TExtBitmap* b = bitmap.get();
    DrawRingPattern(RingGeometry(PictureSide, PictureSide), MakeGammaTable(GammaExponent(SrgbGammaItem)),
                    [b](int row) { return b->ScanLine(row); }, nullptr);
    // Ownership passes to the picture here, so this has to come after the drawing.
    ImagePattern->Picture().SetGraphic(std::move(bitmap));
}

std::string TFormHelp::HelpText() {
    // Only the variable's root key and key path are used, to find the file; its value is not read.
    // The text names this one file for both size and gamma.
    const TRegistryVariable settings("Size");
    std::string settingsFile = TRegistry::KeyFile(settings.RootKey, settings.KeyPath);
    if (settingsFile.empty()) settingsFile = "(no settings folder is set)";
    // Fills in the sentence on where Save writes. Like the settings file above, an empty answer is
    // replaced by words in brackets, so the sentence never ends in a blank.
    std::string folder = ExecutableFolder();
    if (folder.empty()) folder = "(the program's folder cannot be told)";
    // Each paragraph is one long line, with an empty line between paragraphs. Neighbouring
    // literals are joined as they stand, so a piece that breaks off mid-sentence needs its
    // trailing space. The explicit std::string around AliasBoundsWords gives + a string to work
    // on, as two plain literals cannot be added. Keys, gammas and file names are written out here
    // and do not follow changes made elsewhere.
    return
        "What the pattern is\n"
        "Ringtide draws a zone plate: grey rings around the centre whose frequency rises evenly from zero at "
        "the centre to the limit of the pixel grid, half a cycle per pixel, at the middle of each edge, and "
        "beyond it towards the corners. The window shows it one image pixel to one screen pixel.\n"
        "\n"
        "How to read it\n"
        "On a good display, and through a good scaler or resampling filter, the rings stay crisp and fade "
        "evenly to grey towards the edges. Extra ring centres or moire away from the centre are aliasing. "
        "Grey where rings should be is lost contrast. Rings squashed one way mean unequal scaling across and "
        "down.\n"
        "\n"
        "Which gamma to pick\n"
        "The grey levels are made for a display gamma, so that on a display of that gamma the rings look "
        "evenly bright. The window starts at 1.5, a middle course between linear light (1.0) and sRGB (2.2) "
        "that looks fair on any screen: for a first look, or when the display under test is not known. Pick "
        "2.2 for most computer displays and for images meant for them, which follow sRGB: that is the "
        "gamma to measure a display or a scaler with. 1.0 is for linear light. The gamma picked is kept for "
        "the next start.\n"
        "\n"
        "Keys\n"
        "Tab and Shift+Tab go round Size, Gamma, Save and Close. Up and Down step the size; the arrow keys pick "
        "a gamma in its group. Enter or Space press a button.\n"
        "\n"
        "Right-click the pattern, or click it and press the Menu key, for its menu: Copy (Ctrl+C), Save As "
        "(Ctrl+Shift+S), Full screen (F11, or a double click), Analyze image (Ctrl+O), Help (F1) and About.\n"
        "\n"
        "Analyze image, or dropping an image file on the window, measures a scaled copy of the pattern. The "
        "report's first line says in plain words what the scaler did: how much of the rings it kept, where "
        "they fell to half, whether it sharpened (overshoot), how strong the false rings are (0 none, 1 as "
        "strong as the rings themselves) and whether it averaged in linear light. Several images chosen or "
        "dropped at once open one comparison of them; Ringtide --open IMAGE..., as a file manager's Open "
        "With does, starts with their report open. A measuring that takes a while shows its progress in a small "
        "window, whose Cancel (or Esc) stops it; the other windows stay usable meanwhile.\n"
        "\n"
        "The pattern's gamma comes from the description Ringtide writes into its PNG and PGM files, else from "
        "a name as Save As gives it, else it is detected from the image; the report says which, and says so "
        "when the image fits another gamma. The pattern is found inside a frame (letterbox or canvas) or a "
        "crop, and changed levels such as video's 16-235 are undone before measuring. An enlargement is "
        "measured up to the finest rings its source holds, and a strong reduction (to 1/4 or 1/6 of a 1024 "
        "pattern) as plane waves would be. Only where a reduction leaves too few rings for any fit are the "
        "figures withheld, and the report names the source size that would measure them. An image that is "
        "not the pattern is refused with what does not fit.\n"
        "\n"
        "In full screen, 1 to 4 pick the gamma 0.67, 1.0, 1.5 or 2.2; Esc or F11 leave it.\n"
        "\n"
        "Ctrl+S saves as Save does. Ctrl+Q and Ctrl+W close the window as Close does. F1 shows this help; Esc "
        "closes it, and an analysis report too.\n"
        "\n"
        "How to read a report\n"
        "Frequencies are in cycles per pixel of the scaled image. The limit is 0.5, the finest rings its pixel "
        "grid can hold; for an enlargement, the finest rings the source held.\n"
        "\n"
        "A is the share of the rings' contrast the scaler kept at a frequency, in linear light: 1 kept whole, "
        "0 lost to grey, above 1 sharpened (overshoot, seen as halos at edges). The curves show it across, down "
        "and diagonally.\n"
        "\n"
        "MTF50 is the frequency where A first falls to half: how fine a detail keeps half its contrast.\n"
        "\n"
        "Alias is the strength of the false rings: rings finer than the limit cannot be shown, and what the "
        "scaler does not filter out comes back as coarser rings that were never there (moire). 0 is none, 1 as "
        "strong as the rings themselves. " + std::string(report::AliasBoundsWords) + "\n"
        "\n"
        "The mean level is the rings' average brightness in linear light, against frequency. Where the scaler "
        "blends rings into grey, averaging in linear light keeps it at the pattern's own mean; averaging "
        "gamma-encoded values moves it, usually darker.\n"
        "\n"
        "The working gamma is the space the scaler averaged in, told from that mean: near 1 is linear light, "
        "near the pattern's gamma (2.2 for sRGB) gamma-encoded values.\n"
        "\n"
        "A good scaler keeps A near 1 almost up to the limit and then lets it fall, so its MTF50 lies close to "
        "the limit without A rising above 1 on the way; it leaves little alias; and it works in linear light "
        "(working gamma near 1), the only space where averaging keeps fine detail's brightness.\n"
        "\n"
        "A comparison ranks the images by their error, the RMS distance of A from that ideal (1 up to the "
        "limit, 0 beyond), which counts both the contrast lost and the false rings; 0 is ideal. Under each "
        "image it gives the differences to the first.\n"
        "\n"
        "Files\n"
        "Save writes Ringtide.bmp into " + folder + ".\n"
        "\n"
        "Size and gamma are kept in " + settingsFile + " when the window closes.\n"
        "\n" + AboutText();
}

// Serves both the About box and the end of HelpText, so a change here shows in both. It has no
// closing line break, and HelpText puts the empty line before it.
std::string TFormHelp::AboutText() {
    // The version is joined to its neighbours at compile time, so the macro must expand to a
    // quoted string; a bare number would not compile.
    return "Ringtide " RINGTIDE_VERSION
           "\n"
           "An exact zone plate for judging displays, scalers and resampling filters.\n"
           "Copyright (c) 2026 The Ringtide developers.\n"
           "Free software under the MIT licence: use, copy, change and pass it on freely; it comes without "
           "warranty of any kind.";
}

}  // namespace ringtide
