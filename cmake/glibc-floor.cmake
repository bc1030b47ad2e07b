# The oldest glibc the package is for: Raspberry Pi OS buster's. The Pi
# build links against it (arm1176-glibc.cmake), the package's Depends never
# goes below it (package-depends.cmake), the manual page states it, and the
# checks judge by it (checks.cmake hands it to them as DHT11_GLIBC_FLOOR).
set(DHT11_GLIBC_FLOOR 2.28 CACHE INTERNAL "The oldest glibc the package is for (buster's)")
