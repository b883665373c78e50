// Event dispatch and the application's error display, the same for every toolkit.
#include "platform/Forms.h"

#include "platform/Dialogs.h"
#include "platform/SysUtils.h"

#include <cstdio>

namespace ringtide {

namespace {

// Hands the exception being handled to the error display; called only from a
// catch block. A failure of the display itself goes to standard error.
void ReportCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            if (Application == nullptr) throw;
            Application->HandleException(error);
        } catch (...) {
            if (Application == nullptr) throw;
            Application->HandleException(Exception("Unknown error"));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown error\n");
    }
}

}  // namespace

void Dispatch(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportCurrentException();
    }
}

std::string TApplication::Title() const { return ChangeFileExtToNone(ExecutableFileName()); }

std::string TApplication::ErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

void TApplication::HandleException(const std::exception& error) {
    const auto* own = dynamic_cast<const Exception*>(&error);
    ShowException(own != nullptr ? own->Message() : std::string(error.what()));
}

void TApplication::ShowException(const std::string& message) {
    ShowMessageBox({Title(), ErrorText(message), TMsgDlgType::mtError});
}

}  // namespace ringtide
