// The window's entry: initialise the application, create the main window, run the message loop.
#include "app/MainForm.h"

#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int RingtideWindowMain(int argc, char** argv) {
    ringtide::TApplication application(argc, argv);
    application.Initialize();
    // The icon's renderings are built into the module, one per size.
    std::vector<std::string> icons;
    for (int size : {RINGTIDE_ICON_SIZES}) {
        const std::string side = std::to_string(size);
        icons.push_back(":/icons/" + side + "x" + side + "/apps/" RINGTIDE_APP_ID ".png");
    }
    application.SetDesktopIdentity("Ringtide", RINGTIDE_APP_ID, icons);
    ringtide::TFormMain* FormMain = nullptr;
    application.CreateForm(FormMain);
    application.Run();
    return 0;
}
