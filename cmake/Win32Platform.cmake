# The platform layer on Win32: wide-character APIs only, Windows 10 and later.
# Its units are declared in platform/, as for Qt; what Win32 adds of its
# own lives in platform/win32.
target_compile_definitions(ringtide_options INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Everything static: the C and C++ runtimes and the thread library live in the executable.
target_link_options(ringtide_options INTERFACE -static -static-libgcc -static-libstdc++)

target_sources(ringtide_platform_base PRIVATE platform/win32/SystemPaths.cpp platform/win32/FileStreams.cpp platform/win32/ChildProcess.cpp)

add_library(ringtide_platform STATIC
  platform/Controls.cpp platform/StdCtrls.cpp platform/ComCtrls.cpp platform/ExtCtrls.cpp platform/Forms.cpp platform/Menus.cpp
  platform/UpDownPosition.cpp platform/ApplicationErrors.cpp platform/DialogPresenters.cpp platform/RadioGroupIndex.cpp
  platform/win32/Controls.cpp platform/win32/StdCtrls.cpp platform/win32/ComCtrls.cpp platform/win32/ExtCtrls.cpp
  platform/win32/Forms.cpp platform/win32/Registry.cpp platform/win32/Menus.cpp platform/win32/Dialogs.cpp
  platform/win32/Clipbrd.cpp platform/win32/SvgImage.cpp)
target_link_libraries(ringtide_platform PUBLIC ringtide_platform_base
  user32 gdi32 gdiplus comctl32 comdlg32 shell32 ole32 oleacc uuid advapi32 shcore)
