# Run by the install rules of dht11_install_units (cmake/units.cmake) at
# each install (cmake --install, the install target, cpack):
# writes the systemd units for the prefix of this install and installs them
# where systemd looks for it. CMAKE_INSTALL_PREFIX is the install's own here.
if(IS_ABSOLUTE "${DHT11_INSTALL_BINDIR}")
    set(CMAKE_INSTALL_FULL_BINDIR "${DHT11_INSTALL_BINDIR}")
else()
    set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${DHT11_INSTALL_BINDIR}")
endif()
set(unit_dir "${DHT11_SYSTEMD_UNIT_DIR}")
if(DHT11_UNITS_DESTINATION)
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/${DHT11_UNITS_DESTINATION}")
elseif(NOT unit_dir AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(unit_dir /lib/systemd/system)  # Debian's place for a package's units, as lintian wants
elseif(NOT unit_dir)
    set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")  # systemd looks in /usr/local/lib/systemd/system too
endif()
# A folder for each prefix and staging root, so that two installs at once
# (two cpack runs, each staging in its own DESTDIR) never share one.
string(MAKE_C_IDENTIFIER "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" configured)
set(configured "${DHT11_UNITS_CONFIGURED}/${configured}")
set(units)
foreach(unit IN LISTS DHT11_UNITS)
    get_filename_component(name "${unit}" NAME)
    configure_file("${unit}" "${configured}/${name}" @ONLY)
    list(APPEND units "${configured}/${name}")
endforeach()
file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES ${units})
file(REMOVE_RECURSE "${configured}")
