# The program as shipped: dynamic against glibc, needing nothing newer than
# buster's (glibc-floor.cmake), so that it runs on Raspberry Pi OS buster and later. It is linked without the C++
# runtime: the program uses none, and Zig's unwinder would bring VFPv3 code.
# Without unwind tables no object names the ARM unwinder's personality
# routine, which only Zig's compiler runtime would give: that one name would
# pull in the whole runtime object, its maths included.
include(${CMAKE_CURRENT_LIST_DIR}/glibc-floor.cmake)
set(DHT11_ZIG_TARGET arm-linux-gnueabihf.${DHT11_GLIBC_FLOOR})
include(${CMAKE_CURRENT_LIST_DIR}/arm1176.cmake)
string(APPEND CMAKE_C_FLAGS_INIT " -fno-unwind-tables -fno-asynchronous-unwind-tables")
string(APPEND CMAKE_CXX_FLAGS_INIT " -fno-unwind-tables -fno-asynchronous-unwind-tables")
set(CMAKE_EXE_LINKER_FLAGS_INIT -nostdlib++)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -nostdlib++)
set(DHT11_RUNTIME_STUBS ${CMAKE_CURRENT_LIST_DIR}/arm1176-no-unwinder.c CACHE INTERNAL "")
