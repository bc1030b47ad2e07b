# Read by cpack before it stages the files (CPACK_PROJECT_CONFIG_FILE).
#
# What cpack installs is CPACK_INSTALL_CMAKE_PROJECTS: build folder,
# project, component and subfolder, four at a time, which CPack.cmake sets
# to the whole project. After it, the install component that takes the
# library search path out of the programs (CMakeLists.txt), which a plain
# install leaves out: a package must find wiringPi where the system looks,
# never in a folder of the build machine.
list(FIND CPACK_INSTALL_CMAKE_PROJECTS dht11_packaged named)
if(named EQUAL -1)  # once, whatever reads this file again
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${build}" "${project}" dht11_packaged /)
endif()

if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS AND CMAKE_VERSION VERSION_LESS 3.20)
        # dpkg-shlibdeps's older way to find a library outside the system's folders.
        set(ENV{LD_LIBRARY_PATH} "${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}")
    endif()
    return()
endif()

# A cross build: libc6 at the newest GLIBC_ version any program needs,
# and never below buster's glibc, the oldest system the package is for.
set(floor ${CPACK_DHT11_GLIBC_FLOOR})
if(EXISTS "${CPACK_DHT11_PROGRAMS_FILE}")
    include("${CPACK_DHT11_PROGRAMS_FILE}")
endif()
foreach(program IN LISTS DHT11_PACKAGED_PROGRAMS)
    execute_process(COMMAND "${CPACK_DHT11_READELF}" --version-info --wide "${program}"
        OUTPUT_VARIABLE versions RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "readelf cannot read ${program}")
    endif()
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
    foreach(name IN LISTS needed)
        string(REPLACE "Name: GLIBC_" "" version "${name}")
        if(version VERSION_GREATER floor)
            set(floor ${version})
        endif()
    endforeach()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${floor}), ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
