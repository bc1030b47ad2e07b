# The test programs: static against musl, so that they run on the exact
# core under qemu-arm with no ARMv6 C library installed on this machine.
set(DHT11_ZIG_TARGET arm-linux-musleabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm1176.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
