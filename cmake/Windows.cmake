# The Windows program: one windowed executable with the command line in it,
# its console companion, their manifest and icon, and the tests that run
# under Wine.

# The manifest: per-monitor DPI awareness (one bitmap pixel stays one device
# pixel at any scale), the common controls of version 6, UTF-8 as the code page.
set(RINGTIDE_ICO ${CMAKE_BINARY_DIR}/Ringtide.ico)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(MAGICK_CONVERT convert REQUIRED)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/icon-${size}.png)
  # The sizes drawn for themselves where there is such a drawing, as on Linux.
  set(svg ${CMAKE_SOURCE_DIR}/data/${RINGTIDE_APP_ID}-${size}.svg)
  if(NOT EXISTS ${svg})
    set(svg ${CMAKE_SOURCE_DIR}/data/${RINGTIDE_APP_ID}.svg)
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${RINGTIDE_ICO} COMMAND ${MAGICK_CONVERT} ${icon_pngs} ${RINGTIDE_ICO} DEPENDS ${icon_pngs} VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/app/windows/Ringtide.rc.in ${CMAKE_BINARY_DIR}/Ringtide.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/Ringtide.rc PROPERTIES
  OBJECT_DEPENDS "${RINGTIDE_ICO};${CMAKE_SOURCE_DIR}/app/windows/Ringtide.manifest")

add_library(ringtide_windows_commands STATIC app/windows/Commands.cpp)
target_link_libraries(ringtide_windows_commands PUBLIC ringtide_cli ringtide_platform)

add_executable(Ringtide WIN32 app/WinMain.cpp app/WindowMain.cpp ${CMAKE_BINARY_DIR}/Ringtide.rc)
target_link_libraries(Ringtide PRIVATE ringtide_windows_commands ringtide_app)
target_link_options(Ringtide PRIVATE -municode)
target_compile_definitions(Ringtide PRIVATE RINGTIDE_APP_ID="${RINGTIDE_APP_ID}" RINGTIDE_ICON_SIZES=256)

# The console companion, Ringtide.com: in cmd.exe and PowerShell a typed
# "Ringtide" finds it before Ringtide.exe (.COM comes first in PATHEXT), so
# the command line runs in the console, in order, with its exit status.
add_executable(RingtideConsole app/windows/ConsoleMain.cpp ${CMAKE_BINARY_DIR}/Ringtide.rc)
set_target_properties(RingtideConsole PROPERTIES OUTPUT_NAME Ringtide SUFFIX .com)
target_link_libraries(RingtideConsole PRIVATE ringtide_windows_commands)
target_link_options(RingtideConsole PRIVATE -municode -mconsole)

# Tests: the platform-free ones and those of the Win32 file writer, registry
# and forms' answer to the end of the session, cross-compiled with
# GoogleTest from Debian's sources and run under Wine by
# scripts/test-windows.sh.
if(NOT RINGTIDE_TESTS STREQUAL "OFF" AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_executable(windows_tests EXCLUDE_FROM_ALL
    tests/pattern/RingPatternTest.cpp tests/pattern/FastPathTest.cpp tests/platform/SysUtilsTest.cpp
    tests/windows/FileWriterTest.cpp tests/windows/RegistryTest.cpp tests/windows/ChildProcessTest.cpp
    tests/windows/SessionEndTest.cpp)
  target_link_libraries(windows_tests PRIVATE ringtide_settings ringtide_pattern ringtide_platform gtest_main)
  target_link_options(windows_tests PRIVATE -static)
  # The tests' own code and GoogleTest are not worth the optimiser's time
  # (the program's code they call keeps its own): at -O3 GoogleTest alone
  # took half as long again.
  set_target_properties(windows_tests PROPERTIES RINGTIDE_TEST_CODE ON)
  target_compile_options(gtest PRIVATE -O1)
endif()

# A unity build (the test command makes one) still compiles the targets that
# hold Windows-only files file by file: the Linux build compiles every other
# file alone, and only this build shows what a Windows file fails to include.
set(targets_with_windows_files ringtide_platform ringtide_platform_base ringtide_windows_commands Ringtide RingtideConsole)
if(TARGET windows_tests)
  list(APPEND targets_with_windows_files windows_tests)
endif()
set_target_properties(${targets_with_windows_files} PROPERTIES UNITY_BUILD OFF)
