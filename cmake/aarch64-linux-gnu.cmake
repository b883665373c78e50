# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu,
# statically linked against Debian's arm64 libraries (multiarch), so that
# qemu-aarch64-static runs the programs and ctest's tests with no sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Libraries as archives only. CMake sets the suffixes after reading this
# file; the rules override is read after that.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Test discovery and ctest run the arm64 programs through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
