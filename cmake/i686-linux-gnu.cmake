# 32-bit x86 Linux with g++-i686-linux-gnu, run by qemu-i386-static (these
# machines' kernels run no 32-bit program themselves).
set(triple i686-linux-gnu)
set(processor i686)
set(emulator qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
