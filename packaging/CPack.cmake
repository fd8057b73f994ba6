# The Debian package: cpack -G DEB (or the package target) in the build tree
# makes zconfig_<version>_amd64.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zconfig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The zconfig developers")
set(CPACK_PACKAGE_CONTACT "The zconfig developers <zconfig@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for serial-to-Ethernet modules")
set(CPACK_PACKAGE_DESCRIPTION
    "zconfig finds the serial-to-Ethernet modules of the Z1, Z2 and Z3 series on
the local network, reads their network, serial port, cloud, heartbeat and
registration settings into editable pages and writes them back. It restarts a
module, restores its factory settings, opens its web page and loads new
firmware into it. A module whose address is unknown is read and written over
a serial port. Every text is in Chinese and English.

The package holds the desktop program, zconfig-cli, which does the same from a
shell, and zconfig-modsim, which plays modules for trying the tool without
hardware. The firmware upgrade binds UDP ports 9, 67 and 69: the package lets
zconfig and zconfig-cli bind them (cap_net_bind_service) and grants nothing
else.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZC_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, for the postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
