// Watches a main window from outside: size changes, draws, progress repaints and message boxes.
#pragma once

#include "app/MainForm.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace ringtide::testing {

// Message boxes are captured instead of shown while one of these lives.
class TMessageBoxCapture {
public:
    TMessageBoxCapture() {
        SetMessageBoxPresenter([this](const TMessageBoxRequest& r) { Boxes.push_back(r); });
    }
    ~TMessageBoxCapture() { SetMessageBoxPresenter(nullptr); }
    TMessageBoxCapture(const TMessageBoxCapture&) = delete;
    TMessageBoxCapture& operator=(const TMessageBoxCapture&) = delete;
    std::vector<TMessageBoxRequest> Boxes;
};

// Counts the size box's changes and the window's draws by chaining onto the
// handlers the layout assigned. A draw empties the bitmap and gives it its
// new height: every change from height 0 to another is one draw.
struct TFormProbe {
    explicit TFormProbe(TFormMain& form) : Form(form) {
        Clock.start();
        auto change = form.EditSize->OnChange;
        form.EditSize->OnChange = [this, change](TObject* sender) {
            Texts.push_back(Form.EditSize->Text());
            LastChangeAt = Clock.elapsed();
            if (change) change(sender);
        };
        auto pictureChanged = form.ImageOut->Picture().OnChange;
        form.ImageOut->Picture().OnChange = [this, pictureChanged](TObject* sender) {
            const int height = Form.ImageOut->Picture().Height();
            if (LastHeight == 0 && height != 0) {
                ++Draws;
                DrawAfterChange.push_back(Clock.elapsed() - LastChangeAt);
            }
            LastHeight = height;
            ++PictureChanges;
            if (pictureChanged) pictureChanged(sender);
        };
    }

    int Size() { return Form.ImageOut->Picture().Width(); }

    // Runs the event loop until pred holds or ms pass; true when it held.
    template <class Pred>
    static bool WaitFor(Pred pred, int ms) {
        return QTest::qWaitFor(pred, ms);
    }

    TFormMain& Form;
    std::vector<std::string> Texts;
    int Draws = 0;
    int PictureChanges = 0;  // every notification, re-dimensioning and progress alike
    int LastHeight = 0;
    // For each draw, the ms between the last size change before it and the draw.
    std::vector<qint64> DrawAfterChange;
    QElapsedTimer Clock;
    qint64 LastChangeAt = 0;
};

}  // namespace ringtide::testing
