// Program entry: initialise the application, create the main window, run the message loop.
#include "app/MainForm.h"

int main(int argc, char** argv) {
    ringtide::TApplication application(argc, argv);
    application.Initialize();
    ringtide::TFormMain* FormMain = nullptr;
    application.CreateForm(FormMain);
    application.Run();
    return 0;
}
