# Cross build for the Raspberry Pi 1 and Zero: their ARM1176JZF-S core,
# ARMv6 in ARM state, hard-float with VFPv2. Zig is the compiler because it
# builds the C runtime itself (start files, libc, compiler runtime) for
# exactly that core; Debian's armhf runtime is ARMv7 and Thumb-2 and would
# not start there. Included by arm1176-glibc.cmake and arm1176-musl.cmake,
# which set DHT11_ZIG_TARGET.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-c++)
set(CMAKE_AR arm-linux-gnueabihf-ar CACHE FILEPATH "")
set(CMAKE_RANLIB arm-linux-gnueabihf-ranlib CACHE FILEPATH "")
# cpack strips what it packages; a host strip cannot read ARM files.
set(CMAKE_STRIP arm-linux-gnueabihf-strip CACHE FILEPATH "")
# Each link makes Zig build the C runtime (libc, compiler-rt, libc++) for
# that link's flags, minutes on two cores, so configure links nothing: with
# the target given as CMake's own, identifying the compiler only compiles,
# and its checks build a static library.
set(CMAKE_C_COMPILER_TARGET ${DHT11_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${DHT11_ZIG_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# check_pie_supported would need a link: Zig links PIE (the hardening and
# lintian checks hold every program to it).
set(CMAKE_C_LINK_PIE_SUPPORTED TRUE CACHE INTERNAL "")
set(CMAKE_CXX_LINK_PIE_SUPPORTED TRUE CACHE INTERNAL "")
# -grecord-command-line: each unit keeps its flags, for the hardening check.
set(arm1176_flags "-mcpu=arm1176jzf_s -marm -mfloat-abi=hard -grecord-command-line")
set(CMAKE_C_FLAGS_INIT "${arm1176_flags}")
set(CMAKE_CXX_FLAGS_INIT "${arm1176_flags}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
