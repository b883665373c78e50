// Modal message boxes, and a way for tests to capture them instead of blocking.
#pragma once

#include <functional>
#include <string>

namespace ringtide {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

struct TMessageBoxRequest {
    std::string Title;
    std::string Text;
    TMsgDlgType Type = TMsgDlgType::mtCustom;  // mtCustom: no icon
};

using TMessageBoxPresenter = std::function<void(const TMessageBoxRequest&)>;

// Replaces how message boxes are shown; an empty presenter restores the
// modal box with one OK button, centred on the screen.
void SetMessageBoxPresenter(TMessageBoxPresenter presenter);
void ShowMessageBox(const TMessageBoxRequest& request);

// Text in a modal box titled with the application's title, no icon, one OK button.
void ShowMessage(const std::string& text);

}  // namespace ringtide
