// TFormMain: its layout as data, its event handlers and MakeImage.
#include "app/MainForm.h"

#include "app/BusyCursor.h"
#include "app/FirstUse.h"
#include "app/ImageAnalysis.h"
#include "pattern/PatternDescription.h"
#include "pattern/RingPattern.h"
#include "imaging/BMPExtImage.h"
#include "imaging/GreyImageFiles.h"
#include "platform/Clipbrd.h"
#include "platform/Dialogs.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ringtide {

namespace {

// The layout: every setting of the window and of its components, in the
// order in which the components are created.

using THandler = void (TFormMain::*)(TObject*);

struct TBounds {
    int Left, Top, Width, Height;
};

// Field points to the form's member that Place fills with the new control, so the table needs no
// code of its own per component. The struct's type does the rest: std::visit uses it to pick the
// matching overload of TCreateComponent.
struct TImageLayout {
    TImage* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    bool AutoSize;
};

struct TLabelLayout {
    TLabel* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    const char* Caption;
};

struct TButtonLayout {
    TButton* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    int TabOrder;
    const char* Caption;
    THandler OnClick;
};

struct TUpDownLayout {
    TakvUpDown* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    int TabOrder;
    // Held as a component name, not a pointer, because the table is constant data and the edit
    // does not exist yet when the spinner is created. It must equal the Name of a TEditLayout
    // entry.
    const char* Associate;
    std::int16_t Min, Max, Position;
    bool Thousands, Wrap, ArrowKeys;
    int Increment;
    TUDOrientation Orientation;
    TUDAlignButton AlignButton;
    const char* NamedAs;
    const char* Hint;
};

struct TEditLayout {
    TEdit* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    int TabOrder;
    const char* Text;
    const char* Hint;
    THandler OnChange;
};

struct TRadioGroupLayout {
    TakvRadioGroup* TFormMain::*Field;
    const char* Name;
    TBounds Bounds;
    int TabOrder;
    const char* Caption;
    // Four captions by type. FullScreenImageKeyDown accepts the keys 1 to 4 to match, and
    // GammaExponent receives the index, so a change in number or order affects those places too.
    std::array<const char*, 4> Items;
    int ItemIndex;
    const char* NamedAs;
    THandler OnClick;
};

// A timer has no bounds and no parent, which is why its overload of TCreateComponent does not go
// through Place.
struct TTimerLayout {
    TTimer* TFormMain::*Field;
    const char* Name;
    bool Enabled;
    int Interval;
    THandler OnTimer;
};

using TComponentLayout = std::variant<TImageLayout, TLabelLayout, TButtonLayout, TUpDownLayout, TEditLayout,
                                      TRadioGroupLayout, TTimerLayout>;

struct TFormLayout {
    TBounds Bounds;
    const char* Caption;
    TColor Color;
    TFont Font;
    TPosition Position;
    bool Scaled;
    bool AutoScroll;
    THandler OnCreate;
};

const TFormLayout FormMainLayout{
    {192, 114, 658, 567}, "Ringtide - from Arlen Voss, Kestrow", clBtnFace, {"MS Sans Serif", -11, 1, clWindowText},
    TPosition::poScreenCenter, false, true, &TFormMain::FormCreate};

// Shared by the spinner and the edit. The numbers repeat the Min and Max of UpDownSize below and
// have to change with them.
constexpr const char* SizeHint = "Size in pixels, 5 to 1024";

// The array size must match the list. With a larger number the remaining entries would be default
// variants, that is TImageLayout with a null Field, and Place would write through it. The position
// 256 of UpDownSize and the text "256" of EditSize state the same starting size twice.
const std::array<TComponentLayout, 8> FormMainComponents{
    TImageLayout{&TFormMain::ImageOut, "ImageOut", {120, 8, 512, 512}, true},
    TLabelLayout{&TFormMain::LabelSize, "LabelSize", {24, 8, 20, 13}, "Size"},
    TButtonLayout{&TFormMain::ButtonClose, "ButtonClose", {16, 240, 81, 25}, 4, "Close", &TFormMain::ButtonCloseClick},
    TButtonLayout{&TFormMain::ButtonSave, "ButtonSave", {16, 192, 81, 25}, 3, "Save", &TFormMain::ButtonSaveClick},
    TUpDownLayout{&TFormMain::UpDownSize, "UpDownSize", {73, 24, 17, 21}, 1, "EditSize", 5, 1024, 256, false, false,
                  true, 1, TUDOrientation::udVertical, TUDAlignButton::udRight, "Size", SizeHint},
    TEditLayout{&TFormMain::EditSize, "EditSize", {24, 24, 49, 21}, 0, "256", SizeHint, &TFormMain::EditSizeChange},
    TRadioGroupLayout{&TFormMain::RadioGroupGamma, "RadioGroupGamma", {8, 64, 97, 105}, 2, " Gamma ",
                      {"0.67", "1.0", "1.5", "2.2"}, 2, "Gamma", &TFormMain::RadioGroupGammaClick},
    TTimerLayout{&TFormMain::TimerMake, "TimerMake", false, 1200, &TFormMain::TimerMakeTimer},
};

// Turns a member function of the form into an event. The lambda keeps the bare form pointer, so
// the form must live as long as the component that holds the event. A null handler gives a null
// event instead of a lambda that would call through null.
TNotifyEvent Bind(TFormMain* form, THandler handler) {
    if (handler == nullptr) return nullptr;
    return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

// Does the steps shared by the visible components: create, name, parent, bounds, and storing the
// pointer in the form's member. BeginLoading comes before the first setting; the caller applies
// the settings peculiar to the type afterwards.
template <class T, class L>
T* Place(TFormMain* form, const L& layout) {
    T* control = form->CreateComponent<T>();
    control->BeginLoading();
    control->SetName(layout.Name);
    control->SetParent(form);
    control->SetBounds(layout.Bounds.Left, layout.Bounds.Top, layout.Bounds.Width, layout.Bounds.Height);
    form->*layout.Field = control;
    return control;
}

// Creates one component from its layout and gives it its settings. References
// to other components (the spinner's associate) wait until all exist.
struct TCreateComponent {
    TFormMain* Form;
    // A reference, because the constructor makes a new visitor for each layout entry while the
    // collected pairs have to outlast them all.
    std::vector<std::pair<TakvUpDown*, std::string>>& Associations;

    void operator()(const TImageLayout& l) const { Place<TImage>(Form, l)->SetAutoSize(l.AutoSize); }
    void operator()(const TLabelLayout& l) const { Place<TLabel>(Form, l)->SetCaption(l.Caption); }
    void operator()(const TButtonLayout& l) const {
        TButton* b = Place<TButton>(Form, l);
        b->SetTabOrder(l.TabOrder);
        b->SetCaption(l.Caption);
        b->OnClick = Bind(Form, l.OnClick);
    }
    void operator()(const TUpDownLayout& l) const {
        TakvUpDown* u = Place<TakvUpDown>(Form, l);
        u->SetNamedAs(l.NamedAs);
        u->SetTabOrder(l.TabOrder);
        u->SetMin(l.Min);
        u->SetMax(l.Max);
        // Set after Min and Max, so that the starting position 256 meets the range 5 to 1024 and
        // not whatever range the control was created with.
        u->SetPosition(l.Position);
        u->SetThousands(l.Thousands);
        u->SetWrap(l.Wrap);
        u->SetArrowKeys(l.ArrowKeys);
        u->SetIncrement(l.Increment);
        u->SetOrientation(l.Orientation);
        u->SetAlignButton(l.AlignButton);
        u->SetHint(l.Hint);
        Associations.emplace_back(u, l.Associate);
    }
    void operator()(const TEditLayout& l) const {
        TEdit* e = Place<TEdit>(Form, l);
        e->SetTabOrder(l.TabOrder);
        e->SetText(l.Text);
        e->SetHint(l.Hint);
        // Assigned after SetText, so that filling in the initial text cannot reach EditSizeChange
        // and start the timer.
        e->OnChange = Bind(Form, l.OnChange);
    }
    void operator()(const TRadioGroupLayout& l) const {
        TakvRadioGroup* g = Place<TakvRadioGroup>(Form, l);
        g->SetNamedAs(l.NamedAs);
        g->SetTabOrder(l.TabOrder);
        g->SetCaption(l.Caption);
        g->SetItems({l.Items.begin(), l.Items.end()});
        g->SetItemIndex(l.ItemIndex);
        // Comes last on purpose: choosing the initial item must not reach RadioGroupGammaClick,
        // which draws at once through FBitmap and reads FullScreenImage, both still null until
        // FormCreate has run. The items likewise precede the index that selects among them.
        g->OnClick = Bind(Form, l.OnClick);
    }
    void operator()(const TTimerLayout& l) const {
        TTimer* t = Form->CreateComponent<TTimer>();
        t->BeginLoading();
        t->SetName(l.Name);
        t->SetEnabled(l.Enabled);
        t->SetInterval(l.Interval);
        t->OnTimer = Bind(Form, l.OnTimer);
        Form->*l.Field = t;
    }
};

// A file error as the error display shows it: the path and the system's reason.
std::string WithReason(const EFCreateError& e) { return e.Reason().empty() ? e.Message() : e.Message() + ": " + e.Reason(); }

}  // namespace

// Applies the form's own settings, then walks the component table, then links spinners to edits,
// and closes with EndLayout. The bitmap, the menu and the full-screen view are not made here but
// in FormCreate, bound to OnCreate.
TFormMain::TFormMain(TComponent* AOwner) : TForm(AOwner) {
    BeginLoading();
    SetName("FormMain");
    const TFormLayout& f = FormMainLayout;
    SetBounds(f.Bounds.Left, f.Bounds.Top, f.Bounds.Width, f.Bounds.Height);
    SetCaption(f.Caption);
    SetColor(f.Color);
    SetFont(f.Font);
    SetPosition(f.Position);
    SetScaled(f.Scaled);
    SetAutoScroll(f.AutoScroll);
    OnCreate = Bind(this, f.OnCreate);

    std::vector<std::pair<TakvUpDown*, std::string>> associations;
    for (const TComponentLayout& layout : FormMainComponents) std::visit(TCreateComponent{this, associations}, layout);
    // A second pass, since UpDownSize stands before EditSize in the table and a lookup during
    // creation would come too early. A name that belongs to something other than a TEdit casts to
    // null.
    for (auto& [upDown, editName] : associations) upDown->SetAssociate(dynamic_cast<TEdit*>(FindComponent(editName)));

    EndLayout();
}

// Prepares what the drawing code relies on, so it has to run before MakeImage: that method writes
// through FBitmap and enables the items of PopupMenuImage.
void TFormMain::FormCreate(TObject*) {
    ImageOut->Picture().SetGraphic(std::make_unique<TExtBitmap>());
    // The picture has taken ownership of the bitmap, so this pointer is borrowed. Giving the
    // picture another graphic later would leave FBitmap pointing at the old one.
    FBitmap = dynamic_cast<TExtBitmap*>(ImageOut->Picture().Bitmap());
    // One byte per pixel with a grey palette. WritePattern hands these rows to the PNG writer
    // unconverted, so format and palette have to stay as they are set here.
    FBitmap->SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(*FBitmap);
    CreateImageCommands();
    // After CreateImageCommands, because that creates FImageCommands, the owner used here.
    FirstUse = FImageCommands->CreateComponent<TFirstUse>(*this);
}

void TFormMain::CreateImageCommands() {
    // Owned apart from the window's components, which are its layout's alone.
    FImageCommands = std::make_unique<TComponent>(nullptr);
    PopupMenuImage = FImageCommands->CreateComponent<TPopupMenu>();
    // Adds one menu item, in the order of the calls below. Items start disabled and are enabled at
    // the end of MakeImage, once there is a pattern to copy, save or show.
    const auto item = [this](const char* caption, const char* shortCut, THandler handler) {
        TMenuItem* menuItem = FImageCommands->CreateComponent<TMenuItem>();
        menuItem->SetCaption(caption);
        menuItem->SetShortCut(shortCut);
        menuItem->SetEnabled(false);
        menuItem->OnClick = Bind(this, handler);
        PopupMenuImage->Add(menuItem);
        return menuItem;
    };
    MenuItemCopy = item("&Copy", "Ctrl+C", &TFormMain::MenuItemCopyClick);
    MenuItemSaveAs = item("Save &As...", "Ctrl+Shift+S", &TFormMain::MenuItemSaveAsClick);
    MenuItemFullScreen = item("&Full screen", "F11", &TFormMain::MenuItemFullScreenClick);
    MenuItemAnalyze = item("Anal&yze image...", "Ctrl+O", &TFormMain::MenuItemAnalyzeClick);
    MenuItemAnalyze->SetEnabled(true);  // it needs no pattern of the window
    ImageAnalysis = FImageCommands->CreateComponent<TImageAnalysis>();
    // A lambda here and for OnKeyDown below, since Bind carries just the sender and these events
    // have a second argument.
    OnDropFiles = [this](TObject* sender, const std::vector<std::string>& files) { FormDropFiles(sender, files); };
    ImageOut->SetPopupMenu(PopupMenuImage);
    ImageOut->OnDblClick = Bind(this, &TFormMain::ImageOutDblClick);

    SaveDialogImage = FImageCommands->CreateComponent<TSaveDialog>();
    SaveDialogImage->Title = "Save As";
    SaveDialogImage->Filter = {{"PNG image (*.png)", "*.png"}, {"BMP image (*.bmp)", "*.bmp"}};

    FullScreenImage = FImageCommands->CreateComponent<TFullScreenImage>();
    FullScreenImage->SetCaption("Ringtide - full screen");
    auto bitmap = std::make_unique<TExtBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(*bitmap);
    // The view's picture takes the bitmap over; the local pointer is empty from here on.
    // MakeFullScreenImage reaches the bitmap through the picture again.
    FullScreenImage->Picture().SetGraphic(std::move(bitmap));
    FullScreenImage->OnKeyDown = [this](TObject* sender, TKey& key) { FullScreenImageKeyDown(sender, key); };
    FullScreenImage->OnDblClick = Bind(this, &TFormMain::FullScreenImageDblClick);
    FullScreenImage->OnResize = Bind(this, &TFormMain::FullScreenImageResize);
}

// Delays drawing until the input has been quiet for a while. Changes at 0, 400 and 800 ms lead to
// one drawing at about 2000 ms, not three.
void TFormMain::EditSizeChange(TObject*) {
    // Off and on again: the 1200 ms count restarts from zero.
    TimerMake->SetEnabled(false);
    TimerMake->SetEnabled(true);
}

void TFormMain::TimerMakeTimer(TObject*) {
    // Makes the timer fire once per pause; left enabled, it would redraw the pattern every 1200
    // ms.
    TimerMake->SetEnabled(false);
    MakeImage();
}

// A gamma choice is a single finished action, so it draws without the timer's delay. A hidden
// full-screen view can be skipped, because MenuItemFullScreenClick draws it afresh when it is
// shown.
void TFormMain::RadioGroupGammaClick(TObject*) {
    MakeImage();
    if (FullScreenImage->Showing()) MakeFullScreenImage();
}

void TFormMain::ButtonCloseClick(TObject*) { Close(); }

void TFormMain::ButtonSaveClick(TObject*) {
    if (!HasPattern()) return;
    TBitmap* bitmap = ImageOut->Picture().Bitmap();
    const std::string folder = ExecutableFolder();
    const std::string path = folder + "Ringtide.bmp";
    // Without the executable's folder the name alone would land elsewhere.
    if (folder.empty()) throw EFCreateError(Format("Cannot create file %s", path));
    // A file that cannot be created is said as the error display says it,
    // in a box that also leads on to Save As; any other failure raises
    // before the confirmation and goes to the error display.
    try {
        bitmap->SaveToFile(path);
    } catch (const EFCreateError& e) {
        // An installed program's folder is seldom the user's to write.
        std::string text = WithReason(e);
        // The advice is added when the folder itself is the obstacle. If the folder can be
        // written, the cause lies elsewhere and the system's reason stands alone.
        if (!FolderIsWritable(folder))
            text += ". Save As (Ctrl+Shift+S, or a right click on the pattern) saves it in a folder of your choice";
        const std::string title = Application != nullptr ? Application->Title() : std::string();
        // The result 1 is taken as the extra button, "Save As..."; any other result just closes
        // the matter.
        if (ShowMessageBox({title, TApplication::ErrorText(text), TMsgDlgType::mtError, {"Save &As..."}}) == 1)
            MenuItemSaveAsClick(nullptr);
        // Leaves before the confirmation below, which names Ringtide.bmp, a file that was not
        // created, even if Save As has since saved the pattern elsewhere.
        return;
    }
    ShowMessage("Image saved to " + path);
}

// Judges by the bitmap's dimensions, not its content. MakeImage sets them before it draws, so this
// is already true during its progress repaints.
bool TFormMain::HasPattern() {
    TBitmap* bitmap = ImageOut->Picture().Bitmap();
    return bitmap->Width() > 0 && bitmap->Height() > 0;
}

void TFormMain::WritePattern(TStream& stream, bool bmp) {
    if (bmp) {
        FBitmap->SaveToStream(stream);
    } else {
        // The PNG says what it holds, so that an analysis of a scaled copy
        // knows the pattern's size and gamma whatever the file is called.
        const std::string description = DescribePattern({FBitmap->Width(), FBitmap->Height(), GammaName()});
        // Rows are fetched one at a time straight from the bitmap, which therefore must not be
        // resized until the call returns.
        WritePng(stream, FBitmap->Width(), FBitmap->Height(), [this](int r) -> const std::uint8_t* { return FBitmap->ScanLine(r); },
                 description);
    }
}

void TFormMain::MenuItemCopyClick(TObject*) {
    if (!HasPattern()) return;
    TMemoryStream png;
    WritePattern(png, false);
    TMemoryStream bmp;
    WritePattern(bmp, true);
    // Built from a pair of iterators, so zero bytes within the image data do not end the string
    // early.
    const auto text = [](const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); };
    Clipboard()->SetFormats({{"image/png", text(png)}, {"image/bmp", text(bmp)}});
}

// Index 2 gives "1.5". The range check covers a group without a choice, where the index is
// negative, and keeps the cast to an unsigned index valid.
std::string TFormMain::GammaName() const {
    const int index = RadioGroupGamma->ItemIndex();
    const auto& items = RadioGroupGamma->Items();
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)] : "none";
}

// Uses the size of the drawn bitmap, not the spinner's, which may already be ahead while TimerMake
// counts down. A 256 pixel pattern with the third gamma gives "ringtide-256x256-gamma-1.5.png".
std::string TFormMain::SaveAsFileName() const {
    return "ringtide-" + std::to_string(FBitmap->Width()) + "x" + std::to_string(FBitmap->Height()) + "-gamma-" +
           GammaName() + ".png";
}

void TFormMain::MenuItemSaveAsClick(TObject*) {
    if (!HasPattern()) return;
    SaveDialogImage->InitialDir = FSaveAsFolder.empty() ? PicturesFolder() : FSaveAsFolder;
    SaveDialogImage->FileName = SaveAsFileName();
    SaveDialogImage->FilterIndex = 1;
    if (!SaveDialogImage->Execute()) return;
    const std::string path = SaveDialogImage->FileName;
    // Remembered before writing, so the next dialog opens in this folder even if the write below
    // fails.
    FSaveAsFolder = ExtractFilePath(path);
    // The name's extension decides, else the type chosen in the dialog.
    const std::string extension = UpperCase(ExtractFileExt(path));
    // FilterIndex counts from 1, so 2 is the BMP entry. "rings.bmp" becomes a BMP under either
    // filter and "rings.png" a PNG; "rings.txt" follows the filter.
    const bool bmp = extension == "BMP" || (extension != "PNG" && SaveDialogImage->FilterIndex == 2);
    try {
        TSaveFileStream out(path);
        WritePattern(out, bmp);
        // Reached when the whole pattern has been written; an exception from WritePattern skips it
        // and leaves the file uncommitted.
        out.Commit();
    } catch (const EFCreateError& e) {
        // Raised again with path and reason joined in the message, since the message is what gets
        // displayed. Other kinds of exception pass through unchanged.
        throw EFCreateError(WithReason(e), e.Reason());
    }
}

void TFormMain::MenuItemFullScreenClick(TObject*) {
    // Tested before HasPattern, so that a view which is showing can be closed whatever state the
    // window's pattern is in.
    if (FullScreenImage->Showing()) {
        FullScreenImage->Hide();
        return;
    }
    if (!HasPattern()) return;
    // Shown before drawing, because MakeFullScreenImage takes its size from the view and returns
    // without drawing if that is zero.
    FullScreenImage->Show(*this);
    MakeFullScreenImage();
}

void TFormMain::ImageOutDblClick(TObject* Sender) { MenuItemFullScreenClick(Sender); }

void TFormMain::MenuItemAnalyzeClick(TObject*) { ImageAnalysis->Open(); }

void TFormMain::FormDropFiles(TObject*, const std::vector<std::string>& Files) { ImageAnalysis->OpenFiles(Files); }

void TFormMain::FullScreenImageKeyDown(TObject*, TKey& Key) {
    if (Key == VK_ESCAPE || Key == VK_F11) {
        FullScreenImage->Hide();
    } else if (Key >= '1' && Key <= '4') {
        // The window's group follows, and redraws both.
        RadioGroupGamma->SetItemIndex(Key - '1');
    }
}

void TFormMain::FullScreenImageDblClick(TObject*) { FullScreenImage->Hide(); }

// Redraws when the bitmap no longer fits the screen size. MakeFullScreenImage brings the two into
// line, so a further resize event at the same size costs nothing.
void TFormMain::FullScreenImageResize(TObject*) {
    TBitmap* bitmap = FullScreenImage->Picture().Bitmap();
    if (bitmap->Width() != FullScreenImage->ScreenWidth() || bitmap->Height() != FullScreenImage->ScreenHeight())
        MakeFullScreenImage();
}

void TFormMain::MakeImage() {
    // The time of the last repaint, compared in the callback below. With t0 at 4294967200 and a
    // wrapped count of 160 the difference is 256, which is over 250 and repaints.
    std::uint32_t t0 = GetTickCount();
    const TBusyCursor busy;

    // Passing through height 0 makes this a real change of dimensions even when the size stays the
    // same, as after a new gamma.
    FBitmap->SetHeight(0);
    FBitmap->SetHeight(UpDownSize->Position());
    FBitmap->SetWidth(UpDownSize->Position());

    const TRingGeometry geometry = RingGeometry(FBitmap->Width(), FBitmap->Height());
    const TGammaTable gammaTable = MakeGammaTable(GammaExponent(RadioGroupGamma->ItemIndex()));
    DrawRingPattern(
        geometry, gammaTable, [this](int row) { return FBitmap->ScanLine(row); },
        [&] {
            // Unsigned 32-bit difference: right across the tick count's wrap.
            if (GetTickCount() - t0 > 250) {
                // The rows are written directly through ScanLine, so the bitmap has to be told of
                // the change before the view repaints.
                FBitmap->Modified();
                ImageOut->Repaint();
                // Read again after the repaint, so that the time spent repainting does not count
                // towards the next interval.
                t0 = GetTickCount();
            }
        });
    // A progress repaint consumes the repaint that the re-dimensioning
    // scheduled; without this one the view would keep the rows of the last
    // progress repaint.
    FBitmap->Modified();
    ImageOut->Repaint();
    for (TMenuItem* item : PopupMenuImage->Items()) item->SetEnabled(true);
}

void TFormMain::MakeFullScreenImage() {
    const TBusyCursor busy;
    TBitmap* bitmap = FullScreenImage->Picture().Bitmap();
    const int w = FullScreenImage->ScreenWidth(), h = FullScreenImage->ScreenHeight();
    // Leaves the stored indices and the bitmap untouched while the view has no usable size.
    if (w <= 0 || h <= 0) return;
    // The rings are computed once for the screen's size; a gamma picked
    // afterwards maps the kept indices through its table, well within a
    // frame even at 3840 x 2160.
    FFullScreenPattern.Draw(w, h);
    // Must precede Paint, which writes into the rows of the bitmap at the size just given to Draw.
    bitmap->SetSize(w, h);
    FFullScreenPattern.Paint(MakeGammaTable(GammaExponent(RadioGroupGamma->ItemIndex())),
                             [bitmap](int row) { return bitmap->ScanLine(row); });
    bitmap->Modified();
    FullScreenImage->Repaint();
}

}  // namespace ringtide
