# The Debian package, made by CPack's DEB generator (`cpack` or
# `cpack -G DEB`): only what the install rules name, so never the board.
# Its architecture is the one dpkg gives on the board, or the cross build's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dht11)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders 0755 whatever the builder's umask; files keep their install modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # dht11_VERSION_armhf.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DHT11_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read a DHT11 temperature and humidity sensor on a GPIO pin")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/../docs/package-description)
if(CMAKE_VERSION VERSION_LESS 3.16)
    # CPack formats the long description from 3.16 on; before, it writes it
    # as given: each line indented by one blank, an empty one as " .".
    file(STRINGS ${CPACK_PACKAGE_DESCRIPTION_FILE} lines)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            set(line ".")
        endif()
        string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n ${line}")
    endforeach()
endif()

# Depends: what the programs need, never a floor written by hand. Where the
# build is native, dpkg-shlibdeps computes it; a cross build has no armhf
# dpkg database, so cmake/package-depends.cmake reads the programs' glibc
# versions at cpack time. wiringpi is named in both.
set(CPACK_DEBIAN_PACKAGE_DEPENDS wiringpi)
# The writer's files are served by the node exporter, which a Pi can do
# without: suggested, not recommended, as apt installs what a package
# recommends, and with the exporter its own recommends (python3,
# smartmontools, dbus...: some 80 MB). The same for mosquitto_pub, with
# which the writer publishes to a broker where a pin's settings name one.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter, mosquitto-clients")
if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(WIRINGPI_LIBRARY)
        get_filename_component(DHT11_WIRINGPI_DIR ${WIRINGPI_LIBRARY} DIRECTORY)
    elseif(DHT11_WIRINGPI_STAND_IN)
        set(DHT11_WIRINGPI_DIR ${CMAKE_BINARY_DIR}/board-lib)
    endif()
    # Where dpkg-shlibdeps finds a library outside the system's folders
    # (CMake 3.20 on; package-depends.cmake tells older ones).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${DHT11_WIRINGPI_DIR})
endif()
# The maintainer scripts (cmake/deb, each says where it departs from
# dh_installsystemd): systemd reloaded after install, upgrade and removal;
# removal stops and disables the pins' timers and takes away the writer's
# files, so that no stale reading is served; purge also deb-systemd-helper's
# state and the pins' settings. CMake 3.13 has both variables; the scripts
# 0755, as policy asks, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/prerm ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-depends.cmake)
set(CPACK_DHT11_GLIBC_FLOOR ${DHT11_GLIBC_FLOOR})
find_program(CPACK_DHT11_READELF NAMES readelf)
set(CPACK_DHT11_PROGRAMS_FILE ${CMAKE_BINARY_DIR}/packaged-programs.cmake)
if(TARGET dht11)
    file(GENERATE OUTPUT ${CPACK_DHT11_PROGRAMS_FILE} CONTENT
        "set(DHT11_PACKAGED_PROGRAMS \"$<TARGET_FILE:dht11>;$<TARGET_FILE:dht11-any>;$<TARGET_FILE:dht11-probe>\")\n")
endif()
include(CPack)
