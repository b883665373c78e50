// The window's entry: initialise the application, create the main window, open the images given, run the message loop.
#include "app/ImageAnalysis.h"
#include "app/MainForm.h"
#include "platform/Streams.h"
#include "platform/SvgImage.h"
#include "platform/SysUtils.h"

#include <cstdio>

#include <string>
#include <vector>

// Started as "Ringtide --open IMAGE...", as a file manager's "Open with"
// does, the window opens with the images' report: one image's, or the
// comparison of several.
extern "C" __attribute__((visibility("default"))) int RingtideWindowMain(int argc, char** argv) {
    std::vector<std::string> images;
    if (argc > 1 && std::string(argv[1]) == "--open") images.assign(argv + 2, argv + argc);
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
    // Once the main window shows, so that the report opens in front of it.
    if (!images.empty()) ringtide::QueueHandler([FormMain, images] { FormMain->ImageAnalysis->OpenFiles(images); });
    application.Run();
    return 0;
}

// The report page as a PNG file for the command line, drawn with the
// window's libraries; 0 on success, else 1 with the reason in error.
extern "C" __attribute__((visibility("default"))) int RingtideSvgToPng(const char* svg, const char* fileName, char* error,
                                                                       std::size_t errorSize) {
    try {
        // This module keeps its own list of unfinished files: while it
        // writes, its signal handler, which knows this one, stands in for
        // the program's.
        ringtide::RemoveTemporaryFilesOnSignals();
        ringtide::SaveSvgAsPngFile(svg, fileName);
        return 0;
    } catch (const ringtide::EFCreateError& e) {
        const std::string text = e.Message() + (e.Reason().empty() ? "" : ": " + e.Reason());
        std::snprintf(error, errorSize, "%s", text.c_str());
    } catch (const ringtide::Exception& e) {
        std::snprintf(error, errorSize, "%s", e.Message().c_str());
    } catch (const std::exception& e) {
        std::snprintf(error, errorSize, "%s", e.what());
    }
    return 1;
}
