// The end of the Windows session as the program's forms hear of it: asked, it lets the session end; when the session goes on after all, so does the program.
#include "platform/Forms.h"
#include "platform/win32/Native.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>

namespace ringtide {
namespace {

// Ends the process with 3 when the program, its main form shown, agrees to
// the end of the session and then, told that the session goes on (another
// program refused to end), still runs with its window shown; else with 4.
// Ending the program there instead would end the process with 0.
[[noreturn]] void AskThenGoOn() {
    int argc = 1;
    char name[] = "windows_tests";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    TForm* form = nullptr;
    application.CreateForm(form);
    form->Show();
    const HWND window = HandleOf(*form);
    const bool agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == TRUE;
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    const bool running = IsWindow(window) && form->Visible() && !application.Terminated() && application.MainForm() == form;
    std::exit(agreed && running ? 3 : 4);
}

TEST(SessionEndDeathTest, AgreesToEndAndGoesOnWhenTheSessionDoes) {
    EXPECT_EXIT(AskThenGoOn(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace ringtide
