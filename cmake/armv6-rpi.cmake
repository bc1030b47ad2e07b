# Cross build for a Raspberry Pi running 32-bit Linux: ARMv6 (Pi 1, Zero),
# hard-float with VFPv2, ARM state only (ARMv6 has no Thumb-2).
#
# Debian's arm-linux-gnueabihf C runtime is built for ARMv7, so a program
# linked against it runs on ARMv7 boards and under qemu-arm. For an ARMv6
# board set RPI_SYSROOT to a copy of that board's own root file system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm")

set(RPI_SYSROOT "$ENV{RPI_SYSROOT}" CACHE PATH "The target board's root file system (optional)")
if(RPI_SYSROOT)
    set(CMAKE_SYSROOT "${RPI_SYSROOT}")
    set(arm_runtime "${RPI_SYSROOT}")
else()
    set(arm_runtime /usr/arm-linux-gnueabihf)
endif()
set(CMAKE_FIND_ROOT_PATH "${arm_runtime}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run on the development machine under user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${arm_runtime}")
