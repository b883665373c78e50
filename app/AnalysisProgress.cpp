// TFormAnalysisProgress: the measuring's progress window, its layout and its words.
#include "app/AnalysisProgress.h"

#include "platform/SysUtils.h"

#include <utility>
#include <vector>

namespace ringtide {

namespace {

// Lays out two lines of text above a Cancel button and keeps the text current while files are
// measured. The constructor makes the controls and sends both the button and Esc to OnCancel.
// SetProgress then fills the labels, passing the name without its folder through ShortName, which
// cuts by characters rather than bytes.
constexpr int Padding = 12;
constexpr int WindowWidth = 400;
constexpr int LineHeight = 22;
constexpr int CancelWidth = 90;
constexpr int CancelHeight = 28;
// Longer names lose their middle; the label would otherwise widen past the window.
constexpr std::size_t NameCharacters = 44;

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

TFormAnalysisProgress::TFormAnalysisProgress(TComponent* AOwner) : TForm(AOwner) {
    SetName("FormAnalysisProgress");
    SetCaption("Ringtide - measuring");
    SetPosition(TPosition::poScreenCenter);
    SetAutoScroll(false);

    LabelFile = CreateComponent<TLabel>();
    LabelFile->SetName("LabelFile");
    LabelFile->SetParent(this);
    LabelFile->SetBounds(Padding, Padding, WindowWidth - 2 * Padding, LineHeight);

    LabelState = CreateComponent<TLabel>();
    LabelState->SetName("LabelState");
    LabelState->SetParent(this);
    LabelState->SetBounds(Padding, Padding + LineHeight, WindowWidth - 2 * Padding, LineHeight);

    ButtonCancel = CreateComponent<TButton>();
    ButtonCancel->SetName("ButtonCancel");
    ButtonCancel->SetParent(this);
    ButtonCancel->SetTabOrder(0);
    ButtonCancel->SetCaption("Cancel");
    // 12 + 2 * 22 + 12 = 68, which makes the client height below 68 + 28 + 12 = 108.
    const int buttonTop = Padding + 2 * LineHeight + Padding;
    ButtonCancel->SetBounds(WindowWidth - Padding - CancelWidth, buttonTop, CancelWidth, CancelHeight);
    // OnCancel is looked up at each click, so it may be assigned after construction; while it is
    // empty the click does nothing.
    ButtonCancel->OnClick = [this](TObject*) {
        if (OnCancel) OnCancel(this);
    };

    // As in the system's own progress boxes, Esc is Cancel.
    ShortCutCancel = CreateComponent<TShortCut>();
    ShortCutCancel->SetKeys({"Esc"});
    ShortCutCancel->OnExecute = [this](TObject*) {
        if (OnCancel) OnCancel(this);
    };
    ShortCutCancel->Attach(*this);

    SetClientSize(WindowWidth, buttonTop + CancelHeight + Padding);
}

void TFormAnalysisProgress::SetProgress(const std::string& fileName, std::size_t index, std::size_t count, int seconds) {
    // Polled often: the labels change only when their words do.
    const auto set = [](TLabel& label, std::string caption) {
        if (label.Caption() != caption) label.SetCaption(std::move(caption));
    };
    set(*LabelFile, "Measuring " + ShortName(ExtractFileName(fileName), NameCharacters) + "...");
    const std::string time = std::to_string(seconds) + " s";
    set(*LabelState, count > 1 ? "Image " + std::to_string(index + 1) + " of " + std::to_string(count) + ", running for " + time
                               : "Running for " + time);
}

std::string TFormAnalysisProgress::ShortName(const std::string& fileName, std::size_t maxCharacters) {
    // Counted in characters, so that a cut never splits one of UTF-8's sequences.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < fileName.size(); ++i)
        if (StartsCharacter(fileName[i])) starts.push_back(i);
    // Below 5 the tail could be empty: 4 gives kept 1, head 1, tail 0, and starts[starts.size()]
    // would lie past the end.
    if (starts.size() <= maxCharacters || maxCharacters < 5) return fileName;
    const std::size_t kept = maxCharacters - 3;
    // The head gets the odd character. A limit of 44 keeps 41, so a name of 50 characters becomes
    // its first 21, three dots and its last 20. The entries of starts are byte offsets, as substr
    // needs.
    const std::size_t head = (kept + 1) / 2, tail = kept - head;
    return fileName.substr(0, starts[head]) + "..." + fileName.substr(starts[starts.size() - tail]);
}

}  // namespace ringtide
