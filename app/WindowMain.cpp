// The window's entry: initialise the application, create the main window, run the message loop.
#include "app/MainForm.h"

extern "C" __attribute__((visibility("default"))) int RingtideWindowMain(int argc, char** argv) {
    ringtide::TApplication application(argc, argv);
    application.Initialize();
    ringtide::TFormMain* FormMain = nullptr;
    application.CreateForm(FormMain);
    application.Run();
    return 0;
}
