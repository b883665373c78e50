// The form, the application object with its error display, the screen cursor, and event dispatch.
#pragma once

#include "platform/Controls.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ringtide {

// Where a form first shows: where its bounds say; centred on the work area;
// or cascaded, a title bar's height right of and below the last cascaded form
// that still shows (centred when none does), within the work area.
enum class TPosition { poDesigned, poScreenCenter, poCascade };

// Files dropped on a form, as paths.
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& Files)>;

// A top-level window whose client area scrolls when controls extend past it.
// Width and Height are the outer size, frame included. The controls live on
// a canvas that the scroll bars move.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    // Destroys the on-screen window with its child windows first; the
    // components go afterwards, with the base class.
    ~TForm() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    const TFont& Font() const { return FFont; }
    void SetFont(TFont font);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }
    bool Scaled() const { return FScaled; }
    void SetScaled(bool value) { FScaled = value; }
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value);

    bool HorzScrollBarVisible() const;
    bool VertScrollBarVisible() const;

    // The size of the client area, inside the frame, where controls are placed.
    int ClientWidth() const;
    int ClientHeight() const;
    // Sizes the form so that its client area is width x height: the frame
    // as the window system draws it, or for a form not yet framed as it
    // draws the program's other windows.
    void SetClientSize(int width, int height);
    // The work area (the screen less task bars and panels) of the screen the
    // form shows on; before it first shows, of the screen it will open on,
    // the active window's. In the layout's units, as Left and Top.
    TRect WorkArea() const;
    // Device pixels per layout unit on that screen.
    double ScaleFactor() const;
    // Where the window lies, frame included, as the window system shows it
    // (moved by the user too); before it shows, its bounds.
    TRect ScreenBounds() const;

    // Creates the window and its child windows (in creation order) and shows
    // it; a window already shown comes to the front and becomes the active one.
    void Show();
    bool Visible() const;
    // Closing the application's main form ends the message loop.
    void Close();

    TNotifyEvent OnCreate;
    // Runs when the client area changes size: set from code or by the user,
    // or when the window system frames the window.
    TNotifyEvent OnResize;
    // With a handler set when the form shows, files dragged from the desktop
    // may be dropped on it.
    TDropFilesEvent OnDropFiles;

protected:
    // Ends loading from the layout: runs Loaded on the form and on every
    // component in creation order, then OnCreate.
    void EndLayout();
    void CreateWnd() override;
    void DestroyWnd() override;
    void ChildBoundsChanged() override;
    void BoundsChanged() override;

private:
    std::string FCaption;
    TColor FColor = clBtnFace;
    TFont FFont;
    TPosition FPosition = TPosition::poDesigned;
    bool FScaled = true;
    bool FAutoScroll = true;
    bool FShownOnce = false;
};

enum TCursor : int { crDefault = 0, crArrow = -2, crHourGlass = -11 };

class TScreen {
public:
    TCursor Cursor() const { return FCursor; }
    // Any cursor but crDefault overrides the cursor of every window.
    void SetCursor(TCursor cursor);

private:
    TCursor FCursor = crDefault;
};

class TApplication : public TComponent {
public:
    // Sets up the window system for the program; one per process. The
    // window system is given none of the command line's arguments. Without a
    // display it can open, the program says so in one line on standard
    // error and ends with exit status 1.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize() {}

    // How the desktop knows the program, set before the first form is
    // created: the window class that docks group its windows by, the desktop
    // entry's name (its file name without ".desktop") and the icon every
    // window shows, given as image files of several sizes. Windows knows the
    // program by its executable, and takes its icon from there.
    void SetDesktopIdentity(const std::string& windowClass, const std::string& desktopEntry,
                            const std::vector<std::string>& iconFiles);

    // Creates a form owned by the application; the first one is the main form.
    template <class T>
    void CreateForm(T*& reference) {
        reference = CreateComponent<T>();
        if (FMainForm == nullptr) FMainForm = reference;
    }

    // Shows the main form, runs the message loop until Terminate, then
    // destroys the forms. On POSIX systems SIGTERM, SIGINT and SIGHUP close
    // the main form meanwhile, as its Close does. On Windows the end of the
    // session closes it and destroys the forms at once, in the message's
    // handler, then ends the process (the system may end it as soon as the
    // message is answered).
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Destroys the forms and the application's other components, the last
    // created first, as Run does once its loop ends; the main form with
    // them, after which there is none.
    void DestroyForms();
    TForm* MainForm() const { return FMainForm; }

    // The executable's file name without its extension.
    std::string Title() const;

    // The default error display: a box with the error icon and one OK
    // button, titled with Title(), showing the message with a "." added when
    // its last character sorts after ".".
    void HandleException(const std::exception& error);
    void ShowException(const std::string& message);
    static std::string ErrorText(const std::string& message);

    // The application as the window system holds it.
    struct TNative;
    TNative& Native() const { return *FNative; }

private:
    std::unique_ptr<TNative> FNative;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
};

extern TApplication* Application;
extern TScreen* Screen;

// Runs an event handler; whatever it throws goes to the application's error
// display, so no exception ever reaches the message loop.
void Dispatch(const std::function<void()>& handler) noexcept;

// Runs a handler later from the message loop, once the events already waiting
// are handled (a form just shown has drawn itself), through Dispatch.
void QueueHandler(std::function<void()> handler);

}  // namespace ringtide
