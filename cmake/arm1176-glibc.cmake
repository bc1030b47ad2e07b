# The program as shipped: dynamic against glibc, needing nothing newer than
# 2.28 (Raspberry Pi OS buster and later). It is linked without the C++
# runtime: the program uses none, and Zig's unwinder would bring VFPv3 code.
set(DHT11_ZIG_TARGET arm-linux-gnueabihf.2.28)
include(${CMAKE_CURRENT_LIST_DIR}/arm1176.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -nostdlib++)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -nostdlib++)
