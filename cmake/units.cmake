# dht11_install_units(UNIT...): the install rules for the writer's systemd
# units. They start the dht11-textfile installed with them, so they are
# written when they are installed (cmake/install-units.cmake), for the
# prefix then in force (cpack's /usr, a source install's /usr/local), and
# go where systemd looks for that prefix. The fake tree of
# tests/checks/fake_tree.bash installs its units by this too.
# dht11_install_units(DESTINATION DIR FILE...) does the same for other
# files that name a program, into the prefix's DIR (the publisher's
# drop-in).
set(dht11_install_units_script "${CMAKE_CURRENT_LIST_DIR}/install-units.cmake")
function(dht11_install_units)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "DESTINATION" "")
    install(CODE "
        set(DHT11_UNITS \"${arg_UNPARSED_ARGUMENTS}\")
        set(DHT11_UNITS_DESTINATION \"${arg_DESTINATION}\")
        set(DHT11_UNITS_CONFIGURED \"${CMAKE_BINARY_DIR}/units\")
        set(DHT11_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
        set(DHT11_SYSTEMD_UNIT_DIR \"${DHT11_SYSTEMD_UNIT_DIR}\")
        include(\"${dht11_install_units_script}\")")
endfunction()
