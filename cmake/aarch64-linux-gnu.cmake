# 64-bit ARM Linux with g++-aarch64-linux-gnu, run by qemu-aarch64-static.
set(triple aarch64-linux-gnu)
set(processor aarch64)
set(emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
