# 32-bit Windows. The Wine here runs no 32-bit program: nothing built with
# this runs while it is built.
set(triple i686-w64-mingw32)
set(processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
