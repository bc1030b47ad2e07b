# Run by cpack where configure found no GPIO library: stop, say why.
message(FATAL_ERROR "dht11 was not built (wiringPi was not found at configure), so there is nothing to package. "
    "Configure with WIRINGPI_ROOT, or use the arm1176-package preset.")
