# 64-bit Windows (its long double is the x87 80-bit type).
set(triple x86_64-w64-mingw32)
set(processor x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Programs built here run under Wine when CMake or a test needs to run one.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
