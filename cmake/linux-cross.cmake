# Cross-compiles for another processor's Linux with Debian's cross compiler
# for `triple`, statically linked against Debian's libraries for that
# architecture (multiarch), so that the emulator runs the programs and
# ctest's tests with no sysroot. Included by the toolchain file of each
# processor, which sets triple, processor and emulator first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Libraries as archives only. CMake sets the suffixes after reading this
# file; the rules override is read after that.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Test discovery and ctest run the programs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
